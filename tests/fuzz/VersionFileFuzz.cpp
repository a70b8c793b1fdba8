#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/VersionFile.h"
#include "base/Text.h"
#include "engine/URL.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

constexpr TVersionNumbers kOwn = {1, 0, 1, 299};

}  // namespace

// Any version file: what the check would offer is always a download address of a newer
// version with a description, and nothing it shows grows beyond its bound.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const TVersionFileResult result = ParseVersionFile(bytes);
  const TUpdateVerdict verdict = JudgeVersionFile(result, kOwn);
  if (result.Status != TVersionFileStatus::Ok) {
    Require(verdict == TUpdateVerdict::Error);
    return 0;
  }
  Require(ParseVersion(result.File.VersionText) == result.File.Version);
  Require(result.File.Description.size() <= kMaxDescriptionLength + 3);
  if (verdict == TUpdateVerdict::Offer) {
    Require(TURL(result.File.InstallerURL).Valid);
    const std::string lower = LowerCase(result.File.InstallerURL);
    Require(lower.starts_with("http://") || lower.starts_with("https://") ||
            lower.starts_with("ftp://"));
    Require(IsNewerVersion(result.File.Version, kOwn));
    Require(!result.File.Description.empty());
  }
  return 0;
}
