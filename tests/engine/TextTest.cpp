#include "base/Text.h"

#include <gtest/gtest.h>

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

}  // namespace
