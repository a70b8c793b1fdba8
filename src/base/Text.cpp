#include "base/Text.h"

#include <algorithm>

namespace {

bool IsBlankOrBelow(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}

template <typename Predicate>
std::string_view TrimWhere(std::string_view text, Predicate drop) {
  while (!text.empty() && drop(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && drop(text.back()))
    text.remove_suffix(1);
  return text;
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
