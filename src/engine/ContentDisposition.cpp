#include "engine/ContentDisposition.h"

#include <array>
#include <initializer_list>
#include <utility>

#include "base/CodePage.h"
#include "base/Text.h"

namespace {

struct TCharset {
  std::string_view Name;
  int CodePage;  // 0: UTF-8 as it is; 28591: ISO-8859-1
};

constexpr int kUtf8 = 0;
constexpr int kLatin1 = 28591;
constexpr std::array kCharsets = {
    TCharset{"utf-8", kUtf8},       TCharset{"utf8", kUtf8},        TCharset{"iso-8859-1", kLatin1},
    TCharset{"latin1", kLatin1},    TCharset{"windows-1250", 1250}, TCharset{"windows-1251", 1251},
    TCharset{"windows-1252", 1252}, TCharset{"windows-1253", 1253},
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

// One parameter of the header: its name (lower case) and its value, unquoted.
struct TParameter {
  std::string Name;
  std::string Value;
};

// Reads the parameter that starts at `at` (after its ";") and moves `at` past it.
TParameter ReadParameter(std::string_view text, std::size_t& at) {
  TParameter parameter;
  while (at < text.size() && text[at] != '=' && text[at] != ';')
    parameter.Name += text[at++];
  parameter.Name = LowerCase(TrimBlanks(parameter.Name));
  if (at >= text.size() || text[at] == ';') return parameter;
  ++at;  // "="
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
    ++at;
  if (at < text.size() && text[at] == '"') {
    ++at;
    while (at < text.size() && text[at] != '"') {
      if (text[at] == '\\' && at + 1 < text.size()) ++at;
      parameter.Value += text[at++];
    }
    // Anything between the closing quote and the next ";" is not part of the value.
    while (at < text.size() && text[at] != ';')
      ++at;
  } else {
    // Browsers take an unquoted value with blanks in it up to the next ";".
    const std::size_t end = std::min(text.find(';', at), text.size());
    parameter.Value = std::string(TrimBlanks(text.substr(at, end - at)));
    at = end;
  }
  return parameter;
}

// The last segment of a path a server may have put in the name.
std::string LastPathSegment(std::string name) {
  const std::size_t separator = name.find_last_of("/\\");
  if (separator != std::string::npos) name.erase(0, separator + 1);
  return name;
}

}  // namespace

std::optional<std::string> DecodeExtendedValue(std::string_view value) {
  // Some servers quote the whole ext-value, which RFC 8187 does not allow; browsers take it.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  const std::size_t first = value.find('\'');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = value.find('\'', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string charsetName = LowerCase(value.substr(0, first));
  const TCharset* charset = nullptr;
  for (const TCharset& known : kCharsets)
    if (known.Name == charsetName) charset = &known;
  if (charset == nullptr) return std::nullopt;

  std::string bytes;
  const std::string_view encoded = value.substr(second + 1);
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      bytes += encoded[i];
      continue;
    }
    if (i + 2 >= encoded.size()) return std::nullopt;
    const int high = HexDigit(encoded[i + 1]);
    const int low = HexDigit(encoded[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (charset->CodePage == kUtf8) return bytes;
  if (charset->CodePage == kLatin1) return Latin1ToUtf8(bytes);
  return CodePageToUtf8(bytes, charset->CodePage);
}

std::optional<std::string> ContentDispositionFileName(std::string_view value) {
  std::size_t at = value.find(';');
  std::optional<std::string> plain;
  std::optional<std::string> extended;
  while (at < value.size()) {
    ++at;  // ";"
    TParameter parameter = ReadParameter(value, at);
    // A parameter given twice counts the first time, as browsers take it.
    if (parameter.Name == "filename" && !plain) plain = std::move(parameter.Value);
    if (parameter.Name == "filename*" && !extended) extended = DecodeExtendedValue(parameter.Value);
  }
  // An ext-value that names nothing gives way to the plain name, as one that cannot be read.
  for (const std::optional<std::string>* candidate : {&extended, &plain}) {
    if (!*candidate) continue;
    std::string name = LastPathSegment(**candidate);
    if (!TrimBlanks(name).empty()) return name;
  }
  return std::nullopt;
}
