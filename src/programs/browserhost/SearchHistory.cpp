#include "programs/browserhost/SearchHistory.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <string>

#include "downloads/SaveFailure.h"

namespace {

bool OnlyBlanks(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

// Searches are typed in any language, so case is folded for all of Unicode.
bool SameText(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

TSearchHistory::TSearchHistory(TRegistryStore& store) : store_(store) {}

std::vector<std::string> TSearchHistory::LoadHistory() {
  store_.CreateKey(TRegistryRoot::CurrentUser, kSearchHistoryKey);
  return store_.ValueNames(TRegistryRoot::CurrentUser, kSearchHistoryKey);
}

std::vector<std::string> TSearchHistory::AddToHistory(const std::string& text) {
  std::vector<std::string> list = LoadHistory();
  if (OnlyBlanks(text)) return list;
  const auto same = std::find_if(list.begin(), list.end(),
                                 [&](const std::string& entry) { return SameText(entry, text); });
  if (same != list.end()) list.erase(same);
  list.insert(list.begin(), text);
  if (list.size() > kSearchHistorySize) list.resize(kSearchHistorySize);
  // The values keep the order in which they were written, so the key is written anew.
  errno = 0;
  store_.DeleteKey(TRegistryRoot::CurrentUser, kSearchHistoryKey);
  bool saved = store_.CreateKey(TRegistryRoot::CurrentUser, kSearchHistoryKey);
  for (const std::string& entry : list)
    saved = saved && store_.WriteValue(TRegistryRoot::CurrentUser, kSearchHistoryKey, entry,
                                       {TRegistryValueKind::Integer, "1"});
  // The panel shows the list all the same; the browser's log says it was not kept.
  if (!saved) ReportSaveFailure(std::string("settings ") + kSearchHistoryKey, errno);
  return list;
}
