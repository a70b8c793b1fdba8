/*
 * Turns a checksum the user types, or the list file stores, into a TChecksum. An algorithm name is
 * looked up in kNames, and FromHex checks the digits; when no name came, FromHex picks the
 * algorithm whose digest length they match. ParseChecksumInput adds the bare-digit and sums-line
 * forms on top of ParseChecksum. Each refusal carries a TChecksumError that ChecksumErrorText
 * turns into a message, and Stored writes the form that ParseChecksum reads back.
 */
#include "base/Checksum.h"

#include <array>

#include "base/Language.h"
#include "base/Text.h"
#include "base/TextFormat.h"

namespace {

struct TAlgorithmName {
  std::string_view Name;
  TDigestAlgorithm Algorithm;
};

constexpr std::array<TAlgorithmName, 7> kNames{{
    {"sha256", TDigestAlgorithm::SHA256},
    {"sha-256", TDigestAlgorithm::SHA256},
    {"sha512", TDigestAlgorithm::SHA512},
    {"sha-512", TDigestAlgorithm::SHA512},
    {"sha1", TDigestAlgorithm::SHA1},
    {"sha-1", TDigestAlgorithm::SHA1},
    {"md5", TDigestAlgorithm::MD5},
}};

// The four lengths (32, 40, 64, 128) all differ, so at most one algorithm fits a given count of
// digits.
constexpr std::array<TDigestAlgorithm, 4> kAlgorithms{TDigestAlgorithm::MD5, TDigestAlgorithm::SHA1,
                                                      TDigestAlgorithm::SHA256,
                                                      TDigestAlgorithm::SHA512};

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::optional<TDigestAlgorithm> AlgorithmNamed(std::string_view name) {
  // Names are compared after trimming and lower-casing, so " SHA-256" finds SHA256.
  const std::string lower = LowerCase(TrimBlanks(name));
  for (const TAlgorithmName& known : kNames)
    if (known.Name == lower) return known.Algorithm;
  return std::nullopt;
}

bool KnownName(std::string_view name) {
  return AlgorithmNamed(name).has_value();
}

TChecksumParse Refused(TChecksumError error) {
  return TChecksumParse{std::nullopt, error};
}

// The digits for an algorithm, or without one (nullopt) for the algorithm of their length.
TChecksumParse FromHex(std::optional<TDigestAlgorithm> algorithm, std::string_view hex) {
  // An empty digit part, as in "sha256:", counts as a wrong length, not as Empty.
  if (hex.empty()) return Refused(TChecksumError::WrongLength);
  for (const char c : hex)
    if (!IsHexDigit(c)) return Refused(TChecksumError::NotHex);
  if (!algorithm) {
    for (const TDigestAlgorithm candidate : kAlgorithms)
      if (DigestHexLength(candidate) == static_cast<int>(hex.size())) algorithm = candidate;
    if (!algorithm) return Refused(TChecksumError::WrongLength);
  }
  // With a named algorithm the count must match it: "sha256:" followed by 40 digits is WrongLength
  // and is not read as SHA-1.
  if (static_cast<int>(hex.size()) != DigestHexLength(*algorithm))
    return Refused(TChecksumError::WrongLength);
  // The digits are stored lower-case, which Matches relies on when it lower-cases only the other
  // side.
  return TChecksumParse{TChecksum{*algorithm, LowerCase(hex)}, TChecksumError::None};
}

}  // namespace

std::string DigestName(TDigestAlgorithm algorithm) {
  switch (algorithm) {
    case TDigestAlgorithm::MD5:
      return "MD5";
    case TDigestAlgorithm::SHA1:
      return "SHA-1";
    case TDigestAlgorithm::SHA256:
      return "SHA-256";
    case TDigestAlgorithm::SHA512:
      return "SHA-512";
  }
  return {};
}

int DigestHexLength(TDigestAlgorithm algorithm) {
  switch (algorithm) {
    case TDigestAlgorithm::MD5:
      return 32;
    case TDigestAlgorithm::SHA1:
      return 40;
    case TDigestAlgorithm::SHA256:
      return 64;
    case TDigestAlgorithm::SHA512:
      return 128;
  }
  return 0;
}

std::string TChecksum::Stored() const {
  std::string name = LowerCase(DigestName(Algorithm));
  // Dropping the dash gives "sha256", "sha512", "sha1" or "md5", all names that kNames knows.
  std::erase(name, '-');
  return name + ":" + Hex;
}

bool TChecksum::Matches(std::string_view hex) const {
  return LowerCase(hex) == Hex;
}

TChecksumParse ParseChecksum(std::string_view text) {
  text = TrimBlanks(text);
  if (text.empty()) return Refused(TChecksumError::Empty);
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return Refused(TChecksumError::UnknownAlgorithm);
  const std::optional<TDigestAlgorithm> algorithm = AlgorithmNamed(text.substr(0, colon));
  if (!algorithm) return Refused(TChecksumError::UnknownAlgorithm);
  return FromHex(*algorithm, TrimBlanks(text.substr(colon + 1)));
}

TChecksumParse ParseChecksumInput(std::string_view text) {
  text = TrimBlanks(text);
  if (text.empty()) return Refused(TChecksumError::Empty);
  const std::size_t colon = text.find(':');
  // The known-name test comes first, so a sums line whose file name holds a colon, like "<hex>
  // c:x", is not refused as an unknown algorithm.
  if (colon != std::string_view::npos && KnownName(text.substr(0, colon)))
    return ParseChecksum(text);
  // A sums file's line: the digits, one blank, then a blank (text mode) or "*" (binary
  // mode) and the name; the name is not checked, as the user may have renamed the download.
  const std::size_t blank = text.find_first_of(" \t");
  if (blank != std::string_view::npos) {
    const std::string_view rest = text.substr(blank + 1);
    // Only one space followed by a space or "*" makes a sums line; "abc def", or a tab after the
    // digits, is refused as NotHex.
    const bool sumsLine = text[blank] == ' ' && !rest.empty() && (rest[0] == ' ' || rest[0] == '*');
    if (!sumsLine) return Refused(TChecksumError::NotHex);
    return FromHex(std::nullopt, text.substr(0, blank));
  }
  // Text with a colon, no blank and no known name before the colon, such as "crc32:1a2b", is
  // refused as UnknownAlgorithm rather than NotHex.
  if (colon != std::string_view::npos) return Refused(TChecksumError::UnknownAlgorithm);
  return FromHex(std::nullopt, text);
}

std::string ChecksumErrorText(TChecksumError error, std::string_view value) {
  switch (error) {
    case TChecksumError::None:
      return {};
    case TChecksumError::Empty:
      return Text(lsDownloadMessages, 20131);
    case TChecksumError::UnknownAlgorithm:
      return FillPlaceholders(Text(lsDownloadMessages, 20132), value);
    case TChecksumError::NotHex:
      return FillPlaceholders(Text(lsDownloadMessages, 20133), value);
    case TChecksumError::WrongLength:
      return FillPlaceholders(Text(lsDownloadMessages, 20134), value);
  }
  return {};
}
