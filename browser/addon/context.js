// What the browser would send with a download it hands over: its cookies for the address, in
// the cookie store of the window the download came from, and its User-Agent. Only when the
// user turned it on in the panel, which asks for the optional permissions it takes.
const kCookieAccess = { permissions: ["cookies"], origins: ["http://*/*", "https://*/*"] };

async function cookieAccessGranted() {
  try {
    return await api.permissions.contains(kCookieAccess);
  } catch (error) {
    return false;
  }
}

// The store of the tab (Chromium) or the one the browser names (Firefox's containers and
// private windows); a private download without a store of its own gets none: "" then.
async function cookieStoreOf(source) {
  if (source.cookieStoreId) return source.cookieStoreId;
  const stores = await api.cookies.getAllCookieStores();
  if (typeof source.tabId === "number" && source.tabId >= 0) {
    const store = stores.find((s) => s.tabIds.includes(source.tabId));
    if (store) return store.id;
  }
  if (!source.incognito) return undefined;  // the default store
  // Chromium's and Firefox's names for the private windows' store.
  const privateStore = stores.find((s) => s.id === "1" || s.id === "firefox-private");
  return privateStore ? privateStore.id : "";
}

function plainCookie(cookie) {
  return {
    name: cookie.name, value: cookie.value, domain: cookie.domain, hostOnly: cookie.hostOnly,
    path: cookie.path, secure: cookie.secure, session: cookie.session,
    expirationDate: cookie.expirationDate,
  };
}

// Cookies a site keeps for the page it is embedded in (partitioned) come along when the
// browser knows partitions; one that does not refuses the key and they are left out.
async function cookiesFor(url, storeId, pageUrl) {
  const query = storeId === undefined ? { url } : { url, storeId };
  const cookies = await api.cookies.getAll(query);
  let topLevelSite = "";
  try {
    topLevelSite = pageUrl ? new URL(pageUrl).origin : "";
  } catch (error) {
    topLevelSite = "";
  }
  if (topLevelSite.startsWith("http")) {
    const partitioned = await api.cookies.getAll({ ...query, partitionKey: { topLevelSite } })
      .catch(() => []);
    for (const cookie of partitioned) if (cookie.partitionKey) cookies.push(cookie);
  }
  return cookies.map(plainCookie);
}

// The fields an AddURL request carries besides the address: {} when the feature is off or
// the store cannot be read, so that the download goes as it would without them.
async function browserContext(url, pageUrl, source) {
  if (!(await cookieAccessGranted())) return {};
  try {
    const storeId = await cookieStoreOf(source);
    const cookies = storeId === "" ? [] : await cookiesFor(url, storeId, pageUrl);
    return { userAgent: navigator.userAgent, cookies };
  } catch (error) {
    return {};
  }
}
