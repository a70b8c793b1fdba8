#pragma once

#include <string>
#include <string_view>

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
