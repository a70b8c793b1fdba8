/*
 * Reports failed saves of the program's files. Each report writes a line to stderr, then shows an
 * error box that closes after 60 seconds, but only when a main window is installed and only for a
 * path not reported before in this run. The errno overload turns the code into words first. The
 * history and setting wrappers call their writer and send a failure through the same report. Every
 * failed setting is reported under the one name from SettingsStoreName, so a store that stays
 * unwritable brings a single box.
 */
#include "downloads/SaveFailure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <set>

#include "base/History.h"
#include "base/Language.h"
#include "base/TextFormat.h"
#include "downloads/MainWindow.h"
#include "downloads/UserPrompts.h"

namespace {

constexpr int kErrorCaption = 13053;
constexpr int kNotSavedText = 13089;
constexpr int kMessageSeconds = 60;

// Whether this is the first report of path in this run.
bool FirstReport(const std::string& path) {
  // Static, so one set serves the whole run, and guarded, so reports from several threads can run
  // at once; the set gains one entry per distinct path and is never cleared.
  static std::mutex guard;
  static std::set<std::string> reported;
  const std::lock_guard<std::mutex> lock(guard);
  return reported.insert(path).second;
}

}  // namespace

void ReportSaveFailure(const std::string& path, int error) {
  // A zero error has no text of its own and is shown as "?".
  ReportSaveFailure(path, error != 0 ? std::string(std::strerror(error)) : std::string("?"));
}

void ReportSaveFailure(const std::string& path, const std::string& reason) {
  std::fprintf(stderr, "Tarvex: %s was not saved: %s\n", path.c_str(), reason.c_str());
  // The window check comes first, so a report made before a main window exists does not use up the
  // path's one box; a later failure of the same path still shows it.
  if (!MainWindowInstalled() || !FirstReport(path)) return;
  UserPrompts().ShowMessageBox(
      miError, Text(lsGeneralMessages, kErrorCaption), "OK", "OK", kMessageSeconds,
      FillPlaceholders(Text(lsGeneralMessages, kNotSavedText), path, reason));
}

bool SaveHistoryReported(std::string_view folder, std::string_view name, std::string_view entry,
                         int limit) {
  return SaveHistoryReported(folder, name, std::vector<std::string>{std::string(entry)}, limit);
}

bool SaveHistoryReported(std::string_view folder, std::string_view name,
                         const std::vector<std::string>& entries, int limit) {
  int error = 0;
  // SaveHistory fills in error. The report names the history's file as HistoryFileName builds it,
  // not the folder and name apart.
  if (SaveHistory(folder, name, entries, limit, &error)) return true;
  ReportSaveFailure(HistoryFileName(folder, name), error);
  return false;
}

std::string SettingsStoreName(const TProgramRegistry& registry) {
  return "settings " + registry.KeyPath;
}

bool WriteSettingReported(TProgramRegistry& registry, std::string_view name,
                          std::string_view text) {
  try {
    // Cleared first, so a WriteValue that fails without setting errno is reported as "?" rather
    // than with the code of an earlier, unrelated call.
    errno = 0;
    if (registry.WriteValue(name, text)) return true;
    ReportSaveFailure(SettingsStoreName(registry), errno);
  } catch (const std::exception& error) {
    // An exception from the store is reported with its message and ends in false instead of
    // reaching the caller.
    ReportSaveFailure(SettingsStoreName(registry), std::string(error.what()));
  }
  return false;
}
