#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Scramblers. Obfuscation only: they keep logins out of plain sight in stored files and
// take no secret, so anybody with the program can undo them.
//
// The values below DEFINE STORED FORMATS: the download list file and the settings hold
// logins scrambled with the alphabet, the seed and A/B; the site file's scrambling key
// follows from its name through the seed derivation. Changing any of them makes every
// stored password and site file written before unreadable. Never change them.

// The 94 printable ASCII characters 0x21..0x7E, each once, in the program's own order.
inline constexpr std::string_view kPasswordAlphabet =
    R"tvx(wX(7%-Yv5^,Ab)M_gRSf`hF&{3Id@Dt=ZrQi|6"]q<*C./92[1EyjpWkcalxz}H\;TVeo?!J:$s8+~uNU'0mG>#KPO4BLn)tvx";
// Seed of the password stream, the same for every use.
inline constexpr std::int32_t kPasswordSeed = 19731129;
// A and B of the RANMAR seed split: kl = (A * ij + B) mod 30081.
inline constexpr std::int32_t kRanmarSeedFactorA = 37;
inline constexpr std::int32_t kRanmarSeedOffsetB = 1579;
// Site file seed: the number in the file name times the fraction, rounded, modulo the
// modulus; the fallback serves names that are no number.
inline constexpr double kSiteFileSeedFraction = 2718.281828459045;
inline constexpr std::int64_t kSiteFileSeedModulus = 2147483629;
inline constexpr std::uint32_t kSiteFileSeedFallback = 0x5456584Bu;

// Marsaglia and Zaman's universal generator (RANMAR), seeded with ij in 0..31328 and kl in
// 0..30081; the password stream draws from it.
class TRanmar {
 public:
  TRanmar(std::int32_t ij, std::int32_t kl);
  // The next value in [0, 1), a multiple of 2^-24.
  double Uniform();

 private:
  double u_[98] = {};  // 1-based, as the published generator counts
  int i97_ = 97;
  int j97_ = 33;
  double c_ = 0.0;
  double cd_ = 0.0;
  double cm_ = 0.0;
};

// Same length as the input, printable ASCII. Characters outside the alphabet (the blank,
// every byte of a non-ASCII letter) and the alphabet's last character come back as its
// first character after a round trip. Texts longer than the 500 precomputed values go on
// with the same generator, so any length round-trips.
std::string ScramblePassword(std::string_view text);
std::string UnscramblePassword(std::string_view text);

// The whole text XOR a key stream drawn from a linear congruential generator seeded with
// `seed`. The file is replaced as a whole (WriteFileAtomically) and readable by its owner
// only, as it holds logins. False when it could not be written.
// error, when given, gets the errno of the step that failed.
bool WriteScrambledFile(const std::string& path, std::string_view text, std::uint32_t seed,
                        int* error = nullptr);
// "" when the file does not exist; nothing when it exists but cannot be read.
std::optional<std::string> ReadScrambledFile(const std::string& path, std::uint32_t seed);

// The scrambling seed of a site file, derived from its name ("<number>.SPL"); renaming the
// file therefore makes it unreadable.
std::uint32_t SiteFileSeed(std::string_view siteFileName);
