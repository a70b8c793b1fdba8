#include "base/Language.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "base/CodePage.h"
#include "base/Text.h"

namespace {

constexpr std::array<std::string_view, kLanguageSectionCount> kSectionNames = {
    "General",     "MainMenu",   "MainForm",         "GeneralMessages", "UserMessages",
    "OptionsForm", "DialUpForm", "DownloadMessages", "OtherForms",      "DownloadProgressForm",
};

constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kCharsetKey = "CHARSET";
constexpr int kDefaultCharset = 1;  // the system's default character set
// Language files are a few hundred kilobytes; anything far larger is not one, and reading
// it whole would only cost memory.
constexpr std::uintmax_t kMaxFileSize = 16u * 1024u * 1024u;

using TFoundSections = std::array<std::optional<std::string>, kLanguageSectionCount>;

bool IsValidSection(int sectionIndex) {
  return sectionIndex >= 0 && sectionIndex < kLanguageSectionCount;
}

// Lines end at CR LF, LF or a lone CR, as text files from either platform do.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      lines.emplace_back(text);
      break;
    }
    lines.emplace_back(text.substr(0, end));
    const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    text.remove_prefix(end + (crlf ? 2 : 1));
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) {
    joined += line;
    joined += kLineBreak;
  }
  return joined;
}

// The section between "<Name>" directly followed by a line break and the first "</Name>",
// when that closing tag comes after the opening one. The body is kept as whole lines: a
// closing tag in the middle of a line ends the body's last line there.
std::optional<std::string> FindSection(std::string_view joined, std::string_view name) {
  const std::string opening = "<" + std::string(name) + ">" + std::string(kLineBreak);
  const std::string closing = "</" + std::string(name) + ">";
  const std::size_t openAt = joined.find(opening);
  const std::size_t closeAt = joined.find(closing);
  if (openAt == std::string_view::npos || closeAt == std::string_view::npos) return std::nullopt;
  if (closeAt <= openAt) return std::nullopt;
  // The closing tag starts with "<", so it cannot begin inside the opening tag: it lies at or
  // after the body's start.
  const std::size_t bodyAt = openAt + opening.size();
  std::string body(joined.substr(bodyAt, closeAt - bodyAt));
  if (!body.empty() && !body.ends_with(kLineBreak)) body += kLineBreak;
  return body;
}

TFoundSections FindSections(std::string_view joined) {
  TFoundSections found;
  for (int i = 0; i < kLanguageSectionCount; ++i)
    found[i] = FindSection(joined, kSectionNames[i]);
  return found;
}

std::string CleanText(std::string_view text) {
  std::vector<std::string> lines = SplitLines(text);
  CleanLanguageLines(lines);
  return JoinLines(lines);
}

// The text after the first "Key=" anywhere in the section, up to the end of its line.
std::string FindText(std::string_view sectionText, std::string_view key) {
  const std::string needle = std::string(key) + "=";
  const std::size_t at = sectionText.find(needle);
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + needle.size();
  const std::size_t end = sectionText.find_first_of("\r\n", start);
  return std::string(sectionText.substr(start, end == std::string_view::npos ? end : end - start));
}

// A decimal integer, or the default character set when the value is empty or not a number.
// Blanks around the number are allowed: "CHARSET=204 // Cyrillic" leaves "204 " after the
// comment is cut, and that is plainly meant as 204.
int ParseCharset(std::string_view value) {
  return ParseInt32(value, {.Cut = TIntegerForm::TCut::Blanks, .Plus = true})
      .value_or(kDefaultCharset);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > kMaxFileSize) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

TLanguage& EmptyLanguage() {
  static TLanguage empty;
  return empty;
}

TLanguage* installedLanguage = nullptr;  // not owned: the main window owns it

}  // namespace

std::string_view LanguageSectionName(int sectionIndex) {
  return IsValidSection(sectionIndex) ? kSectionNames[sectionIndex] : std::string_view();
}

void CleanLanguageLines(std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  kept.reserve(lines.size());
  for (const std::string& line : lines) {
    // Every byte up to the blank is cut: those of multi-byte UTF-8 sequences never are.
    const std::string_view trimmed = TrimBlanks(line);
    if (trimmed.empty() || trimmed.starts_with("//")) continue;
    // Text before a trailing comment is kept as it stands, blanks included.
    kept.emplace_back(trimmed.substr(0, trimmed.find("//")));
  }
  lines = std::move(kept);
}

bool TLanguage::LoadLanguage(const std::string& path) {
  const std::optional<std::string> bytes = ReadWholeFile(path);
  if (!bytes) return false;
  return LoadLanguageBytes(*bytes);
}

bool TLanguage::LoadLanguageBytes(std::string_view bytes) {
  std::string text;
  if (IsValidUtf8(bytes)) {
    text = bytes;
  } else {
    // Tags, keys and the CHARSET value are ASCII, which every supported code page shares, so
    // the raw bytes already tell which code page the file is in. A file without a General
    // section goes on with the character set of the language loaded before, as its texts do.
    const TFoundSections raw = FindSections(CleanText(bytes));
    const std::string& general = raw[lsGeneral] ? *raw[lsGeneral] : sections_[lsGeneral];
    const int charset = ParseCharset(FindText(general, kCharsetKey));
    text = CodePageToUtf8(bytes, CodePageOfCharset(charset));
  }

  TFoundSections found = FindSections(CleanText(text));
  bool allFound = true;
  for (int i = 0; i < kLanguageSectionCount; ++i) {
    if (found[i])
      sections_[i] = std::move(*found[i]);
    else
      allFound = false;
  }
  Charset = ParseCharset(GetText(lsGeneral, kCharsetKey));
  return allFound;
}

std::string TLanguage::GetText(int sectionIndex, std::string_view key) const {
  if (!IsValidSection(sectionIndex)) return {};
  return FindText(sections_[sectionIndex], key);
}

std::string TLanguage::GetText(int sectionIndex, int number) const {
  return GetText(sectionIndex, std::to_string(number));
}

const std::string& TLanguage::SectionText(int sectionIndex) const {
  static const std::string none;
  return IsValidSection(sectionIndex) ? sections_[sectionIndex] : none;
}

TLanguage& CurrentLanguage() {
  return installedLanguage ? *installedLanguage : EmptyLanguage();
}

void SetCurrentLanguage(TLanguage* language) {
  installedLanguage = language;
}
