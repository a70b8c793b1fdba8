#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/ProgramRegistry.h"

// Tells that a file of the program (settings, list, site file, a history, the autostart
// entry) could not be saved: a line on stderr, which is the program's log, and a message box
// of the main window (tvxget prints it on stderr). The box comes once per file and run, so
// that a folder that stays read-only brings one message, not one for every change. `error`
// is the errno of the step that failed; 0 when it is not known.
void ReportSaveFailure(const std::string& path, int error);
// The same with the reason already in words (the list file's writer gives it so).
void ReportSaveFailure(const std::string& path, const std::string& reason);

// SaveHistory with a failure reported; false when the history was not saved.
bool SaveHistoryReported(std::string_view folder, std::string_view name, std::string_view entry,
                         int limit);
bool SaveHistoryReported(std::string_view folder, std::string_view name,
                         const std::vector<std::string>& entries, int limit);

// The name under which a failed save of the settings store is reported: one for every value
// written there, so that a store that stays unwritable brings one message.
std::string SettingsStoreName(const TProgramRegistry& registry);

// TProgramRegistry::WriteValue with a failure reported, for the values written straight to the
// store rather than through TProgramOptions::Save; false when the value was not stored.
bool WriteSettingReported(TProgramRegistry& registry, std::string_view name, std::string_view text);
