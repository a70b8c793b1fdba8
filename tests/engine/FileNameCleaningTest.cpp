#include "base/FileNameCleaning.h"

#include <gtest/gtest.h>

#include <string>

#include "base/CodePage.h"

namespace {

struct TCleaningCase {
  const char* Name;
  std::string Given;
  std::string Host;
  std::string Expected;
};

TEST(FileNameCleaning, ServerNamesBecomeHarmlessFileNames) {
  const TCleaningCase cases[] = {
      {"plain", "tool.tgz", "h", "tool.tgz"},
      {"leading dot", ".bash_profile", "h", "_.bash_profile"},
      {"dot", ".", "h", "_."},
      {"dot dot", "..", "h", "_.."},
      {"separators", "../../etc/passwd", "h", "_.._.._etc_passwd"},
      {"backslash", "..\\win.ini", "h", "_.._win.ini"},
      {"markup", "a<b>.txt", "h", "a_b_.txt"},
      {"ampersand kept", "Tom & Jerry.mp4", "h", "Tom & Jerry.mp4"},
      {"newline", "a\nb.txt", "h", "a_b.txt"},
      {"escape sequence", "\x1b]0;x\x07.txt", "h", "_]0;x_.txt"},
      {"delete", "a\x7f.txt", "h", "a_.txt"},
      {"C1 control",
       "a\xc2\x9b"
       "31m.txt",
       "h", "a_31m.txt"},
      {"NUL", std::string("a\0b", 3), "h", "a_b"},
      {"right-to-left override", "x\xe2\x80\xaegpj.exe", "h", "x_gpj.exe"},
      {"blanks around", "  a.txt \t", "h", "a.txt"},
      {"valid UTF-8 kept", "\xd0\xbf\xd1\x80\xd0\xb8.zip", "h", "\xd0\xbf\xd1\x80\xd0\xb8.zip"},
      {"Latin-1 byte", "caf\xe9.zip", "h", "caf\xc3\xa9.zip"},
      {"Windows-1252 byte", "\x80.zip", "h", "\xe2\x82\xac.zip"},
      {"byte 1252 leaves undefined", "a\x81.zip", "h", "a_.zip"},
      {"cut sequence", "a\xe2\x82.zip", "h", "a\xc3\xa2\xe2\x80\x9a.zip"},
      {"empty", "", "example.com", "download-from-example.com"},
      {"only blanks", "  ", "example.com", "download-from-example.com"},
      {"no host", "", "", "download"},
      {"IPv6 host", "", "[::1]", "download-from-[::1]"},
  };
  for (const TCleaningCase& c : cases) {
    const std::string cleaned = CleanServerFileName(c.Given, c.Host);
    EXPECT_EQ(cleaned, c.Expected) << c.Name;
    EXPECT_TRUE(IsValidUtf8(cleaned)) << c.Name;
    // Cleaning what was cleaned changes nothing: a name read back from the list stays.
    EXPECT_EQ(CleanServerFileName(cleaned, "other"), cleaned) << c.Name;
  }
}

TEST(FileNameCleaning, LongNamesAreCutOnCharacterBoundariesKeepingTheExtension) {
  const std::string ascii = std::string(300, 'a') + ".tar.gz";
  const std::string cut = CleanServerFileName(ascii, "h");
  EXPECT_EQ(cut.size(), kMaxFileNameBytes);
  EXPECT_EQ(cut, std::string(kMaxFileNameBytes - 3, 'a') + ".gz");

  // Two-byte characters: the cut may not split one.
  std::string cyrillic;
  for (int i = 0; i < 150; ++i)
    cyrillic += "\xd0\xb6";
  const std::string cutCyrillic = CleanServerFileName(cyrillic + ".pdf", "h");
  EXPECT_LE(cutCyrillic.size(), kMaxFileNameBytes);
  EXPECT_TRUE(IsValidUtf8(cutCyrillic));
  EXPECT_TRUE(cutCyrillic.ends_with("\xd0\xb6.pdf"));

  // An "extension" longer than an extension is not kept whole.
  const std::string longTail = "a." + std::string(300, 'b');
  EXPECT_EQ(CleanServerFileName(longTail, "h"), longTail.substr(0, kMaxFileNameBytes));

  // Invalid bytes grow when repaired; the limit holds for the result.
  const std::string latin(200, '\xe9');
  const std::string repaired = CleanServerFileName(latin, "h");
  EXPECT_LE(repaired.size(), kMaxFileNameBytes);
  EXPECT_TRUE(IsValidUtf8(repaired));

  // A long host does not make the fallback long.
  EXPECT_LE(CleanServerFileName("", std::string(300, 'h')).size(), kMaxFileNameBytes);
}

TEST(FileNameCleaning, UserNamesKeepAllButWhatTheFileSystemRefuses) {
  const std::pair<std::string, std::string> cases[] = {
      {".profile", ".profile"},        {"<mine>", "<mine>"}, {"a/b", "a_b"},
      {std::string("a\0b", 3), "a_b"}, {".", "_"},           {"..", "__"},
  };
  for (const auto& [given, expected] : cases)
    EXPECT_EQ(SafeFileName(given), expected) << given;
}

TEST(FileNameCleaning, TheOlderRuleIsKeptForFindingItsPartialFiles) {
  EXPECT_EQ(LegacyServerFileName("caf\xe9.zip"), "caf\xe9.zip");
  EXPECT_EQ(LegacyServerFileName("../<x>"), "..__x_");
  EXPECT_EQ(LegacyServerFileName(".."), "__");
}

TEST(FileNameCleaning, PrintableTextCarriesNoTerminalControl) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\x1b[2J\x1b]0;owned\x07", "?[2J?]0;owned?"},
      {"a\r\nb", "a??b"},
      {"\xc2\x9b"
       "6n",
       "?6n"},
      {"\xd0\xbf", "\xd0\xbf"},
      {"\xe9", "\xc3\xa9"},
  };
  for (const auto& [given, expected] : cases)
    EXPECT_EQ(PrintableText(given), expected);
}

TEST(FileNameCleaning, RepairIsStableAndLeavesValidTextAlone) {
  const std::string inputs[] = {
      "",         "abc",      "\xf0\x9f\x98\x80", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80",
      "\xff\xfe", "a\xe2\x82"};
  for (const std::string& input : inputs) {
    const std::string once = RepairUtf8(input);
    EXPECT_TRUE(IsValidUtf8(once));
    EXPECT_EQ(RepairUtf8(once), once);
    if (IsValidUtf8(input)) {
      EXPECT_EQ(once, input);
    }
  }
}

}  // namespace
