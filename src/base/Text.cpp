/*
 * ASCII helpers for trimming, case folding, decimal parsing and UTF-8 checks. Trim and TrimBlanks
 * share TrimWhere and differ only in which bytes they drop. ParseInt32 and ParseInt64 first cut
 * the text by the form in IntegerDigits, then let std::from_chars read the rest and reject
 * anything it does not consume.
 */
#include "base/Text.h"

#include <algorithm>
#include <charconv>

namespace {

// Bytes 0x00 to 0x20 only: unlike IsBlankOrControl, DEL and bytes from 0x80 stay, as the unsigned
// cast keeps them above 0x20.
bool IsBlankOrBelow(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}

template <typename Predicate>
std::string_view TrimWhere(std::string_view text, Predicate drop) {
  // Only the view narrows and nothing is copied; a text made wholly of dropped bytes becomes
  // empty.
  while (!text.empty() && drop(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && drop(text.back()))
    text.remove_suffix(1);
  return text;
}

// The text the digits stand in, once what the form allows around them is taken off;
// nothing when it can hold no number of that form.
std::optional<std::string_view> IntegerDigits(std::string_view text, TIntegerForm form) {
  if (form.Cut == TIntegerForm::TCut::Blanks) text = TrimBlanks(text);
  if (form.Cut == TIntegerForm::TCut::BlanksAndControls) text = Trim(text);
  // Only one plus goes: "++5" leaves "+5", which from_chars rejects.
  if (form.Plus && text.starts_with('+')) text.remove_prefix(1);
  // A text that was only blanks, or only "+", holds no number.
  if (text.empty()) return std::nullopt;
  // When a minus is allowed, from_chars reads it itself; "-" alone then fails there.
  if (!form.Minus && text.front() == '-') return std::nullopt;
  return text;
}

template <typename TInteger>
std::optional<TInteger> ParseDecimal(std::string_view text, TIntegerForm form) {
  const std::optional<std::string_view> digits = IntegerDigits(text, form);
  if (!digits) return std::nullopt;
  TInteger value = 0;
  const char* const end = digits->data() + digits->size();
  const auto [stop, error] = std::from_chars(digits->data(), end, value);
  // stop != end rejects trailing bytes ("12a" stops at 'a'); a value too big for the type, such as
  // "2147483648" for 32 bits, gives an error.
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace

bool IsBlankOrControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u <= 0x20 || u == 0x7F;
}

std::string_view Trim(std::string_view text) {
  return TrimWhere(text, IsBlankOrControl);
}

std::string_view TrimBlanks(std::string_view text) {
  return TrimWhere(text, IsBlankOrBelow);
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

std::string LowerCase(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), LowerAscii);
  return result;
}

std::optional<std::int32_t> ParseInt32(std::string_view text, TIntegerForm form) {
  return ParseDecimal<std::int32_t>(text, form);
}

std::optional<std::int64_t> ParseInt64(std::string_view text, TIntegerForm form) {
  return ParseDecimal<std::int64_t>(text, form);
}

// The length of the well-formed UTF-8 sequence at `at`, or 0 when the byte there starts
// none (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  // No bounds check: byte(0) relies on at < text.size(), and the later bytes are read only after
  // the length check below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // 0xC0 and 0xC1 are left out, as they could only start overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The narrowed second-byte ranges exclude overlong forms (E0, F0) and surrogates (ED) and cap
    // F4 at U+10FFFF; example: E2 82 AC passes with length 3.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as none.
  if (at + length > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}
