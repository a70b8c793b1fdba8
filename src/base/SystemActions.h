#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Desktop, power and dial-up, through the platform layer. None reports to the user.

// Opens a URL or a document with the desktop; starts a program (an executable file) with
// parameters split into arguments by SplitParameters. Nothing goes through a shell.
void ShellOpen(std::string_view file, std::string_view parameters = {});
// Hands a downloaded file to the desktop's opener, which chooses the program by the file's
// type and asks before running anything. Never runs the file itself, whatever its execute
// bit and first bytes say: they come from the server (and some file systems set the bit on
// every file).
void OpenDownloadedFile(std::string_view file);

// The program a file names: the path itself, or for a bare name the first match on PATH;
// nothing unless it is an executable file the system can run (a binary or a script).
std::optional<std::string> FindProgram(const std::string& file);

// Splits at blanks; double quotes group, and "" inside quotes stands for one quote. No
// other character is special.
std::vector<std::string> SplitParameters(std::string_view parameters);
// The argument in quotes so that SplitParameters gives it back whole.
std::string QuoteParameter(std::string_view argument);

void ShutDownComputer();
// Powers off (powerOff) or restarts; a refusal ends it silently.
void PowerOffWithPrivilege(bool powerOff);
// Hangs up every active dial-up connection; false when dial-up is unavailable or a
// connection would not hang up.
bool HangUpAllConnections();
bool IsRasAvailable();
