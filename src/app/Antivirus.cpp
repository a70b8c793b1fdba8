/*
 * Builds and starts the virus scan of a finished file. RunAntivirus gets the scanner from
 * ScannerProgram, checks that the file exists and makes its path absolute, then hands the
 * platform's StartProgram the word list from ScannerArguments; any exception ends in false.
 * ScannerArguments splits the user's parameter text the way a shell would and puts the file into
 * the word that holds the first placeholder, which FindPlaceholder locates beforehand.
 * KnownScannerParameters supplies parameters for a scanner by matching its path against a fixed
 * table.
 */
#include "app/Antivirus.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "base/Platform.h"
#include "base/SystemActions.h"
#include "downloads/ProgramOptions.h"

namespace fs = std::filesystem;

namespace {

// Lower case on purpose: FindPlaceholder lowers only the text side, so "[FileName]", "[FILENAME]"
// and "[filename]" all match this.
constexpr std::string_view kPlaceholder = "[filename]";

// Returns the offset of the first case-insensitive match, or npos. The loop bound keeps it from
// reading past text when text is shorter than the placeholder.
std::size_t FindPlaceholder(std::string_view text) {
  for (std::size_t i = 0; i + kPlaceholder.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < kPlaceholder.size() &&
           std::tolower(static_cast<unsigned char>(text[i + k])) == kPlaceholder[k])
      ++k;
    if (k == kPlaceholder.size()) return i;
  }
  return std::string_view::npos;
}

// Virus scanners whose command lines are known, by a part of their file name (lower case).
struct TKnownScanner {
  const char* File;
  const char* Parameters;
};
// Searched in order and the first substring hit wins, so "n32scan.exe" must stay ahead of
// "scan.exe", which it contains.
const TKnownScanner kKnownScanners[] = {
    {"clamdscan", "--no-summary --fdpass [FileName]"},
    {"clamscan", "--no-summary [FileName]"},
    {"savscan", "-nc -ss [FileName]"},
    {"avp32.exe", "[FileName] /s /n /q"},
    {"drweb32w.exe", "[FileName] /NI /AR /OK /UP"},
    {"drwebwcl.exe", "[FileName] /NI /AR /OK /UP"},
    {"f-prot.exe", "/NOBOOT /NOMEM /LIST [FileName]"},
    {"ibmavsp.exe", "-nlog -nmbr [FileName]"},
    {"ibmasn.exe", "-nlog -nmbr [FileName]"},
    {"im.exe", "/N /UN /B /VL /CF=[FileName]"},
    {"navw32.exe", "[FileName] /s"},
    {"n32scan.exe", "[FileName] /s"},
    {"n32scanw.exe", "[FileName] /s"},
    {"navwnt.exe", "[FileName] /s"},
    {"scan95.exe", "[FileName] /autoscan /nosplash"},
    {"scan32.exe", "[FileName] /autoscan /nosplash"},
    {"scan.exe", "[FileName] /nomem /all"},
    {"stop.exe", "/NOAUTO /UPDATE /QUITAFTERSCAN [FileName]"},
    {"wfindv32.exe", "[FileName]"},
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Inside double quotes a backslash escapes only these; before anything else it stays.
bool EscapableInDoubleQuotes(char c) {
  return c == '"' || c == '\\' || c == '$' || c == '`' || c == '\n';
}

}  // namespace

std::vector<std::string> ScannerArguments(std::string_view parameters, const std::string& file) {
  const std::size_t placeholder = FindPlaceholder(parameters);
  // Without a placeholder the file is the only argument, and the rest of the parameter text is
  // ignored.
  if (placeholder == std::string_view::npos) return {file};

  std::vector<std::string> words;
  std::string word;
  bool inWord = false;  // also true for an empty quoted word
  enum { Plain, Single, Double } quote = Plain;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (i == placeholder) {
      word += file;
      inWord = true;
      // Skips the rest of the placeholder; the loop's own ++i then moves past its last character.
      i += kPlaceholder.size() - 1;
      continue;
    }
    const char c = parameters[i];
    const bool nextIsPlaceholder = i + 1 == placeholder;
    const bool hasNext = i + 1 < parameters.size();
    if (quote == Single) {
      if (c == '\'')
        quote = Plain;
      else
        word += c;
    } else if (quote == Double) {
      if (c == '"') {
        quote = Plain;
      } else if (c == '\\' && hasNext && !nextIsPlaceholder &&
                 EscapableInDoubleQuotes(parameters[i + 1])) {
        // Backslash-newline is a line continuation, so both characters vanish.
        if (parameters[i + 1] != '\n') word += parameters[i + 1];
        ++i;
      } else {
        word += c;
      }
    } else if (IsBlank(c)) {
      // inWord decides rather than word.empty(), so "'' [FileName]" gives an empty first argument
      // and then the file.
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else if (c == '\\') {
      // The placeholder is never escaped away; a backslash before it is dropped.
      if (hasNext && !nextIsPlaceholder) {
        if (parameters[i + 1] != '\n') {
          word += parameters[i + 1];
          inWord = true;
        }
        ++i;
      }
    } else if (c == '\'' || c == '"') {
      quote = c == '\'' ? Single : Double;
      inWord = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  // An unclosed quote runs to the end: its text is kept rather than refused.
  if (inWord) words.push_back(std::move(word));
  return words;
}

std::optional<std::string> ScannerProgram(const TProgramOptions& options) {
  if (options.AntivirusFileName.empty()) return std::nullopt;
  return FindProgram(options.AntivirusFileName);
}

bool RunAntivirus(const TProgramOptions& options, const std::string& file) {
  try {
    const std::optional<std::string> scanner = ScannerProgram(options);
    std::error_code error;
    if (!scanner || file.empty() || !fs::exists(file, error)) return false;
    // An absolute path cannot be taken for one of the scanner's options ("-x.zip").
    const fs::path path = fs::absolute(file, error);
    // If the path cannot be made absolute, nothing is started.
    if (error) return false;
    return Platform().StartProgram(
        *scanner, ScannerArguments(options.AntivirusFileNameParameters, path.string()));
  } catch (const std::exception&) {
    return false;  // the scanner's start is not reported
  }
}

std::string KnownScannerParameters(const std::string& scannerPath) {
  // The whole path is lowered and searched, so a directory name in it can match too.
  std::string name = scannerPath;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const TKnownScanner& scanner : kKnownScanners) {
    if (name.find(scanner.File) != std::string::npos) return scanner.Parameters;
  }
  return {};
}
