#pragma once

#include <string>
#include <string_view>
#include <vector>

// Combo-box histories: "<folder>/<name>.hnt", one entry a line, newest first.

std::string HistoryFileName(std::string_view folder, std::string_view name);
// Moves entry to the top (dropping an equal one, case ignored) and drops the last line
// when there are more than limit. False when the history could not be saved (error, when
// given, gets the errno of the failed step); true also without a folder, where histories
// are not kept.
bool SaveHistory(std::string_view folder, std::string_view name, std::string_view entry, int limit,
                 int* error = nullptr);
// The same for several entries in one write, as if saved one after the other (the last ends
// on top): a batch of addresses rewrites and syncs the file once.
bool SaveHistory(std::string_view folder, std::string_view name,
                 const std::vector<std::string>& entries, int limit, int* error = nullptr);
// Lines are replaced by the file's lines when it exists, emptied when it cannot be read,
// and left alone when there is no file.
void LoadHistory(std::string_view folder, std::string_view name, std::vector<std::string>& lines);
