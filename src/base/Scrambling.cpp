/*
 * Holds the reversible scramblers for stored logins and the helpers for scrambled files. A
 * password maps each character's alphabet position through a shift drawn from a fixed-seed RANMAR
 * stream, so scrambling and unscrambling replay the same shifts from the start of the text. Files
 * are XORed with a 32-bit linear congruential key stream, whose seed SiteFileSeed derives from the
 * file name for site files; the same XOR both writes and reads. The file helpers catch exceptions
 * and turn them into failure results.
 */
#include "base/Scrambling.h"

#include <cerrno>
#include <cmath>
#include <exception>
#include <optional>
#include <vector>

#include "base/AtomicFile.h"
#include "base/Rounding.h"
#include "base/Text.h"
#include "base/WholeFile.h"

static_assert(kPasswordAlphabet.size() == 94, "the alphabet holds 0x21..0x7E once each");
static_assert(kPasswordSeed >= 0, "the seed split expects a non-negative seed");

namespace {

// ---------------------------------------------------------------------------------------
// Password stream: the generator's first 500 values, precomputed, and a cursor.

constexpr std::size_t kPrecomputedValues = 500;
constexpr int kPasswordModulus = 93;  // not 94: the alphabet's last character never appears

class TPasswordStream {
 public:
  // Each stream starts fresh, so every scramble or unscramble sees the same sequence. With the
  // shared seed, SeedIJ gives 19731129 % 31328 = 25817 and SeedKL gives (37·25817 + 1579) % 30081
  // = 24297.
  explicit TPasswordStream(std::int32_t seed) : generator_(SeedIJ(seed), SeedKL(seed)) {
    values_.reserve(kPrecomputedValues);
    for (std::size_t n = 0; n < kPrecomputedValues; ++n)
      values_.push_back(Draw());
  }

  // The integer part of the next value, modulo n. Past the precomputed values the stream
  // goes on with the same generator, so that longer texts still round-trip.
  int Next(int n) {
    // Past 500 values the cache grows one value at a time, keeping one unbroken sequence for any
    // text length.
    if (cursor_ == values_.size()) values_.push_back(Draw());
    // Values lie in [0, 2^24), so the cast keeps the integer part and value % n falls in 0..n-1.
    const auto value = static_cast<std::int64_t>(values_[cursor_++]);
    return static_cast<int>(value % n);
  }

 private:
  static std::int32_t SeedIJ(std::int32_t seed) { return seed % 31328; }
  static std::int32_t SeedKL(std::int32_t seed) {
    return (kRanmarSeedFactorA * SeedIJ(seed) + kRanmarSeedOffsetB) % 30081;
  }
  double Draw() { return generator_.Uniform() * 16777216.0; }

  TRanmar generator_;
  std::vector<double> values_;
  std::size_t cursor_ = 0;
};

int AlphabetPosition(char c) {
  const std::size_t position = kPasswordAlphabet.find(c);
  // Characters not in the alphabet map to position 0, the alphabet's first character.
  return position == std::string_view::npos ? 0 : static_cast<int>(position);
}

// ---------------------------------------------------------------------------------------
// File scrambler key stream: a 32-bit linear congruential generator.

class TKeyStream {
 public:
  explicit TKeyStream(std::uint32_t seed) : state_(seed) {}

  // 0 .. n-1: the high 32 bits of state * n after advancing the state.
  std::uint32_t Random(std::uint32_t n) {
    state_ = state_ * 134775813u + 1u;
    // The high 32 bits of state·n fall in 0..n-1; with n = 255 each XOR byte is 0..254.
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(state_) * n) >> 32);
  }

 private:
  std::uint32_t state_;
};

// XOR is its own inverse, so the same seed both scrambles and unscrambles.
std::string XorWithKeyStream(std::string_view data, std::uint32_t seed) {
  TKeyStream key(seed);
  std::string result(data);
  for (char& c : result)
    c = static_cast<char>(static_cast<unsigned char>(c) ^ key.Random(255));
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Scramblers.

TRanmar::TRanmar(std::int32_t ij, std::int32_t kl) {
  // The seeds give i and j in 2..178, k in 1..178 and l in 0..168; each of the 97 table entries
  // then collects 24 bits from this sequence, making it a multiple of 2^-24.
  std::int32_t i = (ij / 177) % 177 + 2;
  std::int32_t j = ij % 177 + 2;
  std::int32_t k = (kl / 169) % 178 + 1;
  std::int32_t l = kl % 169;
  for (int index = 1; index <= 97; ++index) {
    double s = 0.0;
    double t = 0.5;
    for (int bit = 0; bit < 24; ++bit) {
      const std::int32_t m = ((i * j) % 179 * k) % 179;
      i = j;
      j = k;
      k = m;
      l = (53 * l + 1) % 169;
      if ((l * m) % 64 >= 32) s += t;
      t /= 2.0;
    }
    u_[index] = s;
  }
  // The carry sequence starts at c and steps down by cd, wrapping by cm, all in units of 2^-24.
  c_ = 362436.0 / 16777216.0;
  cd_ = 7654321.0 / 16777216.0;
  cm_ = 16777213.0 / 16777216.0;
  i97_ = 97;
  j97_ = 33;
}

double TRanmar::Uniform() {
  // Takes the lagged difference of two table entries, wraps it into [0,1) and stores it back; both
  // lags count down from 97 to 1 and then wrap to 97.
  double uni = u_[i97_] - u_[j97_];
  if (uni < 0.0) uni += 1.0;
  u_[i97_] = uni;
  if (--i97_ == 0) i97_ = 97;
  if (--j97_ == 0) j97_ = 97;
  c_ -= cd_;
  if (c_ < 0.0) c_ += cm_;
  // Subtracts the carry sequence and wraps again, keeping the result in [0,1).
  uni -= c_;
  if (uni < 0.0) uni += 1.0;
  return uni;
}

std::string ScramblePassword(std::string_view text) {
  TPasswordStream stream(kPasswordSeed);
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    const int p = AlphabetPosition(c);
    const int r = stream.Next(kPasswordModulus);
    // E.g. position 10 with shift 90 gives (10+90) % 93 = 7; the alphabet's last character, at
    // position 93, comes out as the shift itself.
    result += kPasswordAlphabet[static_cast<std::size_t>((p + r) % kPasswordModulus)];
  }
  return result;
}

std::string UnscramblePassword(std::string_view text) {
  TPasswordStream stream(kPasswordSeed);
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    const int p = AlphabetPosition(c);
    const int r = stream.Next(kPasswordModulus);
    // Undoes the shift: 7 − 90 = −83, plus 93, gives 10 again; an input from position 93 comes
    // back as 0.
    int d = p - r;
    if (d < 0) d += kPasswordModulus;
    result += kPasswordAlphabet[static_cast<std::size_t>(d % kPasswordModulus)];
  }
  return result;
}

bool WriteScrambledFile(const std::string& path, std::string_view text, std::uint32_t seed,
                        int* error) {
  try {
    return WriteFileAtomically(path, XorWithKeyStream(text, seed), TFileMode::OwnerOnly, error);
  } catch (const std::exception&) {
    // Any exception, such as a failed allocation of the XORed copy, is reported as ENOMEM.
    if (error != nullptr) *error = ENOMEM;
    return false;
  }
}

std::optional<std::string> ReadScrambledFile(const std::string& path, std::uint32_t seed) {
  try {
    std::string data;
    switch (ReadWholeFile(path, data)) {
      case TReadStatus::Missing:
        // A missing file reads as empty text, unlike an unreadable one, which gives nullopt.
        return std::string();
      case TReadStatus::Failed:
        return std::nullopt;
      case TReadStatus::Read:
        break;
    }
    return XorWithKeyStream(data, seed);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::uint32_t SiteFileSeed(std::string_view siteFileName) {
  // With no '/', rfind yields npos and npos + 1 wraps to 0, so the whole name is kept.
  std::string_view name = siteFileName.substr(siteFileName.rfind('/') + 1);
  std::string number(name);
  if (const std::size_t extension = number.find(".SPL"); extension != std::string::npos) {
    // Only the first ".SPL" is removed, matched with its case.
    number.erase(extension, 4);
  }
  const std::size_t first = number.find_first_not_of(' ');
  const std::size_t last = number.find_last_not_of(' ');
  // An empty or all-blank name holds no number and takes the fallback.
  if (first == std::string::npos) return kSiteFileSeedFallback;
  const std::string_view digits = std::string_view(number).substr(first, last - first + 1);

  const std::optional<std::int64_t> n = ParseInt64(digits);
  if (!n) return kSiteFileSeedFallback;
  // E.g. "12.SPL": 12 × 2718.2818… = 32619.38, R gives 32619, and the modulus leaves it unchanged.
  const double scaled = static_cast<double>(*n) * kSiteFileSeedFraction;
  // Names too long to scale exactly are treated like names that are no number.
  if (!(std::fabs(scaled) < 4.0e18)) return kSiteFileSeedFallback;
  // The bound checked above keeps R's conversion to a 64-bit integer in range.
  return static_cast<std::uint32_t>(R(scaled) % kSiteFileSeedModulus);
}
