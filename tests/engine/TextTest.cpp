#include "base/Text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

struct TTrimCase {
  std::string Input;
  std::string Trimmed;  // blanks and control characters, DEL included, cut
  std::string Blanks;   // bytes up to the blank cut, DEL kept
};

TEST(TextTest, TrimCutsBlanksAndControlsButOnlyTrimCutsDel) {
  const TTrimCase cases[] = {
      {"", "", ""},
      {" \t\r\n", "", ""},
      {"  a b  ", "a b", "a b"},
      {std::string("\0x\0", 3), "x", "x"},
      {"\x7F"
       "x"
       "\x7F",
       "x",
       "\x7F"
       "x"
       "\x7F"},
      {"\x80"
       "x ",
       "\x80"
       "x",
       "\x80"
       "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Trim(c.Input), c.Trimmed) << c.Input;
    EXPECT_EQ(TrimBlanks(c.Input), c.Blanks) << c.Input;
  }
}

TEST(TextTest, LowerCaseChangesAsciiLettersOnly) {
  EXPECT_EQ(LowerCase("Content-LENGTH: 12 @[`{"), "content-length: 12 @[`{");
  EXPECT_EQ(LowerCase("\xC3\x84"), "\xC3\x84");
  EXPECT_EQ(LowerAscii('Z'), 'z');
  EXPECT_EQ(LowerAscii('z'), 'z');
}

using TCut = TIntegerForm::TCut;

struct TIntegerCase {
  std::string Input;
  TIntegerForm Form;
  std::optional<std::int32_t> Int32;
  std::optional<std::int64_t> Int64;
};

// The forms differ where their callers' files and replies always did: what is cut around
// the number, a plus sign, a minus sign.
TEST(TextTest, ParseIntegerTakesOnlyWhatItsFormAllows) {
  constexpr TIntegerForm kPlain{};
  constexpr TIntegerForm kDigits{.Minus = false};
  constexpr TIntegerForm kSigned{.Plus = true};
  constexpr TIntegerForm kBlanks{.Cut = TCut::Blanks};
  constexpr TIntegerForm kControls{.Cut = TCut::BlanksAndControls};
  constexpr TIntegerForm kControlsSigned{.Cut = TCut::BlanksAndControls, .Plus = true};
  const TIntegerCase cases[] = {
      {"42", kPlain, 42, 42},
      {"007", kPlain, 7, 7},
      {"-42", kPlain, -42, -42},
      {"-42", kDigits, std::nullopt, std::nullopt},
      {"-0", kDigits, std::nullopt, std::nullopt},
      {"", kPlain, std::nullopt, std::nullopt},
      {"-", kPlain, std::nullopt, std::nullopt},
      {"42x", kPlain, std::nullopt, std::nullopt},
      {"0x10", kPlain, std::nullopt, std::nullopt},
      {"+42", kPlain, std::nullopt, std::nullopt},
      {"+42", kSigned, 42, 42},
      {"+-42", kSigned, -42, -42},
      {"++42", kSigned, std::nullopt, std::nullopt},
      {"+", kSigned, std::nullopt, std::nullopt},
      {" 42", kPlain, std::nullopt, std::nullopt},
      {" 42", kSigned, std::nullopt, std::nullopt},
      {"\t42\r\n", kBlanks, 42, 42},
      {"4 2", kBlanks, std::nullopt, std::nullopt},
      {" ", kBlanks, std::nullopt, std::nullopt},
      {"\x7F"
       "42",
       kBlanks, std::nullopt, std::nullopt},
      {"\x7F"
       "42",
       kControls, 42, 42},
      {" +42 ", kControls, std::nullopt, std::nullopt},
      {" +42 ", kControlsSigned, 42, 42},
      {"+ 42", kControlsSigned, std::nullopt, std::nullopt},
      {"2147483647", kPlain, 2147483647, 2147483647},
      {"2147483648", kPlain, std::nullopt, 2147483648LL},
      {"-2147483648", kPlain, INT32_MIN, -2147483648LL},
      {"-2147483649", kPlain, std::nullopt, -2147483649LL},
      {"9223372036854775807", kPlain, std::nullopt, INT64_MAX},
      {"9223372036854775808", kPlain, std::nullopt, std::nullopt},
      {"99999999999999999999", kDigits, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseInt32(c.Input, c.Form), c.Int32) << c.Input;
    EXPECT_EQ(ParseInt64(c.Input, c.Form), c.Int64) << c.Input;
  }
}

}  // namespace
