// The Content-Disposition parser and the file-name cleaning on arbitrary server bytes: no
// crash, no read past the input, and every cleaned name is one the disk and the list take.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/CodePage.h"
#include "base/FileNameCleaning.h"
#include "engine/ContentDisposition.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void RequireCleanName(const std::string& name) {
  Require(!name.empty() && name.size() <= kMaxFileNameBytes);
  Require(IsValidUtf8(name));
  Require(name.front() != '.');
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    Require(u >= 0x20 && u != 0x7F && c != '/' && c != '<' && c != '>');
  }
  // What comes back from the list is cleaned again: it must stay the same.
  Require(CleanServerFileName(name, "h") == name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> name = ContentDispositionFileName(text);
  if (name) {
    Require(!name->empty());
    Require(name->find('/') == std::string::npos && name->find('\\') == std::string::npos);
    RequireCleanName(CleanServerFileName(*name, "example.com"));
  }
  RequireCleanName(CleanServerFileName(text, text.substr(0, size / 2)));
  const std::string printable = PrintableText(text);
  Require(IsValidUtf8(printable));
  for (const char c : printable)
    Require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  (void)DecodeExtendedValue(text);
  return 0;
}
