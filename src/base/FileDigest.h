#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/Checksum.h"

// What hashing a file came to: the digest in lower-case hexadecimal, or an error text.
struct TDigestOutcome {
  bool Ok = false;
  std::string Hex;
  std::string Error;
};

// Bytes hashed so far and the file's size.
using TDigestProgress = std::function<void(std::int64_t done, std::int64_t total)>;
using TDigestDone = std::function<void(const TDigestOutcome& outcome)>;

// A hashing under way (TPlatform::StartDigest). Dropping it cancels the hashing; neither of
// its callbacks runs after that.
class TDigestRun {
 public:
  virtual ~TDigestRun() = default;
};
