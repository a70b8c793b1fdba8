#include "programs/browserhost/CaptureTest.h"

#include <charconv>
#include <cstdint>

#include "base/Text.h"
#include "engine/URL.h"

bool CaptureEnabled(std::string_view value) {
  std::int64_t number = 0;
  const char* end = value.data() + value.size();
  const auto [stop, error] = std::from_chars(value.data(), end, number);
  return !value.empty() && error == std::errc() && stop == end && number != 0;
}

bool ExtensionTest(std::string_view url, std::string_view extensions) {
  if (url.find('?') != std::string_view::npos) return false;
  if (!TURL(url).Valid) return false;
  // Only the text after the last point counts; with points only in the host name that
  // text is the host's last label and the path, which matches no word.
  const std::size_t point = url.rfind('.');
  const std::string_view rest = point == std::string_view::npos ? url : url.substr(point + 1);
  if (rest.empty()) return false;
  const std::string wanted = LowerCase(rest);
  std::size_t start = 0;
  while (start <= extensions.size()) {
    std::size_t blank = extensions.find(' ', start);
    if (blank == std::string_view::npos) blank = extensions.size();
    const std::string_view word = extensions.substr(start, blank - start);
    if (!word.empty() && LowerCase(word) == wanted) return true;
    start = blank + 1;
  }
  return false;
}
