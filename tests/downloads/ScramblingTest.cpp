/*
 * Checks the two scramblers. The password tests check kPasswordAlphabet, the TRanmar generator,
 * and that ScramblePassword keeps the length, gives only printable output and restarts its stream
 * on every call. Characters among the first 93 of the alphabet round-trip through
 * UnscramblePassword, while all other characters come back as the first one. The file tests write
 * and read whole files with a seed-driven key. SiteFileSeed derives that seed from the number in a
 * .SPL file name, so a renamed file no longer reads back.
 */
#include "base/Scrambling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>

#include "base/Rounding.h"
#include "fakes/TestPaths.h"

namespace fs = std::filesystem;

namespace {

// Scrambles and unscrambles in one step; the result equals the input only when every character
// survives the round trip.
std::string RoundTrip(std::string_view text) {
  return UnscramblePassword(ScramblePassword(text));
}

// ---------------------------------------------------------------------------------------
// Password scrambler.

TEST(PasswordScrambler, AlphabetHoldsEachPrintableCharacterOnce) {
  // Sorting the alphabet and comparing it with 0x21..0x7E proves that it holds each of those 94
  // characters exactly once, in whatever order it keeps them.
  std::string sorted(kPasswordAlphabet);
  std::sort(sorted.begin(), sorted.end());
  std::string expected;
  for (char c = 0x21; c <= 0x7E; ++c)
    expected += c;
  EXPECT_EQ(sorted, expected);
}

TEST(PasswordScrambler, GeneratorGivesThePublishedTestValues) {
  // The published check of the universal generator: seeds 1802 and 9373, 20000 values
  // thrown away, then these six, times 2^24.
  TRanmar generator(1802, 9373);
  // Discarding 20000 values checks the generator's state after many steps, not only its first
  // outputs.
  for (int i = 0; i < 20000; ++i)
    generator.Uniform();
  for (const double expected :
       {6533892.0, 14220222.0, 7275067.0, 6172232.0, 8354498.0, 10633180.0}) {
    // The expected values are whole numbers, so this exact comparison of doubles holds only if
    // each output is an exact multiple of 2^-24.
    EXPECT_EQ(generator.Uniform() * 16777216.0, expected);
  }
}

TEST(PasswordScrambler, EveryAlphabetCharacterButTheLastRoundTrips) {
  // Only the first 93 of the 94 characters are used, since the last one is a character the
  // scrambler never outputs.
  const std::string_view usable = kPasswordAlphabet.substr(0, 93);
  // Each character alone, and all of them at every stream position of the first 186.
  for (const char c : usable)
    EXPECT_EQ(RoundTrip(std::string(1, c)), std::string(1, c)) << c;
  const std::string forward(usable);
  const std::string backward(usable.rbegin(), usable.rend());
  EXPECT_EQ(RoundTrip(forward + backward), forward + backward);
}

TEST(PasswordScrambler, CharactersOutsideTheAlphabetComeBackAsItsFirst) {
  const char first = kPasswordAlphabet.front();
  const char last = kPasswordAlphabet.back();
  // Every case keeps its length, and a space, the alphabet's last character, non-ASCII bytes, NUL
  // and DEL each come back as the alphabet's first character.
  const struct {
    std::string In;
    std::string Out;
  } cases[] = {
      {"", ""},
      {"pass word", std::string("pass") + first + "word"},
      {std::string("a") + last + "b", std::string("a") + first + "b"},
      {"\xD0\xBF\xD1\x8C", std::string(4, first)},  // a Cyrillic "п" and "ь": two bytes each
      {std::string("x\0y\x7Fz", 5), std::string("x") + first + "y" + first + "z"},
  };
  for (const auto& c : cases) {
    // One output character is produced per input byte, so a two-byte character becomes two
    // scrambled characters.
    EXPECT_EQ(ScramblePassword(c.In).size(), c.In.size());
    EXPECT_EQ(RoundTrip(c.In), c.Out) << c.In;
  }
}

TEST(PasswordScrambler, OutputIsPrintableAndNeverTheLastCharacter) {
  std::string text;
  // 1500 bytes cycle through all 256 byte values almost six times, so each byte value is scrambled
  // at several stream positions.
  for (int i = 0; i < 1500; ++i)
    text += static_cast<char>(i % 256);
  const std::string scrambled = ScramblePassword(text);
  ASSERT_EQ(scrambled.size(), text.size());
  for (const char c : scrambled) {
    EXPECT_TRUE(c >= 0x21 && c <= 0x7E) << static_cast<int>(c);
    EXPECT_NE(c, kPasswordAlphabet.back());
  }
  EXPECT_NE(ScramblePassword("secret"), "secret");
}

TEST(PasswordScrambler, EachCallStartsTheStreamAfresh) {
  // Calls on other texts in between must not move the stream, so no stream state carries over from
  // one call to the next.
  const std::string first = ScramblePassword("user name");
  ScramblePassword("something longer in between");
  UnscramblePassword("and another");
  EXPECT_EQ(ScramblePassword("user name"), first);
}

TEST(PasswordScrambler, TextsLongerThanThePrecomputedValuesContinueTheStream) {
  std::string text;
  // i * 7 % 93 walks all 93 usable characters in a shuffled order, since 7 and 93 share no factor,
  // and 1200 characters run well past 500.
  for (int i = 0; i < 1200; ++i)
    text += kPasswordAlphabet[static_cast<std::size_t>(i * 7 % 93)];
  const std::string scrambled = ScramblePassword(text);
  EXPECT_EQ(UnscramblePassword(scrambled), text);
  // The first 500 characters are scrambled as a short text would be ...
  EXPECT_EQ(scrambled.substr(0, 500), ScramblePassword(text.substr(0, 500)));
  // ... and the stream goes on rather than starting over at 500.
  const std::string same(1000, 'a');
  const std::string scrambledSame = ScramblePassword(same);
  // With a constant input, a stream that started over at 500 would make the two 500-character
  // halves equal.
  EXPECT_NE(scrambledSame.substr(500), scrambledSame.substr(0, 500));
}

// ---------------------------------------------------------------------------------------
// File scrambler.

TEST(FileScrambler, ReadsBackWithTheSameSeedOnly) {
  TTempFolder folder;
  const std::string path = folder / "12345.SPL";
  std::string text = "<?xml version=\"1.0\" ?>\r\n<SitePasswordList\r\n   NextID=\"3\">\r\n";
  // Every byte value from 0 to 255, NUL included, is appended, so the file routines must handle
  // arbitrary bytes and not stop at a zero.
  for (int b = 0; b < 256; ++b)
    text += static_cast<char>(b);
  const std::uint32_t seed = SiteFileSeed(path);

  ASSERT_TRUE(WriteScrambledFile(path, text, seed));
  const std::string stored = ReadFileBytes(path);
  // The stored size equals the text size, so scrambling adds no header or padding to the file.
  EXPECT_EQ(stored.size(), text.size());
  EXPECT_EQ(stored.find("SitePasswordList"), std::string::npos);
  EXPECT_EQ(ReadScrambledFile(path, seed), text);

  // A wrong seed still reads a file of the right size without error; it just gives text in which
  // the plain markup does not appear.
  const auto wrong = ReadScrambledFile(path, seed + 1);
  ASSERT_TRUE(wrong.has_value());
  EXPECT_EQ(wrong->size(), text.size());
  EXPECT_EQ(wrong->find("SitePasswordList"), std::string::npos);
}

TEST(FileScrambler, KeyBytesFollowTheGenerator) {
  // Seed 0: states 1, 134775814, ...; the key byte is the high half of state * 255.
  TTempFolder folder;
  const std::string path = folder / "zero";
  ASSERT_TRUE(WriteScrambledFile(path, std::string(4, '\0'), 0));
  EXPECT_EQ(ReadFileBytes(path), std::string("\x00\x08\xDB\x33", 4));
}

TEST(FileScrambler, ReplacesTheFileWholeAndKeepsItPrivate) {
  TTempFolder folder;
  const std::string path = folder / "sites.SPL";
  // Writing 5000 bytes and then 5 checks that the second write replaces the file and does not
  // leave the old tail behind.
  ASSERT_TRUE(WriteScrambledFile(path, std::string(5000, 'x'), 7));
  ASSERT_TRUE(WriteScrambledFile(path, "short", 7));
  EXPECT_EQ(ReadScrambledFile(path, 7), "short");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Only the file: no temporary stays beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}

TEST(FileScrambler, MissingUnreadableAndUnwritableFiles) {
  TTempFolder folder;
  // A missing file reads as an empty string, while a path that cannot be read, such as a
  // directory, gives no value at all.
  EXPECT_EQ(ReadScrambledFile(folder / "missing.SPL", 1), std::string());
  fs::create_directory(folder / "dir.SPL");
  EXPECT_FALSE(ReadScrambledFile(folder / "dir.SPL", 1).has_value());
  EXPECT_FALSE(WriteScrambledFile(folder / "no/such/folder.SPL", "text", 1));
  // Writing onto a directory fails and leaves the directory where it was.
  EXPECT_FALSE(WriteScrambledFile(folder / "dir.SPL", "text", 1));
  EXPECT_TRUE(fs::is_directory(folder / "dir.SPL"));
}

TEST(FileScrambler, SeedFollowsTheNumberInTheFileName) {
  // Rebuilds the expected seed: the number times kSiteFileSeedFraction, passed through R, taken
  // modulo kSiteFileSeedModulus.
  const auto derived = [](std::int64_t n) {
    return static_cast<std::uint32_t>(R(static_cast<double>(n) * kSiteFileSeedFraction) %
                                      kSiteFileSeedModulus);
  };
  // A leading folder and spaces around the number are accepted, while a lowercase extension, a
  // name without a number, an empty name and numbers too large to read or scale all give
  // kSiteFileSeedFallback.
  const struct {
    const char* Name;
    std::uint32_t Seed;
  } cases[] = {
      {"12345.SPL", derived(12345)},
      {"/home/u/.local/share/Tarvex/12345.SPL", derived(12345)},
      {" 10000 .SPL", derived(10000)},
      {"10009999.SPL", derived(10009999)},
      {"10001.SPL.SPL", kSiteFileSeedFallback},  // only the first ".SPL" goes
      {"12345.spl", kSiteFileSeedFallback},
      {"sites.SPL", kSiteFileSeedFallback},
      {".SPL", kSiteFileSeedFallback},
      {"", kSiteFileSeedFallback},
      {"99999999999999999999999.SPL", kSiteFileSeedFallback},
      {"9000000000000000000.SPL", kSiteFileSeedFallback},  // too large to scale
  };
  for (const auto& c : cases)
    EXPECT_EQ(SiteFileSeed(c.Name), c.Seed) << c.Name;
  // Renaming a file changes its seed.
  EXPECT_NE(SiteFileSeed("10000.SPL"), SiteFileSeed("10001.SPL"));
}

}  // namespace
