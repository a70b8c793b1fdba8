// The band in the browser's side panel: buttons, link drop target, category list and the
// search box with its history. Everything it keeps lives in the program's settings, reached
// through the native host.

// pending: the last drop's request, until the host has answered it.
const band = { style: 2, present: false, history: [], searchServer: "", homePage: "",
               pending: Promise.resolve() };
const $ = (id) => document.getElementById(id);

function showStatus(text) {
  $("status").textContent = text;
}

function applyButtonStyle() {
  // Text at right shows every caption but the options button's, which has none.
  document.body.classList.toggle("icons-only", band.style !== 1);
  document.body.classList.toggle("text-right", band.style === 1);
  $("run").disabled = !band.present;
  $("addurl").disabled = !band.present;
}

function showHistory(history) {
  band.history = history;
  const list = $("history");
  list.replaceChildren(...history.map((entry) => {
    const option = document.createElement("option");
    option.value = entry;
    return option;
  }));
}

async function addToHistory(text) {
  if (text.trim() === "") return;
  const reply = await askHost({ request: "AddToHistory", text });
  if (reply.ok) showHistory(reply.history);
}

async function currentTab() {
  const [tab] = await api.tabs.query({ active: true, currentWindow: true });
  return tab;
}

async function navigate(url) {
  const tab = await currentTab();
  if (tab) await api.tabs.update(tab.id, { url });
  else await api.tabs.create({ url });
}

async function runSearch() {
  const query = $("searchbox").value;
  const url = BuildSearchURL(band.searchServer, query, $("category").selectedIndex);
  await addToHistory(query);
  if (url !== "") await navigate(url);
}

async function runProgram(parameters) {
  const reply = await askHost({ request: "RunProgram", parameters });
  showStatus(reply.ok ? "" : reply.error);
}

async function dropLink(text) {
  $("droptext").textContent = text;
  const reply = await askHost({ request: "Drop", text });
  showStatus(reply.ok ? "" : reply.error);
}

function showOptions() {
  $(band.style === 1 ? "textright" : "nontext").checked = true;
  $("optionserror").hidden = true;
  $("optionsbox").hidden = false;
}

async function storeOptions(close) {
  const style = $("textright").checked ? 1 : 2;
  const reply = await askHost({ request: "WriteButtonStyle", style });
  if (!reply.ok) {
    // Nothing is applied and the options stay open, so the user sees it did not take.
    $("optionserror").textContent = reply.error;
    $("optionserror").hidden = false;
    return;
  }
  band.style = style;
  applyButtonStyle();
  if (close) $("optionsbox").hidden = true;
}

function showPages() {
  const menu = $("pages");
  const pages = [
    ["Tarvex home page", band.homePage],
    ["Search service", band.searchServer.replace(/\/+$/, "") + "/tvx/search/"],
  ];
  menu.replaceChildren(...pages.map(([caption, url]) => {
    const item = document.createElement("button");
    item.setAttribute("role", "menuitem");
    item.textContent = caption;
    item.addEventListener("click", () => {
      menu.hidden = true;
      navigate(url);
    });
    return item;
  }));
  menu.hidden = !menu.hidden;
  $("homemenu").setAttribute("aria-expanded", String(!menu.hidden));
}

function droppedText(event) {
  const data = event.dataTransfer;
  return DroppedLink(data.getData("text/uri-list"), data.getData("text/plain"));
}

function acceptDrag(event) {
  event.preventDefault();
  event.dataTransfer.dropEffect = "copy";
}

function wireDropTarget() {
  const target = $("droptarget");
  target.addEventListener("dragenter", (e) => { acceptDrag(e); target.classList.add("over"); });
  target.addEventListener("dragover", acceptDrag);
  target.addEventListener("dragleave", () => target.classList.remove("over"));
  target.addEventListener("drop", (e) => {
    e.preventDefault();
    target.classList.remove("over");
    const text = droppedText(e);
    if (text !== "") band.pending = dropLink(text);
  });
}

function wireSearchBox() {
  const box = $("searchbox");
  box.addEventListener("input", (e) => {
    if (e.inputType === "insertReplacementText") {
      // An entry picked from the list moves to the top; it searches nothing.
      addToHistory(box.value);
      return;
    }
    if (e.inputType !== "insertText") return;  // deleting never completes again
    const done = Complete(band.history, box.value, box.selectionEnd);
    if (done === null) return;
    box.value = done.text;
    box.setSelectionRange(done.selectionStart, done.selectionEnd);
  });
  box.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      runSearch();
    }
  });
  box.addEventListener("dragover", acceptDrag);
  box.addEventListener("drop", (e) => {
    // A dropped text becomes the query and enters the history; it does not search.
    e.preventDefault();
    const text = droppedText(e);
    if (text === "") return;
    box.value = text;
    addToHistory(text);
  });
}

// The permissions can be asked for only in answer to the user's click, before anything is
// awaited; the box shows what the browser granted.
function toggleCookieAccess() {
  const box = $("sendcookies");
  const asked = box.checked ? api.permissions.request(kCookieAccess)
                            : api.permissions.remove(kCookieAccess).then(() => false);
  return asked.then((granted) => { box.checked = granted; return granted; },
                    () => cookieAccessGranted().then((granted) => { box.checked = granted; }));
}

async function start() {
  $("category").replaceChildren(...kCategories.map((name) => new Option(name)));
  $("category").selectedIndex = 0;
  $("run").addEventListener("click", () => runProgram(""));
  $("addurl").addEventListener("click", () => runProgram("-addurl"));
  $("home").addEventListener("click", () => navigate(band.homePage));
  $("homemenu").addEventListener("click", showPages);
  $("options").addEventListener("click", showOptions);
  $("optionsok").addEventListener("click", () => storeOptions(true));
  $("optionsapply").addEventListener("click", () => storeOptions(false));
  $("optionscancel").addEventListener("click", () => { $("optionsbox").hidden = true; });
  $("search").addEventListener("click", runSearch);
  $("sendcookies").addEventListener("change", toggleCookieAccess);
  $("sendcookies").checked = await cookieAccessGranted();
  wireDropTarget();
  wireSearchBox();
  const state = await askHost({ request: "BandState" });
  if (state.ok) {
    Object.assign(band, { style: state.style, present: state.present,
                          searchServer: state.searchServer, homePage: state.homePage });
    showHistory(state.history);
  } else {
    showStatus(state.error);
  }
  applyButtonStyle();
}

// Resolves once the panel shows the stored state (the tests wait on it too).
globalThis.bandReady = start();
