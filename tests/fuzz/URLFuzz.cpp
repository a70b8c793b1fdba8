#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/URL.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool IsBlankOrControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u <= 0x20 || u == 0x7F;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TURL url(text);

  // FullURL is the trimmed text.
  if (!url.FullURL.empty()) {
    Require(!IsBlankOrControl(url.FullURL.front()) && !IsBlankOrControl(url.FullURL.back()));
  }
  // A protocol is set exactly when parsing got past the scheme, and then so is the port.
  Require(url.Protocol.empty() || url.Protocol == "http" || url.Protocol == "https" ||
          url.Protocol == "ftp");
  Require(url.Protocol.empty() == (url.Port == 0));
  Require(url.Port >= 0 && url.Port <= 65535);
  if (!url.UseLogin) Require(url.User.empty() && url.Password.empty());
  Require(url.UrlFileName.find('/') == std::string::npos);
  Require(url.UrlFileName.find('?') == std::string::npos);
  Require(url.UrlFileName.size() <= url.Path.size());

  if (url.Valid) {
    Require(!url.Protocol.empty());
    Require(!url.Host.empty() && url.Host.find('/') == std::string::npos);
    // A bracketed host is a plain IPv6 address: no zone index, nothing after the "]".
    if (url.Host.front() == '[') {
      Require(url.Host.back() == ']' && url.Host.find('%') == std::string::npos);
      Require(url.Host.find(']') == url.Host.size() - 1);
    }
    Require(!url.Path.empty() && url.Path.front() == '/');
    Require(url.FullURL.find("://") != std::string::npos);
    Require(url.FullURL.size() <= kMaxAddressLength + std::string_view("http://").size());
    // The path is the tail of the address as written, unless only "/" was added.
    Require(url.Path == "/" || url.FullURL.ends_with(url.Path));
    // No valid address carries markup or control characters into where it is stored.
    for (const char c : url.FullURL)
      Require(c == ' ' || (!IsBlankOrControl(c) && c != '<' && c != '>'));
  }

  // Decoding only ever shortens the text.
  Require(PercentDecodeRepeated(text).size() <= text.size());
  return 0;
}
