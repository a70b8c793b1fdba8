#include "base/FileNameCleaning.h"

#include <cstdint>

#include "base/CodePage.h"
#include "base/Text.h"

namespace {

constexpr std::size_t kMaxExtensionBytes = 16;
constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";  // U+FFFD

// The code point of a well-formed sequence.
std::uint32_t CodePoint(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return lead;
  std::uint32_t value = lead & (0x7F >> sequence.size());
  for (std::size_t i = 1; i < sequence.size(); ++i)
    value = (value << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3F);
  return value;
}

bool IsControl(std::uint32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Characters that reorder the text around them, so that "gpj.exe" can show as "exe.jpg".
bool IsBidiControl(std::uint32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
         c == 0x200F || c == 0x061C;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Calls take(sequence) for every character of the repaired text.
template <typename Take>
void ForEachCharacter(std::string_view bytes, Take take) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t length = Utf8SequenceLength(bytes, at);
    if (length > 0) {
      take(bytes.substr(at, length));
      at += length;
      continue;
    }
    const std::string decoded = CodePageToUtf8(bytes.substr(at, 1), 1252);
    take(decoded == kReplacementChar ? std::string_view("_") : std::string_view(decoded));
    ++at;
  }
}

std::string_view TrimBlanksAround(std::string_view text) {
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

// The longest prefix of text with at most maxBytes bytes that ends on a character boundary
// (text is well-formed UTF-8).
std::string_view Utf8Prefix(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  return text.substr(0, end);
}

// The text repaired, with every character a file name must not hold replaced by "_" and
// the blanks around it taken off.
std::string CleanCharacters(std::string_view text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  ForEachCharacter(TrimBlanksAround(text), [&](std::string_view character) {
    const std::uint32_t c = CodePoint(character);
    const bool refused =
        IsControl(c) || IsBidiControl(c) || c == '/' || c == '\\' || c == '<' || c == '>';
    cleaned += refused ? std::string_view("_") : character;
  });
  return std::string(TrimBlanksAround(cleaned));
}

}  // namespace

std::string RepairUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  ForEachCharacter(bytes, [&](std::string_view character) { out += character; });
  return out;
}

std::string LimitFileNameLength(std::string_view name, std::size_t maxBytes) {
  if (name.size() <= maxBytes) return std::string(name);
  const std::size_t point = name.rfind('.');
  std::string_view extension;
  if (point != std::string_view::npos && point > 0 && name.size() - point <= kMaxExtensionBytes &&
      name.size() - point < maxBytes)
    extension = name.substr(point);
  const std::string_view stem = name.substr(0, name.size() - extension.size());
  return std::string(Utf8Prefix(stem, maxBytes - extension.size())) + std::string(extension);
}

std::string CleanServerFileName(std::string_view name, std::string_view host) {
  std::string result = CleanCharacters(name);
  if (result.starts_with('.')) result.insert(0, "_");
  // A cut may end the name in a blank, which a second cleaning would take off.
  result = std::string(TrimBlanksAround(LimitFileNameLength(result)));
  if (!result.empty()) return result;
  const std::string fromHost = CleanCharacters(host);
  if (fromHost.empty()) return "download";
  return std::string(TrimBlanksAround(LimitFileNameLength("download-from-" + fromHost)));
}

std::string SafeFileName(std::string name) {
  for (char& c : name)
    if (c == '/' || c == '\0') c = '_';
  if (name == ".") return "_";
  if (name == "..") return "__";
  return LimitFileNameLength(name, kMaxUserFileNameBytes);
}

std::string LegacyServerFileName(std::string name) {
  for (char& c : name)
    if (c == '<' || c == '>') c = '_';
  return SafeFileName(std::move(name));
}

std::string PrintableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  ForEachCharacter(text, [&](std::string_view character) {
    const std::uint32_t c = CodePoint(character);
    out += IsControl(c) || IsBidiControl(c) ? std::string_view("?") : character;
  });
  return out;
}
