/*
 * Tests a set of helpers from base/ExtFunc.h: the password and file scramblers, placeholder
 * filling, time-left formatting, combo-box history files, command-line splitting and quoting,
 * ShellOpen dispatch, and the power-off and dial-up calls. Each file-based test works in its own
 * TTempFolder and reads and writes raw bytes through the helpers at the top, so line ends, NUL and
 * non-ASCII bytes are compared exactly. Each platform-facing test constructs a TFakePlatform
 * before calling the helper, then compares the requests it recorded. The ShellOpen fixture
 * replaces PATH for each test and restores it in TearDown.
 */
#include "base/ExtFunc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/Rounding.h"
#include "fakes/FakePlatform.h"
#include "fakes/TestPaths.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode, so CR, NUL and high bytes come back unchanged; a file that
// cannot be opened yields an empty string.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates first, so a reused path holds exactly data afterwards; the cast is needed because
// write takes a signed streamsize.
void WriteBytes(const std::string& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Scrambles and then unscrambles, so a result equal to the input shows both directions agree for
// that text.
std::string RoundTrip(std::string_view text) {
  return UnscramblePassword(ScramblePassword(text));
}

// ---------------------------------------------------------------------------------------
// Password scrambler.

TEST(PasswordScrambler, AlphabetHoldsEachPrintableCharacterOnce) {
  // Sorting and comparing with 0x21 through 0x7E (94 characters) proves the alphabet has each
  // printable non-space ASCII character exactly once and nothing else.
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
  for (int i = 0; i < 20000; ++i)
    generator.Uniform();
  for (const double expected :
       {6533892.0, 14220222.0, 7275067.0, 6172232.0, 8354498.0, 10633180.0}) {
    // Exact equality works only because each value times 2^24 is a whole number.
    EXPECT_EQ(generator.Uniform() * 16777216.0, expected);
  }
}

TEST(PasswordScrambler, EveryAlphabetCharacterButTheLastRoundTrips) {
  // Only the first 93 of the 94 characters are used: the last one does not survive a round trip,
  // and the next test shows it comes back as the first.
  const std::string_view usable = kPasswordAlphabet.substr(0, 93);
  // Each character alone, and all of them at every stream position of the first 186.
  for (const char c : usable)
    EXPECT_EQ(RoundTrip(std::string(1, c)), std::string(1, c)) << c;
  const std::string forward(usable);
  const std::string backward(usable.rbegin(), usable.rend());
  // Forward then reversed gives 186 characters in a row, so each usable character is scrambled at
  // two different stream positions within one call.
  EXPECT_EQ(RoundTrip(forward + backward), forward + backward);
}

TEST(PasswordScrambler, CharactersOutsideTheAlphabetComeBackAsItsFirst) {
  const char first = kPasswordAlphabet.front();
  const char last = kPasswordAlphabet.back();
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
    // Scrambling is byte-for-byte: output length equals input length, even for multi-byte UTF-8
    // and NUL.
    EXPECT_EQ(ScramblePassword(c.In).size(), c.In.size());
    // Any byte outside the alphabet, such as space, the alphabet's last character, NUL, DEL or
    // each byte of a UTF-8 sequence, comes back as the alphabet's first character; "pass word"
    // returns with its space replaced.
    EXPECT_EQ(RoundTrip(c.In), c.Out) << c.In;
  }
}

TEST(PasswordScrambler, OutputIsPrintableAndNeverTheLastCharacter) {
  std::string text;
  // i % 256 over 1500 characters puts every byte value at several different stream positions.
  for (int i = 0; i < 1500; ++i)
    text += static_cast<char>(i % 256);
  const std::string scrambled = ScramblePassword(text);
  ASSERT_EQ(scrambled.size(), text.size());
  for (const char c : scrambled) {
    EXPECT_TRUE(c >= 0x21 && c <= 0x7E) << static_cast<int>(c);
    EXPECT_NE(c, kPasswordAlphabet.back());
  }
  // Ordinary letters must actually change.
  EXPECT_NE(ScramblePassword("secret"), "secret");
}

TEST(PasswordScrambler, EachCallStartsTheStreamAfresh) {
  // The stream restarts on each call: calls in between, in either direction, must not shift the
  // output for the same input.
  const std::string first = ScramblePassword("user name");
  ScramblePassword("something longer in between");
  UnscramblePassword("and another");
  EXPECT_EQ(ScramblePassword("user name"), first);
}

TEST(PasswordScrambler, TextsLongerThanThePrecomputedValuesContinueTheStream) {
  std::string text;
  for (int i = 0; i < 1200; ++i)
    text += kPasswordAlphabet[static_cast<std::size_t>(i * 7 % 93)];
  const std::string scrambled = ScramblePassword(text);
  EXPECT_EQ(UnscramblePassword(scrambled), text);
  // The first 500 characters are scrambled as a short text would be ...
  EXPECT_EQ(scrambled.substr(0, 500), ScramblePassword(text.substr(0, 500)));
  // ... and the stream goes on rather than starting over at 500.
  const std::string same(1000, 'a');
  const std::string scrambledSame = ScramblePassword(same);
  EXPECT_NE(scrambledSame.substr(500), scrambledSame.substr(0, 500));
}

// ---------------------------------------------------------------------------------------
// File scrambler.

TEST(FileScrambler, ReadsBackWithTheSameSeedOnly) {
  TTempFolder folder;
  // The numeric file name gives SiteFileSeed a number to derive the seed from rather than the
  // fallback.
  const std::string path = folder / "12345.SPL";
  std::string text = "<?xml version=\"1.0\" ?>\r\n<SitePasswordList\r\n   NextID=\"3\">\r\n";
  // Appending all 256 byte values checks that every byte is scrambled and restored, not just text.
  for (int b = 0; b < 256; ++b)
    text += static_cast<char>(b);
  const std::uint32_t seed = SiteFileSeed(path);

  ASSERT_TRUE(WriteScrambledFile(path, text, seed));
  const std::string stored = ReadBytes(path);
  EXPECT_EQ(stored.size(), text.size());
  // The known text must not appear in the stored bytes, so the file is not written in the clear.
  EXPECT_EQ(stored.find("SitePasswordList"), std::string::npos);
  EXPECT_EQ(ReadScrambledFile(path, seed), text);

  // A wrong seed does not fail the read: it returns bytes of the same length that still differ
  // from the text.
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
  EXPECT_EQ(ReadBytes(path), std::string("\x00\x08\xDB\x33", 4));
}

TEST(FileScrambler, ReplacesTheFileWholeAndKeepsItPrivate) {
  TTempFolder folder;
  const std::string path = folder / "sites.SPL";
  ASSERT_TRUE(WriteScrambledFile(path, std::string(5000, 'x'), 7));
  // Writing a shorter text over a longer one must leave no tail from the first write.
  ASSERT_TRUE(WriteScrambledFile(path, "short", 7));
  EXPECT_EQ(ReadScrambledFile(path, 7), "short");
  // Masking with perms::all ignores set-id and sticky bits; the remaining bits must be exactly
  // owner read and write.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // No ".tmp" file may be left beside the target after a successful write.
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST(FileScrambler, MissingUnreadableAndUnwritableFiles) {
  TTempFolder folder;
  // A missing file reads as an empty text that is present, not as a failure.
  EXPECT_EQ(ReadScrambledFile(folder / "missing.SPL", 1), std::string());
  fs::create_directory(folder / "dir.SPL");
  // A directory in the file's place is a read failure, returned as no value at all.
  EXPECT_FALSE(ReadScrambledFile(folder / "dir.SPL", 1).has_value());
  EXPECT_FALSE(WriteScrambledFile(folder / "no/such/folder.SPL", "text", 1));
  // Writing over a directory fails and leaves the directory in place.
  EXPECT_FALSE(WriteScrambledFile(folder / "dir.SPL", "text", 1));
  EXPECT_TRUE(fs::is_directory(folder / "dir.SPL"));
}

TEST(FileScrambler, SeedFollowsTheNumberInTheFileName) {
  // Builds the expected seed: the number times kSiteFileSeedFraction, rounded by R, then reduced
  // modulo kSiteFileSeedModulus.
  const auto derived = [](std::int64_t n) {
    return static_cast<std::uint32_t>(R(static_cast<double>(n) * kSiteFileSeedFraction) %
                                      kSiteFileSeedModulus);
  };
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
  // The number may come with a folder path and surrounding blanks, and the suffix must be an
  // upper-case ".SPL"; a name with no usable number, or one too large to parse or scale, gets
  // kSiteFileSeedFallback.
  for (const auto& c : cases)
    EXPECT_EQ(SiteFileSeed(c.Name), c.Seed) << c.Name;
  // Renaming a file changes its seed.
  EXPECT_NE(SiteFileSeed("10000.SPL"), SiteFileSeed("10001.SPL"));
}

// ---------------------------------------------------------------------------------------
// Texts and times.

TEST(FillPlaceholders, FillsTheFirstOccurrences) {
  const struct {
    const char* Text;
    const char* First;
    const char* Second;
    const char* Out;
  } cases[] = {
      {"File %1 exists", "/tmp/a b.zip", "", "File /tmp/a b.zip exists"},
      {"%1 and %1", "x", "", "x and %1"},
      {"Need %2", "a", "", "Need %2"},
      {"%1 of %2", "3", "5", "3 of 5"},
      {"%2 before %1", "a", "b", "b before a"},
      {"%1", "%2", "b", "b"},  // a "%2" brought in by First is filled too
      {"%1%2", "", "b", "b"},
      {"%%1 %10", "x", "", "%x %10"},
      {"%1", "%1", "", "%1"},
      {"no marks", "a", "b", "no marks"},
      {"", "a", "b", ""},
  };
  for (const auto& c : cases) {
    // Only the first occurrence of each mark is filled, %1 before %2: "%1" with First "%2" becomes
    // "%2" and then "b". In "%%1 %10" the first "%1" follows the first percent sign, so only it is
    // filled.
    EXPECT_EQ(FillPlaceholders(c.Text, c.First, c.Second), c.Out) << c.Text;
  }
}

TEST(FormatTimeLeft, FormatsDaysAsHoursMinutesSeconds) {
  const struct {
    double Span;
    const char* Out;
  } cases[] = {
      {0.5, "12:00:00"},
      {2.0, "48:00:00"},
      {1.5, "36:00:00"},
      {0.0, "00:00:00"},
      {3661.0 / 86400.0, "01:01:01"},
      {59.4 / 86400.0, "00:00:59"},
      {0.999999, "23:59:59"},
      {1.0 - 1e-12, "23:59:59"},
      {1.0, "24:00:00"},
      {1.0 + 0.4 / 86400.0, "24:00:00"},
      {1.0 + 0.6 / 86400.0, "24:00:01"},
      {100.0 + 61.0 / 86400.0, "2400:01:01"},
      {-0.25, "00:00:00"},
      {std::numeric_limits<double>::quiet_NaN(), "00:00:00"},
      {-std::numeric_limits<double>::infinity(), "00:00:00"},
      {std::numeric_limits<double>::infinity(), "24000000000:00:00"},
      {1e300, "24000000000:00:00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatTimeLeft(c.Span), c.Out) << c.Span;
}

// ---------------------------------------------------------------------------------------
// Histories.

std::vector<std::string> Load(const TTempFolder& folder, const std::string& name) {
  // Starts with a sentinel line, so a load that left the list alone can be told apart from one
  // that emptied or replaced it.
  std::vector<std::string> lines{"untouched"};
  LoadHistory(folder.Path().string(), name, lines);
  return lines;
}

TEST(History, FileIsNamedAfterTheComboBox) {
  EXPECT_EQ(HistoryFileName("/tmp/x", "URLComboBox"), "/tmp/x/URLComboBox.hnt");
  // A trailing slash on the folder must not double the separator.
  EXPECT_EQ(HistoryFileName("/tmp/x/", "URLComboBox"), "/tmp/x/URLComboBox.hnt");
}

TEST(History, NewestFirstWithoutDuplicates) {
  TTempFolder folder;
  const std::string dir = folder.Path().string();
  SaveHistory(dir, "URLComboBox", "http://a.example/1", 20);
  SaveHistory(dir + "/", "URLComboBox", "http://b.example/2", 20);
  // Re-adding an entry that differs only in case moves it to the top with the new spelling and
  // removes the old one.
  SaveHistory(dir, "URLComboBox", "HTTP://A.example/1", 20);
  EXPECT_EQ(Load(folder, "URLComboBox"),
            (std::vector<std::string>{"HTTP://A.example/1", "http://b.example/2"}));
  // Stored form: one entry per line, each ended by LF, newest first.
  EXPECT_EQ(ReadBytes(folder / "URLComboBox.hnt"), "HTTP://A.example/1\nhttp://b.example/2\n");
}

TEST(History, CaseIsIgnoredInCyrillicAndLatinLettersToo) {
  TTempFolder folder;
  WriteBytes(
      folder / "SaveToComboBox.hnt",
      "/home/u/\xD0\x97\xD0\xB0\xD0\xB3\xD1\x80\xD1\x83\xD0\xB7\xD0\xBA\xD0\xB8\n"  // Загрузки
      "/home/u/Caf\xC3\xA9\n");                                                     // Café
  // Each new entry matches an old one only when compared case-insensitively across UTF-8 letters;
  // it replaces its match at the top.
  SaveHistory(folder.Path().string(), "SaveToComboBox",
              "/home/u/\xD0\xB7\xD0\xB0\xD0\x93\xD0\xA0\xD0\xA3\xD0\x97\xD0\x9A\xD0\x98", 20);
  SaveHistory(folder.Path().string(), "SaveToComboBox", "/home/u/CAF\xC3\x89", 20);
  EXPECT_EQ(Load(folder, "SaveToComboBox"),
            (std::vector<std::string>{
                "/home/u/CAF\xC3\x89",
                "/home/u/\xD0\xB7\xD0\xB0\xD0\x93\xD0\xA0\xD0\xA3\xD0\x97\xD0\x9A\xD0\x98"}));
}

TEST(History, DropsOneLineOverTheLimit) {
  const struct {
    int Lines;
    int Limit;
    std::size_t After;
  } cases[] = {{19, 20, 20}, {20, 20, 20}, {25, 20, 25}, {0, 0, 0}, {3, 1, 3}};
  // Traced: 19 old lines plus "new" make 20, within the limit; 20 plus "new" make 21, so the
  // oldest goes and line18 ends the list; 25 over a limit of 20 become 26 and drop one to 25. A
  // history already over the limit loses one line per save and is not cut down to the limit.
  for (const auto& c : cases) {
    TTempFolder folder;
    std::string text;
    for (int i = 0; i < c.Lines; ++i)
      text += "line" + std::to_string(i) + "\n";
    WriteBytes(folder / "H.hnt", text);
    SaveHistory(folder.Path().string(), "H", "new", c.Limit);
    const auto lines = Load(folder, "H");
    ASSERT_EQ(lines.size(), c.After) << c.Lines << " " << c.Limit;
    // Limit 0 leaves no lines, so front and back cannot be checked.
    if (c.After == 0) continue;
    EXPECT_EQ(lines.front(), "new");
    if (c.Lines >= c.Limit && c.Lines > 0) {
      EXPECT_EQ(lines.back(), "line" + std::to_string(c.Lines - 2));
    }
  }
}

TEST(History, ReadsOtherLineEndsAndKeepsEntriesOnOneLine) {
  TTempFolder folder;
  // The last line has no terminator, and the CR of each CRLF must not stay in the entries.
  WriteBytes(folder / "H.hnt", "first\r\nsecond\r\nthird");
  EXPECT_EQ(Load(folder, "H"), (std::vector<std::string>{"first", "second", "third"}));
  // CR and LF inside a new entry are removed, not turned into separators, so one entry stays one
  // line.
  SaveHistory(folder.Path().string(), "H", "split\r\nentry", 20);
  EXPECT_EQ(Load(folder, "H"),
            (std::vector<std::string>{"splitentry", "first", "second", "third"}));
}

TEST(History, MissingUnreadableAndUnwritableFilesEndQuietly) {
  TTempFolder folder;
  const std::string dir = folder.Path().string();
  // No file: the lines stay as they were.
  EXPECT_EQ(Load(folder, "Missing"), std::vector<std::string>{"untouched"});
  // A file that cannot be read (here a folder) empties them, and is not overwritten.
  fs::create_directory(folder / "Dir.hnt");
  EXPECT_TRUE(Load(folder, "Dir").empty());
  SaveHistory(dir, "Dir", "entry", 20);
  EXPECT_TRUE(fs::is_directory(folder / "Dir.hnt"));
  // A folder that does not exist: nothing is written.
  SaveHistory(dir + "/none", "H", "entry", 20);
  EXPECT_FALSE(fs::exists(dir + "/none"));
  // No folder at all: nothing is read or written.
  std::vector<std::string> lines{"kept"};
  LoadHistory("", "H", lines);
  SaveHistory("", "H", "entry", 20);
  EXPECT_EQ(lines, std::vector<std::string>{"kept"});
}

// ---------------------------------------------------------------------------------------
// Opening files and programs.

TEST(SplitParameters, SplitsAtBlanksAndGroupsQuotes) {
  const struct {
    const char* In;
    std::vector<std::string> Out;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"  a  b\t c ", {"a", "b", "c"}},
      {"\"my file.txt\"", {"my file.txt"}},
      {"-o \"a b\" c", {"-o", "a b", "c"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\" x", {"", "x"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"\"unterminated rest", {"unterminated rest"}},
      {"it's $HOME;rm *", {"it's", "$HOME;rm", "*"}},
      {"C:\\dir\\file", {"C:\\dir\\file"}},
  };
  // Outside quotes, blanks and tabs separate arguments. Quotes group text even inside a word, so
  // a"b c"d is one argument, and a doubled quote inside quotes gives one literal quote. An
  // unterminated quote runs to the end, and shell characters and backslashes pass through
  // untouched.
  for (const auto& c : cases)
    EXPECT_EQ(SplitParameters(c.In), c.Out) << c.In;
}

TEST(SplitParameters, QuotedArgumentsComeBackWhole) {
  const std::vector<std::string> arguments = {"",       " ",    "a\"b", "\"\"",
                                              "x y\tz", "\\\"", "'",    "plain"};
  std::string line;
  for (const std::string& argument : arguments) {
    // Each quoted argument must split back to exactly itself, and all of them joined with blanks
    // must split back into the same list, empty and blank-only ones included.
    EXPECT_EQ(SplitParameters(QuoteParameter(argument)), std::vector<std::string>{argument});
    line += QuoteParameter(argument) + " ";
  }
  EXPECT_EQ(SplitParameters(line), arguments);
}

class ShellOpenTest : public ::testing::Test {
 protected:
  // Creates two executable programs, a shell script and a file starting with an ELF header, and
  // two documents, one of which has the executable bit set.
  void SetUp() override {
    MakeFile("scanner", "#!/bin/sh\nexit 0\n", true);
    MakeFile("binary",
             std::string("\x7F"
                         "ELF\x02\x01\x01",
                         7),
             true);
    MakeFile("report.pdf", "%PDF-1.4\n", true);  // executable bit set by the file system
    MakeFile("script.sh", "#!/bin/sh\n", false);
    const char* path = std::getenv("PATH");
    // Saves PATH, including whether it was unset, so TearDown can restore it exactly.
    savedPath_ = path ? std::optional<std::string>(path) : std::nullopt;
    // The new PATH starts with a folder that does not exist and then an empty entry, so the lookup
    // must get past both before it reaches the temp folder.
    setenv("PATH", ("/nonexistent::" + folder_.Path().string()).c_str(), 1);
  }
  void TearDown() override {
    if (savedPath_) {
      setenv("PATH", savedPath_->c_str(), 1);
    } else {
      unsetenv("PATH");
    }
  }

  void MakeFile(const std::string& name, std::string_view content, bool executable) {
    WriteBytes(folder_ / name, content);
    // Permissions are replaced, not added, so the mode is exactly 0750 for programs and 0600
    // otherwise.
    fs::permissions(folder_ / name,
                    executable
                        ? fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                        : fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
  }

  TTempFolder folder_;
  // Records the OpenDocument and StartProgram requests that ShellOpen makes during the test.
  TFakePlatform platform_;
  std::optional<std::string> savedPath_;
};

TEST_F(ShellOpenTest, DocumentsAndAddressesGoToTheDesktopProgramsStartWithArguments) {
  const std::string dir = folder_.Path().string();
  const struct {
    std::string File;
    std::string Parameters;
    std::string Document;  // expected OpenDocument, or empty
    std::string Program;   // expected StartProgram, or empty
    std::vector<std::string> Arguments;
  } cases[] = {
      {"http://www.example.com/a b", "ignored", "http://www.example.com/a b", "", {}},
      {"mailto:someone@example.com", "", "mailto:someone@example.com", "", {}},
      {dir + "/report.pdf", "", dir + "/report.pdf", "", {}},
      {dir + "/script.sh", "x", dir + "/script.sh", "", {}},
      {dir + "/missing.txt", "", dir + "/missing.txt", "", {}},
      {dir, "", dir, "", {}},
      {dir + "/scanner",
       "-v \"" + dir + "/my file.zip\"",
       "",
       dir + "/scanner",
       {"-v", dir + "/my file.zip"}},
      {dir + "/binary", "", "", dir + "/binary", {}},
      {"scanner", "--quiet", "", dir + "/scanner", {"--quiet"}},
      {"report.pdf", "", "report.pdf", "", {}},
  };
  // URLs, mailto addresses, documents, a non-executable script, a missing file and a folder all go
  // to OpenDocument as given, with parameters dropped. The executable script and ELF file are
  // started with their split parameters. A bare name found in PATH as such a program is started by
  // its full path, but report.pdf, though executable, is opened by its bare name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    // Both recorder lists are cleared so each case sees only its own requests.
    platform_.OpenedDocuments.clear();
    platform_.StartedPrograms.clear();
    ShellOpen(c.File, c.Parameters);
    if (c.Document.empty()) {
      EXPECT_TRUE(platform_.OpenedDocuments.empty());
    } else {
      EXPECT_EQ(platform_.OpenedDocuments, std::vector<std::string>{c.Document});
    }
    if (c.Program.empty()) {
      EXPECT_TRUE(platform_.StartedPrograms.empty());
    } else {
      ASSERT_EQ(platform_.StartedPrograms.size(), 1u);
      EXPECT_EQ(platform_.StartedPrograms[0].Program, c.Program);
      EXPECT_EQ(platform_.StartedPrograms[0].Arguments, c.Arguments);
    }
  }
}

TEST_F(ShellOpenTest, EmptyFileOpensNothingAndRefusalsAreQuiet) {
  // An empty file name sends nothing, even with parameters present.
  ShellOpen("", "x");
  EXPECT_TRUE(platform_.OpenedDocuments.empty());
  EXPECT_TRUE(platform_.StartedPrograms.empty());
  // With both requests refused, each ShellOpen still makes exactly one attempt and does not fall
  // back to the other call.
  platform_.OpenDocumentResult = false;
  platform_.StartProgramResult = false;
  ShellOpen("http://www.example.com/", "");
  ShellOpen("scanner", "");
  EXPECT_EQ(platform_.OpenedDocuments.size(), 1u);
  EXPECT_EQ(platform_.StartedPrograms.size(), 1u);
}

// ---------------------------------------------------------------------------------------
// Power and dial-up: only recorded by the fake platform.

TEST(Power, ShutDownAsksOnceToPowerOffEvenWhenRefused) {
  // ShutDownComputer requests power-off once with true, whether or not the platform accepts;
  // PowerOffWithPrivilege passes its flag through, recorded in call order.
  for (const bool refused : {false, true}) {
    TFakePlatform platform;
    platform.PowerOffResult = !refused;
    ShutDownComputer();
    EXPECT_EQ(platform.PowerOffRequests, std::vector<bool>{true}) << refused;
  }
  TFakePlatform platform;
  PowerOffWithPrivilege(false);
  PowerOffWithPrivilege(true);
  EXPECT_EQ(platform.PowerOffRequests, (std::vector<bool>{false, true}));
}

TEST(DialUp, HangsUpEveryActiveConnection) {
  std::vector<std::string> connections;
  for (int i = 0; i < 13; ++i)
    connections.push_back("ppp" + std::to_string(i));
  const struct {
    bool Available;
    bool HangUpWorks;
    bool Result;
    std::size_t HangUps;
  } cases[] = {{true, true, true, 13}, {true, false, false, 13}, {false, true, false, 0}};
  // Each active connection is hung up in list order. The result is true only if every hang-up
  // succeeds, and with dial-up unavailable nothing is hung up and the result is false.
  for (const auto& c : cases) {
    TFakePlatform platform;
    platform.DialUpIsAvailable = c.Available;
    platform.HangUpResult = c.HangUpWorks;
    platform.ActiveConnectionList = connections;
    EXPECT_EQ(IsRasAvailable(), c.Available);
    EXPECT_EQ(HangUpAllConnections(), c.Result);
    EXPECT_EQ(platform.HangUps.size(), c.HangUps);
    if (c.HangUps > 0) {
      EXPECT_EQ(platform.HangUps, connections);
    }
  }
  TFakePlatform platform;
  platform.ActiveConnectionList.clear();
  // With no active connections there is nothing to fail, so the result is true.
  EXPECT_TRUE(HangUpAllConnections());
  EXPECT_TRUE(platform.HangUps.empty());
}

}  // namespace
