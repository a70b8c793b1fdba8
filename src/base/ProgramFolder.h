#pragma once

#include <string>
#include <vector>

// Where the program keeps its own files (temp/, lists/, logs/, Languages/, site files).
struct TProgramFolderPlaces {
  std::string TarvexHome;     // $TARVEX_HOME, "" when unset
  std::string ExecutableDir;  // the folder of the running program
  std::string DataHome;       // $XDG_DATA_HOME, "" when unset
  std::string Home;           // $HOME
};

// The folder by the rules, with a trailing "/": $TARVEX_HOME; else the executable's folder
// when it is writable and holds the shipped data (the build tree, or a portable copy); else
// $XDG_DATA_HOME/Tarvex (by default ~/.local/share/Tarvex). An installed program never
// writes beside itself, even when run by a user who could.
std::string ChooseProgramFolder(const TProgramFolderPlaces& places);

// Where the shipped data (Languages/, help/, typeconn.cfg) is read from: the executable's
// folder when it holds them, else the installation's share/tarvex (found from bin/ or
// lib/tarvex/); "" when there is none.
std::string ShippedDataFolder(const std::string& executableDir);

// Whether the program in executableDir is an installed one: its shipped data lies in the
// installation's share/tarvex, not beside it (a build tree, a portable copy), which may be
// moved or gone tomorrow.
bool IsInstalledProgram(const std::string& executableDir);
// The same for the running program.
bool RunsInstalled();

// The shipped files and folders that are copied into the program folder when missing.
const std::vector<std::string>& ShippedData();

// Creates the folder with temp/, lists/ and logs/, and copies every shipped item that the
// folder lacks from shippedFrom (files the user already has are left alone). When the
// shipped data has changed since it was last copied (a new version was installed), the
// shipped items are copied again over the old copies, so that new texts and help reach the
// user; everything else in the folder is left alone. Returns "" on success, else what
// failed.
std::string PrepareProgramFolder(const std::string& folder, const std::string& shippedFrom);

// The places of this process (environment and executable), chosen and prepared; a failure
// to prepare is written to stderr and the folder is returned all the same.
std::string ProgramFolder();
