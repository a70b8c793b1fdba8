/*
 * Hashes a file in 1 MiB chunks through OpenSSL's EVP interface. Before each read it checks the
 * cancel flag, and after each read it reports progress. The result is either a lowercase hex
 * digest or an error text. The file, the digest context and OpenSSL's per-thread state each have a
 * guard, so they are released on every return path.
 */
#include "qtplatform/FileDigester.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Large enough that the digest, not the calls, sets the pace.
constexpr std::size_t kChunkBytes = 1 << 20;

// A value outside the enumeration gives null, which is then passed on to EVP_DigestInit_ex.
const EVP_MD* DigestOf(TDigestAlgorithm algorithm) {
  switch (algorithm) {
    case TDigestAlgorithm::MD5:
      return EVP_md5();
    case TDigestAlgorithm::SHA1:
      return EVP_sha1();
    case TDigestAlgorithm::SHA256:
      return EVP_sha256();
    case TDigestAlgorithm::SHA512:
      return EVP_sha512();
  }
  return nullptr;
}

TDigestOutcome Failed(std::string error) {
  return TDigestOutcome{false, {}, std::move(error)};
}

// Each byte becomes two digits, high nibble first: 0xA7 gives "a7".
std::string HexOf(const unsigned char* bytes, unsigned int length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0f];
  }
  return hex;
}

// The digest leaves state of OpenSSL's in the thread, which a pooled thread would keep until
// the process ends.
struct TThreadStateRelease {
  ~TThreadStateRelease() { OPENSSL_thread_stop(); }
};

struct TCloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

struct TFreeContext {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

TDigestOutcome DigestFile(const std::string& path, TDigestAlgorithm algorithm,
                          const std::atomic<bool>& cancel,
                          const std::function<void(std::int64_t, std::int64_t)>& progress) {
  // Declared first, so it is destroyed last, after the context is freed and the file is closed.
  const TThreadStateRelease release;
  const std::unique_ptr<std::FILE, TCloseFile> file(std::fopen(path.c_str(), "rb"));
  if (!file) return Failed(path + ": " + std::strerror(errno));
  std::int64_t total = -1;
  // The size stays -1 when the end cannot be sought, and progress then receives -1 as the total.
  if (std::fseek(file.get(), 0, SEEK_END) == 0) total = ftello(file.get());
  std::rewind(file.get());

  const std::unique_ptr<EVP_MD_CTX, TFreeContext> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), DigestOf(algorithm), nullptr) != 1)
    return Failed("the digest cannot be set up");

  std::vector<unsigned char> chunk(kChunkBytes);
  std::int64_t done = 0;
  for (;;) {
    if (cancel.load()) return Failed("cancelled");
    // A short read ends the loop, and the ferror check after it tells end of file apart from a
    // read error. An empty file reads 0, reports progress(0, total) once, and hashes empty input.
    const std::size_t read = std::fread(chunk.data(), 1, chunk.size(), file.get());
    if (read > 0 && EVP_DigestUpdate(context.get(), chunk.data(), read) != 1)
      return Failed("the digest failed");
    done += static_cast<std::int64_t>(read);
    if (progress) progress(done, total);
    // A 2.5 MiB file reads 1, 1 and 0.5 MiB and reports progress three times. A file of exactly 2
    // MiB needs a third read that returns 0, which reports the same count again.
    if (read < chunk.size()) break;
  }
  if (std::ferror(file.get()) != 0) return Failed(path + ": read error");

  // EVP_MAX_MD_SIZE holds the longest digest, and length gives the actual size: SHA-256 gives 32
  // bytes, which become 64 hex characters.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return Failed("the digest failed");
  return TDigestOutcome{true, HexOf(digest, length), {}};
}
