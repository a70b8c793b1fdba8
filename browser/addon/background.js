// Context-menu entry, download capture and the toolbar button. In Chromium this is a
// service worker that loads host.js itself; Firefox's background page lists both scripts.
if (typeof importScripts === "function" && typeof askHost === "undefined") {
  importScripts("host.js", "context.js");
}

const kMenuId = "tarvex-download-link";

// After a failed hand-off the browser fetches the file itself: its next download that would
// be captured is let through once.
let passNext = false;

function createMenu() {
  api.contextMenus.removeAll(() => {
    api.contextMenus.create({ id: kMenuId, title: "Download with Tarvex", contexts: ["link"] });
  });
}

async function onLinkMenu(info, tab) {
  const referer = info.pageUrl || (tab && tab.url) || "";
  const url = info.linkUrl || "";
  const source = tab ? { tabId: tab.id, incognito: tab.incognito, cookieStoreId: tab.cookieStoreId }
                     : {};
  return askHost({ request: "AddURL", url, referer, ...(await browserContext(url, referer, source)) });
}

async function shouldCapture(item) {
  if (passNext) {
    passNext = false;
    return false;
  }
  const reply = await askHost({ request: "NavigationCheck", url: item.url });
  return reply.ok === true && reply.capture === true;
}

async function takeOver(item) {
  await api.downloads.cancel(item.id).catch(() => {});
  await api.downloads.erase({ id: item.id }).catch(() => {});
  const referer = item.referrer || "";
  const context = await browserContext(item.url, referer, item);
  const reply = await askHost({ request: "AddURL", url: item.url, referer, ...context });
  if (!reply.ok) {
    passNext = true;
    await api.downloads.download({ url: item.url }).catch(() => { passNext = false; });
  }
  return reply;
}

if (api.downloads.onDeterminingFilename) {
  // Chromium asks before it names the file, so nothing is written before we decide.
  api.downloads.onDeterminingFilename.addListener((item, suggest) => {
    shouldCapture(item).then((capture) => (capture ? takeOver(item) : suggest()));
    return true;
  });
} else {
  api.downloads.onCreated.addListener((item) => {
    shouldCapture(item).then((capture) => capture && takeOver(item));
  });
}

api.runtime.onInstalled.addListener(createMenu);
api.runtime.onStartup.addListener(createMenu);
api.contextMenus.onClicked.addListener((info, tab) => {
  if (info.menuItemId === kMenuId) onLinkMenu(info, tab);
});

// The toolbar button opens the panel that holds the band.
if (api.sidePanel && api.sidePanel.setPanelBehavior) {
  api.sidePanel.setPanelBehavior({ openPanelOnActionClick: true }).catch(() => {});
} else if (api.sidebarAction) {
  api.action.onClicked.addListener(() => api.sidebarAction.open());
}

// Reached by the tests through the debugging protocol, as the menu and a download would.
globalThis.tarvex = { onLinkMenu, shouldCapture, takeOver };
