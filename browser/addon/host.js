// The one way the add-on reaches the program: a request to the native host, which answers
// with {ok, ...}. A host that is missing or fails answers {ok: false}.
const api = globalThis.browser ?? globalThis.chrome;
const kHostName = "org.tarvex.browser_host";

async function askHost(message) {
  try {
    const reply = await api.runtime.sendNativeMessage(kHostName, message);
    return reply && typeof reply === "object" ? reply : { ok: false, error: "no reply" };
  } catch (error) {
    return { ok: false, error: String(error && error.message ? error.message : error) };
  }
}
