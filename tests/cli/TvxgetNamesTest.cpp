// The names tvxget saves under, end to end: the real program against nginx and a Python web
// application on 127.0.0.1, with Content-Disposition headers and redirections.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Language.h"
#include "fakes/AccessLog.h"
#include "fakes/ChildProgram.h"
#include "fakes/RealServers.h"
#include "fakes/TestPaths.h"
#include "fakes/TvxgetWords.h"
#include "programs/tvxget/CommandLine.h"
#include "programs/tvxget/Console.h"

namespace fs = std::filesystem;

namespace {

// A guard against a program that hangs, not a measure of anything.
constexpr auto kRunLimit = std::chrono::seconds(120);

// Locations that name their file by a header; /named/ takes its name from a flag file, so that
// a test can change it between runs.
std::string DispositionConfig(const fs::path& flag) {
  return R"(
    location /utf/ {
      add_header Content-Disposition "attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf; filename=\"resume.pdf\"";
    }
    location /latin/ {
      add_header Content-Disposition "attachment; filename*=iso-8859-1''caf%E9.txt";
    }
    location /hidden/ {
      add_header Content-Disposition "inline; filename=\"../../.profile\"";
    }
    location /named/ {
      limit_rate 256k;
      set $name kept.bin;
      if (-f )" +
         flag.string() +
         R"() { set $name renamed.bin; }
      add_header Content-Disposition "attachment; filename=$name";
    }
)";
}

class TvxgetNames : public ::testing::Test {
 protected:
  void SetUp() override {
    PrepareChildFolders(folder.Path());
    // Names of their own: addresses that end alike are one name to the list until the
    // first reply renames them.
    for (const char* dir : {"utf", "latin", "hidden", "named"}) {
      fs::create_directories(www / dir);
      ASSERT_TRUE(WriteWholeFile(www / dir / (std::string(dir) + ".bin"), content));
    }
  }
  fs::path Downloads() const { return folder.Path() / "dl"; }
  std::string List() const { return ReadWholeFile(folder.Path() / "home/lists/default.xml"); }

  TTempFolder folder;
  fs::path www = folder.Path() / "www";
  fs::path flag = folder.Path() / "renamed.flag";
  std::string content = RandomBytes(64 * 1024, 51);
};

TEST_F(TvxgetNames, TheHeaderNamesTheFileUnlessTheUserDoes) {
  TNginxServer web(folder.Path() / "nginx", www, DispositionConfig(flag));
  ASSERT_TRUE(web.Started()) << web.Error();

  TTvxget run(folder.Path(), {"-q", "-d", Downloads().string(), web.Url("/utf/utf.bin"),
                              web.Url("/latin/latin.bin"), web.Url("/hidden/hidden.bin")});
  ASSERT_EQ(run.Wait(), 0) << run.Output();
  const char* expected[] = {"r\xc3\xa9sum\xc3\xa9.pdf", "caf\xc3\xa9.txt", "_.profile"};
  for (const char* name : expected) {
    EXPECT_TRUE(ReadWholeFile(Downloads() / name) == content) << name;
    EXPECT_NE(List().find("<FileName>" + (Downloads() / name).string() + "</FileName>"),
              std::string::npos)
        << name;
  }
  EXPECT_FALSE(fs::exists(Downloads() / "utf.bin"));
  EXPECT_FALSE(fs::exists(folder.Path() / ".profile"));

  TTvxget typed(folder.Path(), {"-q", "-d", Downloads().string(), "-o", ".my résumé.pdf",
                                web.Url("/utf/utf.bin?again")});
  ASSERT_EQ(typed.Wait(), 0) << typed.Output();
  // A name the user typed is kept as typed, leading dot and all.
  EXPECT_TRUE(ReadWholeFile(Downloads() / ".my résumé.pdf") == content);
}

TEST_F(TvxgetNames, AResumedDownloadKeepsItsFirstName) {
  const std::string big = RandomBytes(1536 * 1024, 52);
  ASSERT_TRUE(WriteWholeFile(www / "named" / "named.bin", big));
  TNginxServer web(folder.Path() / "nginx", www, DispositionConfig(flag));
  ASSERT_TRUE(web.Started()) << web.Error();
  const std::vector<std::string> arguments = {
      "-q", "-s", "1", "-d", Downloads().string(), web.Url("/named/named.bin")};

  auto first = std::make_unique<TTvxget>(folder.Path(), arguments);
  fs::create_directories(Downloads());
  const fs::path partial = Downloads() / "kept.bin.TVXf";
  ASSERT_TRUE(WaitInFolder(
      Downloads(), [&] { return SizeOf(partial) >= 300 * 1024; }, kRunLimit))
      << first->Output();
  first->Signal(SIGINT);
  EXPECT_EQ(first->Wait(), 130) << first->Output();
  const std::int32_t kept = TablePosition(partial);
  ASSERT_GT(kept, 0);

  // The server names the file differently now; the download goes on under its first name.
  ASSERT_TRUE(WriteWholeFile(flag, "1"));
  TTvxget second(folder.Path(), arguments);
  ASSERT_EQ(second.Wait(), 0) << second.Output();
  EXPECT_TRUE(ReadWholeFile(Downloads() / "kept.bin") == big);
  EXPECT_FALSE(fs::exists(Downloads() / "renamed.bin"));
  EXPECT_FALSE(fs::exists(Downloads() / "renamed.bin.TVXf"));
  // The second run asked for the rest only.
  const auto requests = AccessLogRequests(web.AccessLog());
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().first, 206) << web.AccessLog();
  EXPECT_EQ(requests.back().second, static_cast<long>(big.size()) - kept) << web.AccessLog();
}

// "cd ~ && tvxget http://host/tool.tgz", and the server redirects to "/.bash_profile".
TEST_F(TvxgetNames, ARedirectionToAHiddenFileCreatesNoHiddenFile) {
  ASSERT_TRUE(WriteWholeFile(www / ".bash_profile", content));
  TGunicornServer app(folder.Path() / "gunicorn", www);
  ASSERT_TRUE(app.Started()) << app.Error();

  TTvxget run(folder.Path(),
              {"-d", Downloads().string(), app.Url("/redirect/302?to=/files/.bash_profile")});
  ASSERT_EQ(run.Wait(), 0) << run.Output();
  EXPECT_TRUE(ReadWholeFile(Downloads() / "_.bash_profile") == content);
  EXPECT_FALSE(fs::exists(Downloads() / ".bash_profile"));
  EXPECT_NE(run.Output().find("saved as " + (Downloads() / "_.bash_profile").string()),
            std::string::npos)
      << run.Output();
}

TEST(TvxgetCommandLine, ANameIsGivenForOneAddressOnly) {
  std::string error;
  const auto one = ParseGetArguments({"-o", "x.zip", "http://h.example/a"}, error);
  ASSERT_TRUE(one) << error;
  EXPECT_EQ(one->SaveAs, "x.zip");
  const std::vector<std::string> wrong[] = {
      {"-o", "x.zip", "http://h.example/a", "http://h.example/b"},
      {"-o", "a/b", "http://h.example/a"},
      {"-o", "", "http://h.example/a"},
      {"http://h.example/a", "-o"},
  };
  for (const auto& words : wrong) {
    error.clear();
    EXPECT_FALSE(ParseGetArguments(words, error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(TvxgetConsole, ProgressLinesCarryNoTerminalControl) {
  TProgressLine line{
      "a\x1b]0;owned\x07\xc2\x9b"
      "2J.bin",
      100,
      50,
      10,
      0,
      1};
  const std::string text = FormatProgressLine(line);
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    EXPECT_TRUE(u >= 0x20 && u != 0x7F) << text;
  }
  EXPECT_TRUE(text.starts_with("a?]0;owned??2J.bin")) << text;
}

}  // namespace
