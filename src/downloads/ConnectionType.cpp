/*
 * Parses the connection-type file: LoadConnectionTypes reads its bytes and ReadConnectionTypes
 * walks them line by line, splits each line at '#' and reads fields 2 to 4 as 32-bit integers,
 * adding one TConnectionType per line until the first bad line.
 */
#include "downloads/ConnectionType.h"

#include <fstream>
#include <iterator>
#include <optional>

#include "base/Text.h"

namespace {

constexpr std::size_t kFieldCount = 5;

// Each '#' starts a new field, so "a##b" gives three fields with an empty middle one, and a line
// without '#' is one field.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (true) {
    const std::size_t hash = line.find('#');
    fields.push_back(line.substr(0, hash));
    if (hash == std::string_view::npos) return fields;
    line.remove_prefix(hash + 1);
  }
}

// A decimal integer of 32 bits, blanks around it allowed, nothing else.
std::optional<std::int32_t> DecimalField(std::string_view field) {
  // Example: " 4\t" reads as 4 and "-4" as -4, but "+4" fails, as Plus stays false.
  return ParseInt32(field, {.Cut = TIntegerForm::TCut::BlanksAndControls});
}

}  // namespace

TConnectionTypes ReadConnectionTypes(std::string_view text) {
  TConnectionTypes result;
  // Any text counts as a found file; only LoadConnectionTypes reports none, by returning the
  // default.
  result.FileFound = true;
  int lineNumber = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    // Lines ending in CR LF lose the CR, so the last field parses.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A blank line (the editor's last one, say) describes nothing.
    if (Trim(line).empty()) continue;
    const std::vector<std::string_view> fields = SplitFields(line);
    // Fields after the fifth are ignored: "a#b#1#2#3#x" is a valid line.
    const auto sections = fields.size() >= kFieldCount ? DecimalField(fields[2]) : std::nullopt;
    const auto downloads = fields.size() >= kFieldCount ? DecimalField(fields[3]) : std::nullopt;
    const auto minimum = fields.size() >= kFieldCount ? DecimalField(fields[4]) : std::nullopt;
    if (!sections || !downloads || !minimum) {
      // lineNumber counts blank lines too, so it matches the line an editor shows.
      result.Error = std::string(kConnectionTypesFile) + ", line " + std::to_string(lineNumber) +
                     ": expected name#speed#sections#downloads#minimum section size, found \"" +
                     std::string(line) + "\"";
      return result;
    }
    TConnectionType type;
    type.TypeName = std::string(Trim(fields[0]));
    type.SpeedText = std::string(Trim(fields[1]));
    type.TypeSections = *sections;
    type.TypeDownloads = *downloads;
    type.TypeMinSectionSize = *minimum;
    result.Types.push_back(std::move(type));
  }
  return result;
}

TConnectionTypes LoadConnectionTypes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives FileFound false and no Error.
  if (!in) return {};
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    TConnectionTypes result;
    result.FileFound = true;
    result.Error = path + " cannot be read";
    return result;
  }
  return ReadConnectionTypes(text);
}
