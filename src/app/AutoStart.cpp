/*
 * Manages the desktop autostart entry under the XDG conventions and records the running program's
 * path. SetAutoStartEntry writes the entry built by DesktopEntry, or removes it, at the path that
 * AutoStartEntryPath derives from the environment. The Exec value is built in two layers:
 * ExecArgument quotes the program path for the launcher, and EscapedValue then escapes the result
 * as a desktop-file string. The launcher undoes them in reverse order.
 */
#include "app/AutoStart.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "base/AtomicFile.h"
#include "base/ProgramRegistry.h"
#include "downloads/SaveFailure.h"

namespace fs = std::filesystem;

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// One argument of an Exec line: quoted when it holds a character the launcher would split or
// interpret, "%" doubled because it starts a field code.
std::string ExecArgument(std::string_view argument) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  constexpr std::string_view kEscapedInQuotes = "\"`$\\";
  // Example: "/x$y z" holds a blank, so it becomes "/x\$y z" inside double quotes. A path with no
  // reserved character is copied unquoted.
  const bool quote = argument.find_first_of(kReserved) != std::string_view::npos;
  std::string result = quote ? "\"" : "";
  for (const char c : argument) {
    // Doubled even in quoted arguments, because the launcher reads field codes before it splits
    // the line.
    if (c == '%') {
      result += "%%";
      continue;
    }
    if (quote && kEscapedInQuotes.find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  if (quote) result += '"';
  return result;
}

// A desktop entry's string value: backslashes and control characters in their escaped forms.
std::string EscapedValue(std::string_view text) {
  std::string result;
  for (const char c : text) {
    switch (c) {
      case '\\':
        result += "\\\\";
        break;
      case '\n':
        result += "\\n";
        break;
      case '\t':
        result += "\\t";
        break;
      case '\r':
        result += "\\r";
        break;
      default:
        result += c;
    }
  }
  return result;
}

std::string DesktopEntry(const std::string& programPath) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Tarvex\n"
         "Exec=" +
         EscapedValue(ExecArgument(programPath) + " -autorun") +
         "\n"
         "X-GNOME-Autostart-enabled=true\n";
}

// Whole or not at all, so that a session starting meanwhile never reads half an entry.
bool WriteWhole(const fs::path& path, const std::string& text) {
  std::error_code error;
  // An existing directory is not an error; a failed creation stops the write.
  fs::create_directories(path.parent_path(), error);
  return !error && WriteFileAtomically(path, text);
}

}  // namespace

std::string ProgramFilePath() {
  std::error_code error;
  // Linux's /proc/self/exe link names the running executable; the result is "" when the link
  // cannot be read.
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : program.string();
}

bool WriteExeFile(TProgramRegistry& registry) {
  const std::string program = ProgramFilePath();
  // An empty path writes nothing and returns false.
  return !program.empty() && WriteSettingReported(registry, "ExeFile", program);
}

std::string AutoStartEntryPath() {
  std::string config = Environment("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG base-directory rules require. For example,
  // HOME=/home/u gives /home/u/.config/autostart/tarvex.desktop.
  if (config.empty() || config.front() != '/') {
    const std::string home = Environment("HOME");
    if (home.empty()) return {};
    config = home + "/.config";
  }
  return config + "/autostart/tarvex.desktop";
}

bool SetAutoStartEntry(bool on, const std::string& programPath) {
  const std::string path = AutoStartEntryPath();
  if (path.empty()) return false;
  if (on)
    return !programPath.empty() && programPath.front() == '/' &&
           WriteWhole(path, DesktopEntry(programPath));
  std::error_code error;
  // Removing an entry that does not exist sets no error, so turning the entry off twice still
  // returns true.
  fs::remove(path, error);
  return !error;
}
