#pragma once

#include <optional>
#include <string>
#include <string_view>

// The digests a download's expected checksum may name.
enum class TDigestAlgorithm { MD5, SHA1, SHA256, SHA512 };

// The name users read and type ("SHA-256").
std::string DigestName(TDigestAlgorithm algorithm);
// Hexadecimal digits of the algorithm's digest (64 for SHA-256).
int DigestHexLength(TDigestAlgorithm algorithm);

// An expected checksum: the algorithm and its digest in lower-case hexadecimal.
struct TChecksum {
  TDigestAlgorithm Algorithm = TDigestAlgorithm::SHA256;
  std::string Hex;

  // "sha256:0123…", as the list file stores it and `tvxget --checksum` takes it.
  std::string Stored() const;
  // Upper- and lower-case digits are the same digest.
  bool Matches(std::string_view hex) const;
  bool operator==(const TChecksum&) const = default;
};

// Why a typed checksum was refused; each is a text the caller shows.
enum class TChecksumError {
  None,
  Empty,             // nothing but blanks
  UnknownAlgorithm,  // "crc32:…"
  NotHex,            // a character that is no hexadecimal digit
  WrongLength,       // the digits do not fit the algorithm (or, without one, any algorithm)
};

struct TChecksumParse {
  std::optional<TChecksum> Value;
  TChecksumError Error = TChecksumError::None;
};

// "ALGO:HEX" with ALGO one of sha256, sha-256, sha512, sha1, md5 (any case).
TChecksumParse ParseChecksum(std::string_view text);
// What the add dialog takes: "ALGO:HEX", the digits alone, or a line of a SHA256SUMS-style
// file ("<hex>  name" or "<hex> *name"); without an algorithm it follows from the number of
// digits.
TChecksumParse ParseChecksumInput(std::string_view text);

// The message for a refused value, in the current language; "%1" is the value.
std::string ChecksumErrorText(TChecksumError error, std::string_view value);
