// Rules of the band that need no browser: the search address and type-ahead completion.

const kCategories = ["Files", "Programs", "Games", "Music"];

// The search service's address for a query of a category (its index in kCategories), or ""
// for an empty query, which searches nothing. The query is percent-encoded: a blank or a
// non-ASCII letter would otherwise make an address the browser has to guess at.
function BuildSearchURL(server, query, category) {
  if (query === "") return "";
  const base = server.replace(/\/+$/, "");
  return base + "/tvx/search/search.phtml?pid=4&ss=" + encodeURIComponent(query) +
      "&fid=" + String(category);
}

// Type-ahead: the first history entry that begins with the typed text, case ignored, with
// the part not typed yet selected; null when none does or the caret is not at the end.
function Complete(history, typed, selectionEnd) {
  if (typed === "" || selectionEnd < typed.length) return null;
  const lower = typed.toLowerCase();
  const entry = history.find((item) => item.toLowerCase().startsWith(lower));
  if (entry === undefined) return null;
  return { text: entry, selectionStart: typed.length, selectionEnd: entry.length };
}

// The first link of dropped data: a URI list (comments skipped) before plain text.
function DroppedLink(uriList, plainText) {
  const line = (uriList || "").split(/\r?\n/).find((l) => l !== "" && !l.startsWith("#"));
  return line !== undefined ? line : (plainText || "");
}

if (typeof module !== "undefined") module.exports = { kCategories, BuildSearchURL, Complete, DroppedLink };
