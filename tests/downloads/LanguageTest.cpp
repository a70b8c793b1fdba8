/*
 * Tests the language-file reader and its code-page helpers. CleanLanguageLines trims lines and
 * strips "//" comments. TLanguage::LoadLanguage and LoadLanguageBytes split a file into its ten
 * tagged sections, decode them by the General section's CHARSET, and keep the previous texts of
 * any section the new file lacks. GetText looks a key up inside one section, and Text reads
 * whichever language SetCurrentLanguage installed. Fixtures are built in memory with Section and
 * CompleteFile and written to a TTempFolder when a path is needed. The last group loads the
 * shipped English and Russian files from the source tree and checks their keys, placeholders and
 * encoding.
 */
#include "base/Language.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/CodePage.h"
#include "fakes/TestPaths.h"

namespace {

// One sample key per section, so that a fixture can tell which file a section came from.
constexpr std::array<std::string_view, kLanguageSectionCount> kSampleKeys = {
    "CHARSET", "11010", "12011", "13011", "14051", "15000", "16000", "20010", "30000", "17010",
};

// Wraps a body in the opening and closing tags named by LanguageSectionName, each tag followed by
// CRLF. For example, a section named MainMenu with body "11010=a\r\n" gives
// "<MainMenu>\r\n11010=a\r\n</MainMenu>\r\n".
std::string Section(int index, std::string_view body) {
  const std::string name(LanguageSectionName(index));
  return "<" + name + ">\r\n" + std::string(body) + "</" + name + ">\r\n";
}

// A file with all ten sections whose sample texts are Tag (General holds Charset instead).
std::string CompleteFile(std::string_view tag, std::string_view charset = "1", int leaveOut = -1) {
  // A comment line before the first tag, which the reader has to pass over.
  std::string file = "// fixture\r\n";
  for (int i = 0; i < kLanguageSectionCount; ++i) {
    // The default leaveOut of -1 matches no index, so every section is written. Passing a section
    // index leaves that one out, which makes a load report false.
    if (i == leaveOut) continue;
    // General gets CHARSET=charset instead of the tag, since its sample key is "CHARSET". The
    // default "1" equals the value a file without CHARSET gets.
    const std::string value = i == lsGeneral ? std::string(charset) : std::string(tag);
    file += Section(i, std::string(kSampleKeys[i]) + "=" + value + "\r\n");
  }
  return file;
}

// The bytes are written unchanged in binary mode. The stream is a temporary, so it is closed and
// flushed before the returned path is used.
std::string WriteFile(const TTempFolder& folder, const std::string& name, std::string_view bytes) {
  const std::string path = folder / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Reads the one sample key CompleteFile put into a section, so the value tells which loaded file
// that section came from.
std::string Sample(const TLanguage& language, int section) {
  return language.GetText(section, kSampleKeys[section]);
}

// The numbers of a section's lines ("11010=..." gives "11010").
std::set<std::string> KeysOf(const TLanguage& language, int section) {
  std::set<std::string> keys;
  // Each line is keyed by the text before its first '='. A line without '=' is taken whole,
  // because substr with npos keeps the rest.
  std::istringstream lines(language.SectionText(section));
  for (std::string line; std::getline(lines, line);)
    keys.insert(line.substr(0, line.find('=')));
  return keys;
}

// Reduces a text to which of %1 and %2 it contains, always in that order and ignoring repeats. So
// "%2 of %1" gives "%1%2", and a text with neither gives "".
std::string Placeholders(std::string_view text) {
  std::string found;
  for (const char* mark : {"%1", "%2"})
    if (text.find(mark) != std::string_view::npos) found += mark;
  return found;
}

// --- Cleaning -----------------------------------------------------------------------------

struct TCleanCase {
  // Lines handed to CleanLanguageLines, which edits the vector in place.
  std::vector<std::string> Input;
  // The lines left after cleaning. Removed lines drop out rather than staying as empty strings.
  std::vector<std::string> Expected;
};

TEST(CleanLanguageLines, TrimsAndDropsComments) {
  // Each case shows one rule. Outer whitespace and control bytes are trimmed. Blank and
  // comment-only lines vanish. A line is cut at its first "//" wherever that stands, so spaces
  // before an inline comment stay and an address keeps only "http:". Cyrillic letters survive
  // trimming.
  const std::vector<TCleanCase> cases = {
      {{"  11010=URL  "}, {"11010=URL"}},
      {{"", "   ", "\t\r"}, {}},
      {{"// comment", "   // indented comment"}, {}},
      {{"15000=Settings   // caption of the dialog"}, {"15000=Settings   "}},
      {{"a//b//c"}, {"a"}},
      {{"30011=see http://example.org"}, {"30011=see http:"}},
      {{"\x01\x1f"
        "13011=OK\t\x1f"},
       {"13011=OK"}},
      {{"first", "", "// gone", "second"}, {"first", "second"}},
      {{"12011=Имя файла  "}, {"12011=Имя файла"}},
  };
  for (const TCleanCase& c : cases) {
    // A copy, because cleaning changes the vector it is given.
    std::vector<std::string> lines = c.Input;
    CleanLanguageLines(lines);
    // Only the first input line is printed, which is enough to tell the cases apart.
    EXPECT_EQ(lines, c.Expected) << "first input line: " << (c.Input.empty() ? "" : c.Input[0]);
  }
}

// --- Loading ------------------------------------------------------------------------------

TEST(Language, NewLanguageIsEmptyWithCharsetZero) {
  // A fresh language has Charset 0, unlike the 1 that a loaded file without CHARSET gets.
  const TLanguage language;
  EXPECT_EQ(language.Charset, 0);
  EXPECT_EQ(language.GetText(lsMainMenu, 11010), "");
}

TEST(Language, LoadsAllTenSections) {
  TTempFolder folder;
  TLanguage language;
  // CHARSET 238 checks that the General value reaches Charset as a number.
  ASSERT_TRUE(language.LoadLanguage(WriteFile(folder, "A.lng", CompleteFile("A", "238"))));
  // Starts at lsMainMenu because General holds CHARSET rather than a sample text.
  for (int i = lsMainMenu; i < kLanguageSectionCount; ++i)
    EXPECT_EQ(Sample(language, i), "A") << LanguageSectionName(i);
  // The numeric overload of GetText finds the same line as its decimal string.
  EXPECT_EQ(language.GetText(lsMainMenu, 11010), language.GetText(lsMainMenu, "11010"));
  EXPECT_EQ(language.Charset, 238);
}

TEST(Language, MissingSectionKeepsPreviousTextsAndReportsFalse) {
  TTempFolder folder;
  TLanguage language;
  ASSERT_TRUE(language.LoadLanguage(WriteFile(folder, "A.lng", CompleteFile("A"))));
  // B lacks OptionsForm, so the load reports false yet still replaces the nine sections B does
  // hold.
  EXPECT_FALSE(
      language.LoadLanguage(WriteFile(folder, "B.lng", CompleteFile("B", "1", lsOptionsForm))));
  for (int i = lsMainMenu; i < kLanguageSectionCount; ++i)
    EXPECT_EQ(Sample(language, i), i == lsOptionsForm ? "A" : "B") << LanguageSectionName(i);
}

TEST(Language, UnusableFilesReportFalseAndKeepTexts) {
  TTempFolder folder;
  const std::string complete = CompleteFile("A", "204");
  // The length argument keeps the leading zero byte, which would otherwise end the literal.
  const std::string binary("\x00\xff\x01<General>\xfe\x00\r\n\x80", 12);
  // Each path fails in its own way: no file, a folder, no bytes, bytes without a usable section,
  // and key lines outside any section.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"missing", folder / "NoSuch.lng"},
      {"folder", folder.Path().string()},
      {"empty", WriteFile(folder, "Empty.lng", "")},
      {"binary", WriteFile(folder, "Binary.lng", binary)},
      {"no sections", WriteFile(folder, "Plain.lng", "11010=URL\r\n13011=OK\r\n")},
  };
  for (const auto& [what, path] : cases) {
    TLanguage language;
    // A complete file is loaded from memory first, so each case can show that its failed load
    // leaves the texts and Charset 204 as they were.
    ASSERT_TRUE(language.LoadLanguageBytes(complete));
    EXPECT_FALSE(language.LoadLanguage(path)) << what;
    for (int i = lsMainMenu; i < kLanguageSectionCount; ++i)
      EXPECT_EQ(Sample(language, i), "A") << what << " " << LanguageSectionName(i);
    EXPECT_EQ(language.Charset, 204) << what;
  }
}

TEST(Language, TruncatedFileReplacesOnlyTheSectionsItStillHolds) {
  TTempFolder folder;
  TLanguage language;
  ASSERT_TRUE(language.LoadLanguageBytes(CompleteFile("A")));
  // CompleteFile writes sections in index order, so DownloadMessages closes before the cut and is
  // replaced. OtherForms loses its closing tag and keeps A's text, as does DownloadProgressForm
  // after it.
  std::string file = CompleteFile("B");
  file.resize(file.find("</OtherForms>") + 4);  // cut inside the closing tag of OtherForms
  EXPECT_FALSE(language.LoadLanguage(WriteFile(folder, "Cut.lng", file)));
  EXPECT_EQ(Sample(language, lsDownloadMessages), "B");
  EXPECT_EQ(Sample(language, lsOtherForms), "A");
  EXPECT_EQ(Sample(language, lsDownloadProgressForm), "A");
}

TEST(Language, TrailingSpacesBeforeCommentStayInText) {
  TLanguage language;
  // The spaces before "//" survive cleaning, so they are part of the text.
  // NoTextIsCutByACommentMark keeps such marks out of the shipped text lines.
  language.LoadLanguageBytes(Section(lsOptionsForm, "15000=Settings   // caption\r\n"));
  EXPECT_EQ(language.GetText(lsOptionsForm, 15000), "Settings   ");
}

TEST(Language, CharsetIsOneWhenMissingOrNotANumber) {
  // Charset is the CHARSET value read as a decimal int after the comment is cut. An empty value, a
  // partly numeric one, one too large for an int, or a section without the key all give 1. An
  // explicit 0 is kept.
  const std::vector<std::pair<std::string, int>> cases = {
      {"CHARSET=204\r\n", 204},
      {"CHARSET=0\r\n", 0},
      {"CHARSET=204 // Cyrillic\r\n", 204},
      {"", 1},
      {"CHARSET=\r\n", 1},
      {"CHARSET=abc\r\n", 1},
      {"CHARSET=20x4\r\n", 1},
      {"CHARSET=99999999999\r\n", 1},
      {"NAME=English\r\n", 1},
  };
  for (const auto& [body, expected] : cases) {
    TLanguage language;
    // Only General is present, so the load reports false, but Charset is still taken from it.
    language.LoadLanguageBytes(Section(lsGeneral, body));
    EXPECT_EQ(language.Charset, expected) << body;
  }
}

TEST(Language, KeySearchIsPlainTextAnywhereInTheSection) {
  TLanguage language;
  language.LoadLanguageBytes(Section(lsMainMenu, "11010=URL\r\n11011=Add URL\r\n"));
  // A four-digit key matches the end of a five-digit one.
  EXPECT_EQ(language.GetText(lsMainMenu, "1010"), "URL");
  EXPECT_EQ(language.GetText(lsMainMenu, 11011), "Add URL");
  // A key the section lacks gives an empty string.
  EXPECT_EQ(language.GetText(lsMainMenu, 11012), "");
  // 11010 exists only in MainMenu, so looking in MainForm finds nothing.
  EXPECT_EQ(language.GetText(lsMainForm, 11010), "");
  // Indexes below zero or at kLanguageSectionCount give "" instead of reading outside the
  // sections.
  EXPECT_EQ(language.GetText(-1, 11010), "");
  EXPECT_EQ(language.GetText(kLanguageSectionCount, 11010), "");
}

TEST(Language, SectionTagRules) {
  struct TCase {
    std::string File;
    std::string Expected;  // text 11010 of MainMenu, "" when the section is not found
  };
  // A section counts only when a line break (CRLF, LF or CR alone) follows its opening tag and its
  // closing tag comes after that. Text may precede the opening tag, and the closing tag may end a
  // text line. A closing tag that comes before the opening one, a missing closing tag, or a longer
  // tag name leaves the section unfound.
  const std::vector<TCase> cases = {
      {"<MainMenu>\r\n11010=a\r\n</MainMenu>\r\n", "a"},
      {"x <MainMenu>\n11010=lf\n</MainMenu>\n", "lf"},
      {"<MainMenu>\r11010=cr\r</MainMenu>\r", "cr"},
      {"<MainMenu>\r\n11010=end of line</MainMenu>\r\n", "end of line"},
      {"<MainMenu> 11010=same line</MainMenu>\r\n", ""},
      {"</MainMenu>\r\n<MainMenu>\r\n11010=closed before\r\n</MainMenu>\r\n", ""},
      {"<MainMenu>\r\n11010=never closed\r\n", ""},
      {"<MainMenuX>\r\n11010=other name\r\n</MainMenuX>\r\n", ""},
  };
  for (const TCase& c : cases) {
    TLanguage language;
    language.LoadLanguageBytes(c.File);
    EXPECT_EQ(language.GetText(lsMainMenu, 11010), c.Expected) << c.File;
  }
}

TEST(Language, SectionNamesThatShareAPrefixStayApart) {
  TLanguage language;
  // "<General" begins "<GeneralMessages>". The CHARSET line inside GeneralMessages must not be
  // read as General's, so Charset stays at the missing-value 1.
  language.LoadLanguageBytes(Section(lsGeneralMessages, "13011=OK\r\nCHARSET=204\r\n"));
  EXPECT_EQ(language.GetText(lsGeneralMessages, 13011), "OK");
  EXPECT_EQ(language.SectionText(lsGeneral), "");
  EXPECT_EQ(language.Charset, 1);
}

TEST(Language, Windows1251FileIsDecoded) {
  TTempFolder folder;
  // "Файл" and "Ёж" in Windows-1251.
  const std::string body = "11020=\xD4\xE0\xE9\xEB\r\n11021=\xA8\xE6\r\n";
  TLanguage russian;
  EXPECT_TRUE(russian.LoadLanguage(WriteFile(
      folder, "R.lng", CompleteFile("x", "204", lsMainMenu) + Section(lsMainMenu, body))));
  EXPECT_EQ(russian.GetText(lsMainMenu, 11020), "Файл");
  EXPECT_EQ(russian.GetText(lsMainMenu, 11021), "Ёж");
  EXPECT_EQ(russian.Charset, 204);

  // Without a General section of its own the file is read in the previous language's code
  // page, the character set it keeps.
  TLanguage switched;
  switched.LoadLanguageBytes(Section(lsGeneral, "CHARSET=204\r\n"));
  EXPECT_FALSE(switched.LoadLanguageBytes(Section(lsMainMenu, body)));
  EXPECT_EQ(switched.GetText(lsMainMenu, 11020), "Файл");

  // The same bytes declared Western European read as Windows-1252.
  TLanguage western;
  // CHARSET 0 maps to code page 1252 (see CharsetsNameTheirCodePages), so each of the four bytes
  // becomes one Latin letter.
  western.LoadLanguageBytes(CompleteFile("x", "0", lsMainMenu) + Section(lsMainMenu, body));
  EXPECT_EQ(western.GetText(lsMainMenu, 11020), "Ôàéë");
}

TEST(Language, CurrentLanguageIsEmptyUntilOneIsInstalled) {
  TLanguage language;
  language.LoadLanguageBytes(Section(lsMainMenu, "11010=URL\r\n"));
  // Text reads only through the installed language. With none installed it gives "", even though
  // this object has the key.
  EXPECT_EQ(Text(lsMainMenu, 11010), "");
  SetCurrentLanguage(&language);
  EXPECT_EQ(Text(lsMainMenu, 11010), "URL");
  // Reset to null so no later test reaches this local object after it is destroyed.
  SetCurrentLanguage(nullptr);
  EXPECT_EQ(Text(lsMainMenu, 11010), "");
}

// --- Code pages ---------------------------------------------------------------------------

TEST(CodePage, CharsetsNameTheirCodePages) {
  // Charsets 0 and 1 both give 1252. 128 and -1 give 0, which CodePageToUtf8 reads as Windows-1252
  // (see the decoding cases below).
  const std::vector<std::pair<int, int>> cases = {
      {0, 1252},   {1, 1252},   {204, 1251}, {238, 1250}, {161, 1253},
      {162, 1254}, {186, 1257}, {128, 0},    {-1, 0},
  };
  for (const auto& [charset, codePage] : cases)
    EXPECT_EQ(CodePageOfCharset(charset), codePage);
}

TEST(CodePage, DecodesUpperHalfToUtf8) {
  struct TCase {
    int CodePage;
    std::string Bytes;
    std::string Utf8;
  };
  const std::vector<TCase> cases = {
      {1251, "\xC0\xFF\xA8\xB8\xB9", "АяЁё№"},
      {1252, "\x80\xE9\xFF", "€éÿ"},
      {1250, "\x8A\xB9\xE8", "Šąč"},
      {1253, "\xC1\xF9", "Αω"},
      {1254, "\xD0\xFD", "Ğı"},
      {1257, "\xC0\xE0", "Ąą"},
      {1252, "\x81", "\xEF\xBF\xBD"},  // undefined in the code page
      {0, "\xE9", "é"},                // unsupported code pages read as Windows-1252
      {1251, "plain ASCII", "plain ASCII"},
  };
  for (const TCase& c : cases) {
    const std::string utf8 = CodePageToUtf8(c.Bytes, c.CodePage);
    // Each output, including the replacement for a byte the code page leaves undefined, is also
    // checked to be well-formed UTF-8.
    EXPECT_EQ(utf8, c.Utf8) << c.CodePage;
    EXPECT_TRUE(IsValidUtf8(utf8));
  }
}

TEST(CodePage, RecognisesWellFormedUtf8Only) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"plain", true},
      {"Файл", true},
      {"\xF0\x9F\x98\x80", true},   // U+1F600
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong "/"
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xD0", false},              // cut short
      {"\x80", false},              // stray continuation byte
      {"\xFF", false},
      {"\xD4\xE0\xE9\xEB", false},  // Windows-1251 "Файл"
  };
  for (const auto& [text, valid] : cases)
    EXPECT_EQ(IsValidUtf8(text), valid) << text.size();
}

// --- Shipped files ------------------------------------------------------------------------

struct TUsedRange {
  // A section index from the ls constants.
  int Section;
  // First and Last are both included, so a range like 11050 to 11050 names a single text.
  int First;
  int Last;
};

// Every numbered text the program shows, by section.
const std::vector<TUsedRange> kUsedTexts = {
    {lsMainMenu, 11010, 11018},
    {lsMainMenu, 11020, 11030},
    {lsMainMenu, 11040, 11046},
    {lsMainMenu, 11050, 11050},
    {lsMainMenu, 11060, 11064},
    {lsMainMenu, 11070, 11074},
    {lsMainMenu, 11080, 11082},
    {lsMainMenu, 11085, 11085},
    {lsMainMenu, 11121, 11123},
    {lsMainMenu, 11141, 11143},
    {lsMainForm, 12011, 12016},
    {lsMainForm, 12031, 12035},
    {lsMainForm, 12041, 12048},
    {lsGeneralMessages, 13001, 13001},
    {lsGeneralMessages, 13011, 13019},
    {lsGeneralMessages, 13021, 13027},
    {lsGeneralMessages, 13031, 13033},
    {lsGeneralMessages, 13041, 13043},
    {lsGeneralMessages, 13051, 13051},
    {lsGeneralMessages, 13053, 13054},
    {lsGeneralMessages, 13071, 13073},
    {lsGeneralMessages, 13081, 13082},
    {lsGeneralMessages, 13084, 13089},
    {lsUserMessages, 14051, 14082},
    {lsUserMessages, 14110, 14118},
    {lsOptionsForm, 15000, 15000},
    {lsOptionsForm, 15010, 15016},
    {lsOptionsForm, 15050, 15058},
    {lsOptionsForm, 15100, 15108},
    {lsOptionsForm, 15150, 15155},
    {lsOptionsForm, 15200, 15209},
    {lsOptionsForm, 15250, 15258},
    {lsOptionsForm, 15300, 15305},
    {lsOptionsForm, 15309, 15327},
    {lsOptionsForm, 15350, 15350},
    {lsOptionsForm, 15400, 15409},
    {lsOptionsForm, 15450, 15456},
    {lsOptionsForm, 15520, 15523},
    {lsDialUpForm, 16000, 16000},
    {lsDialUpForm, 16010, 16038},
    {lsDownloadMessages, 20010, 20015},
    {lsDownloadMessages, 20050, 20064},
    {lsDownloadMessages, 20070, 20071},
    {lsDownloadMessages, 20110, 20116},
    {lsOtherForms, 30000, 30000},
    {lsOtherForms, 30010, 30017},
    {lsOtherForms, 30100, 30100},
    {lsOtherForms, 30110, 30111},
    {lsOtherForms, 30210, 30214},
    {lsOtherForms, 30220, 30224},
    {lsOtherForms, 30300, 30301},
    {lsOtherForms, 30310, 30314},
    {lsOtherForms, 30320, 30321},
    {lsOtherForms, 30400, 30400},
    {lsOtherForms, 30410, 30411},
    {lsOtherForms, 30500, 30500},
    {lsOtherForms, 30510, 30513},
    {lsOtherForms, 30520, 30522},
    {lsOtherForms, 30530, 30531},
    {lsOtherForms, 30540, 30543},
    {lsOtherForms, 30550, 30551},
    {lsOtherForms, 30600, 30601},
    {lsOtherForms, 30610, 30613},
    {lsDownloadProgressForm, 17010, 17019},
    {lsDownloadProgressForm, 17021, 17024},
    {lsDownloadProgressForm, 17030, 17030},
};

// Texts whose callers fill placeholders; a translation that drops one loses the value.
const std::vector<std::tuple<int, int, std::string>> kPlaceholderTexts = {
    {lsMainMenu, 11064, "%1"},           {lsMainForm, 12042, "%1"},
    {lsMainForm, 12043, "%1"},           {lsMainForm, 12044, "%1"},
    {lsUserMessages, 14052, "%1"},       {lsUserMessages, 14053, "%1"},
    {lsUserMessages, 14054, "%1"},       {lsUserMessages, 14055, "%1"},
    {lsUserMessages, 14065, "%1"},       {lsUserMessages, 14067, "%1%2"},
    {lsUserMessages, 14075, "%1"},       {lsUserMessages, 14077, "%1"},
    {lsUserMessages, 14079, "%1"},       {lsUserMessages, 14115, "%1"},
    {lsUserMessages, 14116, "%1"},       {lsOptionsForm, 15015, "%1"},
    {lsOptionsForm, 15208, "%1"},        {lsDialUpForm, 16000, "%1"},
    {lsDialUpForm, 16012, "%1"},         {lsDialUpForm, 16014, "%1"},
    {lsDownloadMessages, 20011, "%1"},   {lsDownloadMessages, 20013, "%1"},
    {lsDownloadMessages, 20070, "%1"},   {lsDownloadMessages, 20110, "%1"},
    {lsDownloadMessages, 20112, "%1%2"}, {lsDownloadMessages, 20116, "%1"},
    {lsOtherForms, 30210, "%1"},         {lsOtherForms, 30211, "%1"},
    {lsOtherForms, 30212, "%1"},         {lsOtherForms, 30214, "%1"},
};

// SourceDir() follows the test environment; when ctest does not pass TVX_SOURCE_DIR on, the
// path the build compiled in serves.
std::filesystem::path SourceTree() {
  // TVX_SOURCE_DIR is both an environment variable and a compiled-in macro here. The getenv check
  // only picks which of the two paths is used.
  return std::getenv("TVX_SOURCE_DIR") ? SourceDir() : std::filesystem::path(TVX_SOURCE_DIR);
}

// Loads both shipped files before each test and stops the test if either load reports false. Since
// a missing section makes LoadLanguage report false, each file must hold all ten sections.
class ShippedLanguages : public ::testing::Test {
 protected:
  static std::string PathOf(const std::string& name) {
    // Shipped files sit under data/Languages in the source tree, named after the language with a
    // .lng ending.
    return (SourceTree() / "data" / "Languages" / (name + ".lng")).string();
  }
  void SetUp() override {
    ASSERT_TRUE(English.LoadLanguage(PathOf("English")));
    ASSERT_TRUE(Russian.LoadLanguage(PathOf("Russian")));
  }
  TLanguage English;
  TLanguage Russian;
};

TEST_F(ShippedLanguages, DeclareTheirCharacterSets) {
  // English's Charset equals the value a missing CHARSET gives. Russian declares 204, which
  // CodePageOfCharset maps to 1251.
  EXPECT_EQ(English.Charset, 1);
  EXPECT_EQ(Russian.Charset, 204);
}

TEST_F(ShippedLanguages, HoldTheSameKeysInEachSection) {
  // Starting at 0 includes General, so both files must agree on its CHARSET key. A key present in
  // one file but not the other fails here.
  for (int i = 0; i < kLanguageSectionCount; ++i) {
    const std::set<std::string> keys = KeysOf(English, i);
    // Two empty sets would compare equal, so each English section must hold at least one key.
    EXPECT_FALSE(keys.empty()) << LanguageSectionName(i);
    EXPECT_EQ(keys, KeysOf(Russian, i)) << LanguageSectionName(i);
  }
}

TEST_F(ShippedLanguages, KeysLieInTheirSectionsNumberRange) {
  // Thousands of the numbers each section holds, by section index (General holds CHARSET).
  constexpr std::array<int, kLanguageSectionCount> kThousands = {0,  11, 12, 13, 14,
                                                                 15, 16, 20, 30, 17};
  for (int i = lsMainMenu; i < kLanguageSectionCount; ++i)
    for (const std::string& key : KeysOf(English, i)) {
      EXPECT_EQ(key.size(), 5u) << key;
      // The thousands must match the section. For example, 15208 / 1000 gives 15 for OptionsForm.
      // A key that is not a number makes stoi throw, which fails the test.
      EXPECT_EQ(std::stoi(key) / 1000, kThousands[i]) << key << " in " << LanguageSectionName(i);
    }
  // General holds nothing but CHARSET.
  EXPECT_EQ(KeysOf(English, lsGeneral), std::set<std::string>{"CHARSET"});
}

TEST_F(ShippedLanguages, HoldEveryTextTheProgramUses) {
  for (const TUsedRange& range : kUsedTexts)
    for (int number = range.First; number <= range.Last; ++number) {
      // Both ends of every range are included. An empty result counts as missing, since GetText
      // gives "" for an absent key.
      EXPECT_NE(English.GetText(range.Section, number), "") << number;
      EXPECT_NE(Russian.GetText(range.Section, number), "") << number;
    }
}

TEST_F(ShippedLanguages, KeepThePlaceholdersTheirCallersFill) {
  for (const auto& [section, number, marks] : kPlaceholderTexts) {
    EXPECT_EQ(Placeholders(English.GetText(section, number)), marks) << number;
    EXPECT_EQ(Placeholders(Russian.GetText(section, number)), marks) << number;
  }
  // Beyond the listed texts, every English key must carry the same marks in Russian, so a
  // translation neither drops nor adds a placeholder.
  for (int i = lsMainMenu; i < kLanguageSectionCount; ++i)
    for (const std::string& key : KeysOf(English, i))
      EXPECT_EQ(Placeholders(English.GetText(i, key)), Placeholders(Russian.GetText(i, key)))
          << key;
}

TEST_F(ShippedLanguages, NoTextIsCutByACommentMark) {
  for (const std::string name : {"English", "Russian"}) {
    std::ifstream in(PathOf(name), std::ios::binary);
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
      ++lineNumber;
      // Raw lines that start with a digit are text lines. Any "//" in them would be cut off by
      // CleanLanguageLines, as the address case in TrimsAndDropsComments shows.
      const bool isText = !line.empty() && line[0] >= '0' && line[0] <= '9';
      EXPECT_FALSE(isText && line.find("//") != std::string::npos) << name << ":" << lineNumber;
    }
    // No lines at all would mean the file did not open, which would otherwise let the loop pass.
    EXPECT_GT(lineNumber, 0) << name;
  }
}

TEST_F(ShippedLanguages, AreStoredAsUtf8) {
  for (const std::string name : {"English", "Russian"}) {
    std::ifstream in(PathOf(name), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty read would count as valid UTF-8, so the file must also have bytes.
    EXPECT_FALSE(bytes.empty()) << name;
    EXPECT_TRUE(IsValidUtf8(bytes)) << name;
  }
}

}  // namespace
