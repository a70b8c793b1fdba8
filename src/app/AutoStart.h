#pragma once
#include <string>

class TProgramRegistry;

// The absolute path of the running program file.
std::string ProgramFilePath();
// Writes ProgramFilePath() to ExeFile (done at every start of tvx).
bool WriteExeFile(TProgramRegistry& registry);
// $XDG_CONFIG_HOME/autostart/tarvex.desktop with Exec=<program> -autorun; on = write it,
// off = remove it. False when it could not be written or removed.
bool SetAutoStartEntry(bool on, const std::string& programPath);

// The entry's path: $XDG_CONFIG_HOME (when absolute), else $HOME/.config; "" without either.
std::string AutoStartEntryPath();
