#include "base/SystemActions.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>

#include "base/Platform.h"

namespace fs = std::filesystem;

namespace {

// "http://...", "mailto:..." and the like: a scheme of two or more characters and a colon.
bool LooksLikeUrl(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!isAlpha(text.front())) return false;
  return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [&](char c) {
    return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

// A program is an executable regular file that the system can run: a binary or a script.
// The execute bit alone is not enough, as some file systems set it on every document.
bool IsProgram(const fs::path& candidate) {
  std::error_code error;
  const fs::file_status status = fs::status(candidate, error);
  if (error || status.type() != fs::file_type::regular) return false;
  const fs::perms executable =
      fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  if ((status.permissions() & executable) == fs::perms::none) return false;
  std::ifstream in(candidate, std::ios::binary);
  std::array<char, 4> magic{};
  in.read(magic.data(), magic.size());
  const std::string_view head(magic.data(), static_cast<std::size_t>(in.gcount()));
  return head.starts_with(
             "\x7F"
             "ELF") ||
         head.starts_with("#!");
}

}  // namespace

std::optional<std::string> FindProgram(const std::string& file) {
  if (file.find('/') != std::string::npos) {
    if (IsProgram(file)) return file;
    return std::nullopt;
  }
  const char* searchPath = std::getenv("PATH");
  if (searchPath == nullptr) return std::nullopt;
  std::string_view folders(searchPath);
  while (true) {
    const std::size_t end = folders.find(':');
    const std::string_view folder = folders.substr(0, end);
    if (!folder.empty()) {
      const fs::path candidate = fs::path(folder) / file;
      if (IsProgram(candidate)) return candidate.string();
    }
    if (end == std::string_view::npos) break;
    folders.remove_prefix(end + 1);
  }
  return std::nullopt;
}

void ShellOpen(std::string_view file, std::string_view parameters) {
  try {
    const std::string target(file);
    if (target.empty()) return;
    if (!LooksLikeUrl(target)) {
      if (const auto program = FindProgram(target)) {
        Platform().StartProgram(*program, SplitParameters(parameters));
        return;
      }
    }
    Platform().OpenDocument(target);
  } catch (const std::exception&) {
    // The result of opening is not examined.
  }
}

void OpenDownloadedFile(std::string_view file) {
  try {
    if (!file.empty()) Platform().OpenDocument(std::string(file));
  } catch (const std::exception&) {
    // The result of opening is not examined.
  }
}

std::vector<std::string> SplitParameters(std::string_view parameters) {
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false;
  bool quoted = false;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const char c = parameters[i];
    if (quoted) {
      if (c != '"') {
        current += c;
      } else if (i + 1 < parameters.size() && parameters[i + 1] == '"') {
        current += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == ' ' || c == '\t') {
      if (inArgument) arguments.push_back(std::move(current));
      current.clear();
      inArgument = false;
    } else {
      inArgument = true;
      if (c == '"') {
        quoted = true;
      } else {
        current += c;
      }
    }
  }
  if (inArgument) arguments.push_back(std::move(current));
  return arguments;
}

std::string QuoteParameter(std::string_view argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  quoted += '"';
  return quoted;
}

void PowerOffWithPrivilege(bool powerOff) {
  try {
    Platform().PowerOff(powerOff);
  } catch (const std::exception&) {
    // Any failure ends it silently.
  }
}

// Here no privilege has to be enabled first, so the retry with the privilege would only
// repeat the same request: one request to power off.
void ShutDownComputer() {
  PowerOffWithPrivilege(true);
}

bool HangUpAllConnections() {
  try {
    if (!Platform().DialUpAvailable()) return false;
    bool allHungUp = true;
    for (const std::string& connection : Platform().ActiveDialUpConnections()) {
      if (!Platform().HangUp(connection)) allHungUp = false;
    }
    return allHungUp;
  } catch (const std::exception&) {
    return false;
  }
}

bool IsRasAvailable() {
  try {
    return Platform().DialUpAvailable();
  } catch (const std::exception&) {
    return false;
  }
}
