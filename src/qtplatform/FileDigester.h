#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "base/FileDigest.h"

// Hashes a whole file with OpenSSL's digests, on the calling thread; the platform runs it
// on a worker thread (StartDigest). `progress` is called after each chunk with the bytes
// hashed and the file's size; a set `cancel` ends the work with an error outcome.
TDigestOutcome DigestFile(const std::string& path, TDigestAlgorithm algorithm,
                          const std::atomic<bool>& cancel,
                          const std::function<void(std::int64_t, std::int64_t)>& progress);
