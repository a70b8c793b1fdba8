/*
 * Checks how parameter strings are split into arguments and quoted back, how ShellOpen chooses
 * between opening a path as a document and starting it as a program, and how power-off and dial-up
 * hang-up requests reach the platform. TFakePlatform records each document opened, program
 * started, power-off request and hang-up, and its result fields decide whether the platform
 * accepts them. ShellOpenTest builds a temporary folder of files, puts it on PATH for each test
 * and restores PATH afterwards.
 */
#include "base/SystemActions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fakes/FakePlatform.h"
#include "fakes/TestPaths.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------
// Opening files and programs.

TEST(SplitParameters, SplitsAtBlanksAndGroupsQuotes) {
  // Blanks and tabs separate arguments, and a run of them counts once. Double quotes group text
  // and may open or close inside a word, so a"b c"d gives the single argument ab cd. Inside quotes
  // a doubled quote stands for one quote, an empty pair gives an empty argument, and a quote left
  // open runs to the end. Shell characters and backslashes pass through unchanged.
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
  for (const auto& c : cases)
    EXPECT_EQ(SplitParameters(c.In), c.Out) << c.In;
}

TEST(SplitParameters, QuotedArgumentsComeBackWhole) {
  // Each argument quoted by QuoteParameter must split back into exactly that one argument. This
  // covers the empty string, lone blanks, embedded quotes and a backslash before a quote.
  const std::vector<std::string> arguments = {"",       " ",    "a\"b", "\"\"",
                                              "x y\tz", "\\\"", "'",    "plain"};
  std::string line;
  for (const std::string& argument : arguments) {
    EXPECT_EQ(SplitParameters(QuoteParameter(argument)), std::vector<std::string>{argument});
    // Quoted arguments joined by blanks, with one blank left at the end of the line, must split
    // back into the same list in the same order.
    line += QuoteParameter(argument) + " ";
  }
  EXPECT_EQ(SplitParameters(line), arguments);
}

class ShellOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two files are programs by content. report.pdf has the executable bit but is a document, and
    // script.sh lacks the bit. Only the first two are expected to start as programs.
    MakeFile("scanner", "#!/bin/sh\nexit 0\n", true);
    MakeFile("binary",
             std::string("\x7F"
                         "ELF\x02\x01\x01",
                         7),
             true);
    MakeFile("report.pdf", "%PDF-1.4\n", true);  // executable bit set by the file system
    MakeFile("script.sh", "#!/bin/sh\n", false);
    // A missing folder and an empty entry come before the test folder, so a bare name must be
    // looked up past both. TearDown puts the old value back, or removes PATH if it had none.
    const char* path = std::getenv("PATH");
    savedPath_ = path ? std::optional<std::string>(path) : std::nullopt;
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
    WriteFileBytes(folder_ / name, content);
    // replace sets the mode exactly, so no bit from the default mode is left over.
    fs::permissions(folder_ / name,
                    executable
                        ? fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                        : fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
  }

  TTempFolder folder_;
  TFakePlatform platform_;
  std::optional<std::string> savedPath_;
};

TEST_F(ShellOpenTest, DocumentsAndAddressesGoToTheDesktopProgramsStartWithArguments) {
  const std::string dir = folder_.Path().string();
  // Addresses with a scheme, missing paths, folders, files without the bit and files whose content
  // is no program all go to OpenDocument, and their parameters are dropped. A bare name found on
  // PATH is started by its full path, but a bare document name is opened as given.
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
  // The records are cleared for each case so that only its own calls count. ASSERT_EQ stops the
  // test before StartedPrograms[0] is read from an empty list.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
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
  // An empty name opens nothing, even with parameters. When the platform refuses both kinds of
  // request, each ShellOpen still makes exactly one attempt and does not retry.
  ShellOpen("", "x");
  EXPECT_TRUE(platform_.OpenedDocuments.empty());
  EXPECT_TRUE(platform_.StartedPrograms.empty());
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
  // Each pass builds its own fake, so the request list starts empty. Whether or not power-off is
  // accepted, ShutDownComputer records exactly one request carrying true.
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
  // When a hang-up fails, all 13 connections are still hung up in list order and the result is
  // false. Without dial-up nothing is hung up and the result is false.
  const struct {
    bool Available;
    bool HangUpWorks;
    bool Result;
    std::size_t HangUps;
  } cases[] = {{true, true, true, 13}, {true, false, false, 13}, {false, true, false, 0}};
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
  // With no active connection the result is true.
  platform.ActiveConnectionList.clear();
  EXPECT_TRUE(HangUpAllConnections());
  EXPECT_TRUE(platform.HangUps.empty());
}

}  // namespace
