#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/BrowserContext.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool HasControl(std::string_view text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

}  // namespace

// The hand-off's context comes from another process: whatever it holds, reading it never
// fails hard, and what it yields can go into a request without breaking a header line.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto handed = ParseBrowserContext(text);
  if (!handed) return 0;
  Require(!handed->URL.empty() && !HasControl(handed->URL));
  Require(handed->Context.UserAgent.empty() || IsSendableUserAgent(handed->Context.UserAgent));
  for (const TCookie& cookie : handed->Context.Cookies) {
    Require(!cookie.Name.empty() && !HasControl(cookie.Name) && !HasControl(cookie.Value));
    Require(cookie.Value.find(';') == std::string::npos);
  }
  // What was read is written again and reads back the same.
  const auto again = ParseBrowserContext(FormatBrowserContext(handed->URL, handed->Context));
  Require(again.has_value() && again->URL == handed->URL &&
          again->Context.UserAgent == handed->Context.UserAgent);
  Require(again->Context.Cookies.size() <= handed->Context.Cookies.size());
  return 0;
}
