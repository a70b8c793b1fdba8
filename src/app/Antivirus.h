#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TProgramOptions;

// The virus scanner a finished file is handed to. It is started with an argument list, never
// through a shell, so that no file name can become part of a command.

// The scanner's arguments for one file. The parameters are split into words as a shell
// would split them (blanks separate; '...' and "..." group; a backslash escapes outside
// single quotes), without any expansion. The first "[FileName]" (case ignored) stands for
// the file, which is put in verbatim, whatever it holds, as part of the word it stands in.
// Parameters without the placeholder, empty ones included, give the file alone.
std::vector<std::string> ScannerArguments(std::string_view parameters, const std::string& file);

// The scanner program the setting names, when it is one that can run.
std::optional<std::string> ScannerProgram(const TProgramOptions& options);

// Starts the scanner on file (made absolute) without waiting for it. Nothing happens when no
// usable scanner is set or the file does not exist. True when the scanner was started.
bool RunAntivirus(const TProgramOptions& options, const std::string& file);

// The parameters a known virus scanner takes, found by the scanner's file name (case
// ignored); "" when the name is none of them.
std::string KnownScannerParameters(const std::string& scannerPath);
