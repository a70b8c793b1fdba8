/*
 * Checks how a scanner command line is built from the parameter template and a file name, and when
 * RunAntivirus starts the scanner. ScannerArguments is tested from a table of templates.
 * RunAntivirus is tested first against TFakePlatform, which records the programs started, and then
 * against TQtPlatform, which really runs a shell script that writes down the arguments it
 * receives. The script writes a temporary file and renames it at the end, so the test waits for
 * the final file and reads it only once it is complete.
 */
#include "app/Antivirus.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GuiRig.h"
#include "downloads/ProgramOptions.h"
#include "fakes/FakePlatform.h"
#include "fakes/MemoryRegistryStore.h"
#include "fakes/TestPaths.h"
#include "qtplatform/QtPlatform.h"

namespace fs = std::filesystem;

namespace {

struct TArgumentCase {
  const char* Name;
  std::string Parameters;
  std::string File;
  std::vector<std::string> Arguments;
};

class ScannerArgumentsTest : public ::testing::TestWithParam<TArgumentCase> {};

TEST_P(ScannerArgumentsTest, SplitLikeAShellWithTheFileAsItIs) {
  EXPECT_EQ(ScannerArguments(GetParam().Parameters, GetParam().File), GetParam().Arguments);
}

// Quotes, a command substitution, a semicolon and backticks in one name. It must pass through as a
// single argument, untouched.
const std::string kOddFile = "/d/it's \"q\" $(rm -rf ~) ;x `y`.zip";

// The cases show how the template is read. Only the first placeholder is replaced, matched in any
// letter case. With no placeholder the parameters are dropped and the file stands alone. Quotes
// group words and are removed, and an empty quoted word stays as an empty argument. A backslash
// escapes a blank outside quotes, but inside double quotes only a quote, so "\x" stays. An
// unclosed quote runs to the end. A backslash before the placeholder still leaves it replaced.
INSTANTIATE_TEST_SUITE_P(
    Table, ScannerArgumentsTest,
    ::testing::Values(
        TArgumentCase{"PlaceholderAtTheEnd",
                      "/NOAUTO /UPDATE /QUITAFTERSCAN [FileName]",
                      "/d/a b.zip",
                      {"/NOAUTO", "/UPDATE", "/QUITAFTERSCAN", "/d/a b.zip"}},
        TArgumentCase{"OnlyTheFirstPlaceholderInAnyCase",
                      "--no-summary [fILEnAME] [FILENAME]",
                      "/d/a.zip",
                      {"--no-summary", "/d/a.zip", "[FILENAME]"}},
        TArgumentCase{"NoPlaceholderGivesTheFileAlone",
                      "--infected --recursive",
                      "/d/a b.zip",
                      {"/d/a b.zip"}},
        TArgumentCase{"EmptyParameters", "", "/d/a.zip", {"/d/a.zip"}},
        TArgumentCase{"QuotedPartsAndAQuotedPlaceholder",
                      "--log='/tmp/my log' \"[FileName]\" --move=\"/q d\"",
                      "/d/a b.zip",
                      {"--log=/tmp/my log", "/d/a b.zip", "--move=/q d"}},
        TArgumentCase{
            "PlaceholderInsideAWord", "--file=[FileName]", "/d/a b.zip", {"--file=/d/a b.zip"}},
        TArgumentCase{"EscapesAndNestedQuotes",
                      R"(a\ b 'c "d"' "e \"f\" \x" [FileName])",
                      "/f",
                      {"a b", "c \"d\"", "e \"f\" \\x", "/f"}},
        TArgumentCase{"EmptyQuotedWordsStay", "'' [FileName] \"\"", "/f", {"", "/f", ""}},
        TArgumentCase{"BlanksQuotesAndShellSigns", "-s [FileName]", kOddFile, {"-s", kOddFile}},
        TArgumentCase{
            "ALeadingDashInTheName", "[FileName]", "/d/-rf --all.zip", {"/d/-rf --all.zip"}},
        TArgumentCase{
            "AnUnclosedQuoteRunsToTheEnd", "x 'quote [FileName]", "/f", {"x", "quote /f"}},
        TArgumentCase{"ABackslashDoesNotEscapeThePlaceholder", R"(\[FileName])", "/f", {"/f"}}),
    [](const auto& test) { return std::string(test.param.Name); });

// A stand-in scanner: a script that writes each argument it gets, ended by a NUL, to `out`.
fs::path WriteRecordingScanner(const fs::path& folder, const fs::path& out, bool executable) {
  // Writing to ".part" and renaming at the end means the file named `out` appears only once every
  // argument is in it.
  const fs::path script = folder / "scanner";
  std::ofstream(script) << "#!/bin/sh\n"
                           ": > '"
                        << out.string()
                        << ".part'\n"
                           "for a in \"$@\"; do printf '%s\\0' \"$a\" >> '"
                        << out.string()
                        << ".part'; done\n"
                           "mv '"
                        << out.string() << ".part' '" << out.string() << "'\n";
  // 0700 lets the owner run the script; 0600 leaves it present but not executable.
  chmod(script.c_str(), executable ? 0700 : 0600);
  return script;
}

std::vector<std::string> ReadRecordedArguments(const fs::path& out) {
  std::ifstream in(out, std::ios::binary);
  std::vector<std::string> arguments;
  std::string argument;
  // Each argument ends in NUL, so splitting on NUL gives one string per argument with no trailing
  // empty one, while an empty argument still yields "".
  while (std::getline(in, argument, '\0'))
    arguments.push_back(argument);
  return arguments;
}

// Only the case with everything in place starts a program. ScannerProgram depends on the options
// alone, so a missing file still leaves it with a value, and it is RunAntivirus that refuses.
TEST(RunAntivirus, StartsOnlyAUsableScannerOnAnExistingFile) {
  const struct {
    const char* Name;
    bool SetScanner, ScannerExists, Executable, FileExists;
    bool Started;
  } cases[] = {
      {"all there", true, true, true, true, true},
      {"no scanner set", false, true, true, true, false},
      {"scanner missing", true, false, true, true, false},
      {"scanner not executable", true, true, false, true, false},
      {"file missing", true, true, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakePlatform fake;
    TTempFolder folder;
    const fs::path scanner =
        c.ScannerExists
            ? WriteRecordingScanner(folder.Path(), fs::path(folder / "out"), c.Executable)
            : fs::path(folder / "absent");
    // The leading dash and the blank check that the name reaches the scanner as one whole
    // argument.
    const fs::path file = folder / "-x y.zip";
    if (c.FileExists) std::ofstream(file) << "data";
    TProgramOptions options(nullptr, &fake.Store);
    options.AntivirusFileName = c.SetScanner ? scanner.string() : "";
    options.AntivirusFileNameParameters = "--stdout [FileName]";
    EXPECT_EQ(ScannerProgram(options).has_value(), c.SetScanner && c.ScannerExists && c.Executable);
    EXPECT_EQ(RunAntivirus(options, file.string()), c.Started);
    if (!c.Started) {
      EXPECT_TRUE(fake.StartedPrograms.empty());
      continue;
    }
    ASSERT_EQ(fake.StartedPrograms.size(), 1u);
    EXPECT_EQ(fake.StartedPrograms[0].Program, scanner.string());
    EXPECT_EQ(fake.StartedPrograms[0].Arguments,
              (std::vector<std::string>{"--stdout", file.string()}));
  }
}

// The real platform starts the stand-in scanner; what it records is what it was given.
TEST(RunAntivirus, TheScannerReceivesExactlyTheArgumentVector) {
  GuiApplication();
  const struct {
    const char* Parameters;
    const char* FileName;
    std::vector<std::string> Before, After;  // around the file
  } cases[] = {
      {"--no-summary --infected [FileName]", "plain.zip", {"--no-summary", "--infected"}, {}},
      {"\"--log=/tmp/a b.log\" '[FileName]' -x",
       "two  blanks \"and\" 'quotes'.zip",
       {"--log=/tmp/a b.log"},
       {"-x"}},
      {"", "-leading dash; $(echo no).zip", {}, {}},
  };
  // The real platform is installed for this test and removed at the end, so later tests do not
  // start real programs.
  TQtPlatform platform;
  SetPlatform(&platform);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.FileName);
    TTempFolder folder;
    const fs::path out = folder / "arguments";
    TMemoryRegistryStore store;
    TProgramOptions options(nullptr, &store);
    options.AntivirusFileName = WriteRecordingScanner(folder.Path(), out, true).string();
    options.AntivirusFileNameParameters = c.Parameters;
    const fs::path file = folder / c.FileName;
    std::ofstream(file) << "data";
    ASSERT_TRUE(RunAntivirus(options, file.string()));
    // The scanner runs on its own, so events are processed until the finished argument file
    // appears.
    ASSERT_TRUE(ProcessEventsUntil([&] { return fs::exists(out); }, 10000));
    std::vector<std::string> expected = c.Before;
    expected.push_back(file.string());
    expected.insert(expected.end(), c.After.begin(), c.After.end());
    EXPECT_EQ(ReadRecordedArguments(out), expected);
  }
  SetPlatform(nullptr);
}

}  // namespace
