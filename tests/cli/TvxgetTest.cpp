// tvxget end to end: the real program, the real list file and engine, against nginx on
// 127.0.0.1. Each test has its own program folder, settings and download folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/Language.h"
#include "base/Scrambling.h"
#include "downloads/ListFileFormat.h"
#include "engine/PartFile.h"
#include "fakes/AccessLog.h"
#include "fakes/ChildProgram.h"
#include "fakes/RealServers.h"
#include "fakes/TestPaths.h"
#include "fakes/TvxgetWords.h"

namespace fs = std::filesystem;

namespace {

// The body bytes nginx sent, per request, in the order of its access log.
std::vector<long> SentBytes(const std::string& accessLog) {
  std::vector<long> sent;
  for (const std::pair<int, long>& request : AccessLogRequests(accessLog))
    sent.push_back(request.second);
  return sent;
}

class Tvxget : public ::testing::Test {
 protected:
  void SetUp() override {
    PrepareChildFolders(folder.Path());
    fs::create_directories(www);
    ASSERT_TRUE(language.LoadLanguage(TVX_SOURCE_DIR "/data/Languages/English.lng"));
  }

  fs::path ListFile() const { return folder.Path() / "home/lists/default.xml"; }
  std::string List() const { return ReadWholeFile(ListFile()); }
  fs::path Downloads() const { return folder.Path() / "dl"; }

  TTempFolder folder;
  fs::path www = folder.Path() / "www";
  TLanguage language;
};

TEST_F(Tvxget, DownloadsAFileAndRenamesItsPartialFile) {
  const std::string content = RandomBytes(600 * 1024, 31);
  ASSERT_TRUE(WriteWholeFile(www / "file.bin", content));
  TNginxServer web(folder.Path() / "nginx", www);
  ASSERT_TRUE(web.Started()) << web.Error();

  TTvxget run(folder.Path(), {"-q", "-d", Downloads().string(), web.Url("/file.bin")});
  ASSERT_EQ(run.Wait(), 0) << run.Output();
  EXPECT_EQ(ReadWholeFile(Downloads() / "file.bin"), content);
  EXPECT_FALSE(fs::exists(Downloads() / "file.bin.TVXf"));
  EXPECT_NE(List().find("<State>2</State>"), std::string::npos) << List();
  EXPECT_NE(List().find("<FileName>" + (Downloads() / "file.bin").string() + "</FileName>"),
            std::string::npos);
}

// A limited run of five sections delivers the file whole; the limit holds for the run only
// and is not written into the settings.
TEST_F(Tvxget, ALimitedRunDeliversTheFileWholeAndLeavesTheSettingAlone) {
  const std::string content = RandomBytes(1536 * 1024, 37);
  ASSERT_TRUE(WriteWholeFile(www / "file.bin", content));
  TNginxServer web(folder.Path() / "nginx", www);
  ASSERT_TRUE(web.Started()) << web.Error();

  TTvxget run(folder.Path(), {"-q", "-s", "5", "--limit-rate", "1M", "-d", Downloads().string(),
                              web.Url("/file.bin")});
  ASSERT_EQ(run.Wait(), 0) << run.Output();
  EXPECT_EQ(ReadWholeFile(Downloads() / "file.bin"), content);
  const std::string settings = ReadWholeFile(folder.Path() / "config/Orvel/HKCU.ini");
  EXPECT_NE(settings.find("MaxDownloadRate="), std::string::npos) << settings;
  EXPECT_EQ(settings.find("1048576"), std::string::npos) << settings;
}

// The address a user gives often answers with a redirection that names no server (the
// common Python web stack sends "Location: /path"); the download ends with the file, saved
// under the name the redirection led to.
TEST_F(Tvxget, FollowsARelativeRedirectionOfAPythonWebApplication) {
  const std::string content = RandomBytes(300 * 1024, 32);
  ASSERT_TRUE(WriteWholeFile(www / "target.bin", content));
  TGunicornServer app(folder.Path() / "gunicorn", www);
  ASSERT_TRUE(app.Started()) << app.Error();

  TTvxget run(folder.Path(),
              {"-q", "-d", Downloads().string(), app.Url("/redirect/302?to=/files/target.bin")});
  ASSERT_EQ(run.Wait(), 0) << run.Output();
  EXPECT_EQ(ReadWholeFile(Downloads() / "target.bin"), content);
  EXPECT_NE(app.AccessLog().find("\"GET /files/target.bin "), std::string::npos) << app.AccessLog();
}

// A download that runs slowly enough to be interrupted half-way, with one section.
class SlowTvxget : public Tvxget {
 protected:
  void SetUp() override {
    Tvxget::SetUp();
    ASSERT_TRUE(WriteWholeFile(www / "big.bin", content));
    web = std::make_unique<TNginxServer>(folder.Path() / "nginx", www, "limit_rate 256k;");
    ASSERT_TRUE(web->Started()) << web->Error();
    arguments = {"-q", "-s", "1", "-d", Downloads().string(), web->Url("/big.bin")};
  }

  // Starts tvxget and waits until its partial file has grown to `bytes`. (Its table is read
  // only once the program is stopped: while it writes, the tail may be data.)
  std::unique_ptr<TTvxget> StartAndWaitFor(std::uintmax_t bytes) {
    auto run = std::make_unique<TTvxget>(folder.Path(), arguments);
    fs::create_directories(Downloads());
    EXPECT_TRUE(WaitInFolder(Downloads(), [&] { return SizeOf(Partial()) >= bytes; }))
        << run->Output();
    return run;
  }
  fs::path Partial() const { return Downloads() / "big.bin.TVXf"; }

  const std::string content = RandomBytes(1536 * 1024, 32);
  std::unique_ptr<TNginxServer> web;
  std::vector<std::string> arguments;
};

TEST_F(SlowTvxget, AKilledRunResumesAndFetchesOnlyWhatWasMissing) {
  auto first = StartAndWaitFor(400 * 1024);
  first->Signal(SIGKILL);
  EXPECT_EQ(first->Wait(), 128 + SIGKILL);
  const std::int32_t kept = TablePosition(Partial());
  ASSERT_GT(kept, 300 * 1024);
  ASSERT_LT(kept, static_cast<std::int32_t>(content.size()));
  // nginx logs the broken request once it notices; the second run's requests come after it.
  ASSERT_TRUE(WaitInFolder(web->Folder(), [&] { return SentBytes(web->AccessLog()).size() == 1; }));

  TTvxget second(folder.Path(), arguments);
  ASSERT_EQ(second.Wait(), 0) << second.Output();
  EXPECT_EQ(ReadWholeFile(Downloads() / "big.bin"), content);
  const std::vector<long> sent = SentBytes(web->AccessLog());
  long again = 0;
  for (std::size_t i = 1; i < sent.size(); ++i)
    again += sent[i];
  EXPECT_EQ(again, static_cast<long>(content.size()) - kept);
  // The same address merged with its entry.
  const std::string list = List();
  EXPECT_EQ(list.find("<DownloadFile>"), list.rfind("<DownloadFile>"));
}

// A kill at any moment loses neither a download that has finished nor one that was added
// and still waits its turn: the list on disk holds both as they were.
TEST_F(SlowTvxget, AKillLosesNeitherAFinishedDownloadNorAWaitingOne) {
  const std::string small = RandomBytes(20 * 1024, 33);
  ASSERT_TRUE(WriteWholeFile(www / "small.bin", small));
  ASSERT_TRUE(WriteWholeFile(www / "big2.bin", content));
  ASSERT_TRUE(WriteWholeFile(www / "last.bin", content));
  // Three at a time (the settings' default): last.bin waits.
  arguments = {"-q",
               "-s",
               "1",
               "-d",
               Downloads().string(),
               web->Url("/small.bin"),
               web->Url("/big.bin"),
               web->Url("/big2.bin"),
               web->Url("/last.bin")};
  auto run = std::make_unique<TTvxget>(folder.Path(), arguments);
  fs::create_directories(Downloads());
  ASSERT_TRUE(WaitInFolder(Downloads(), [&] {
    return fs::exists(Downloads() / "small.bin") && SizeOf(Partial()) >= 100 * 1024;
  })) << run->Output();
  run->Signal(SIGKILL);
  EXPECT_EQ(run->Wait(), 128 + SIGKILL);

  EXPECT_EQ(ReadWholeFile(Downloads() / "small.bin"), small);
  const std::string list = List();
  const auto entryOf = [&list](const std::string& url) {
    const std::size_t at = list.find("<URL>" + url + "</URL>");
    if (at == std::string::npos) return std::string();
    const std::size_t begin = list.rfind("<DownloadFile>", at);
    return list.substr(begin, list.find("</DownloadFile>", at) - begin);
  };
  const std::string finished = entryOf(web->Url("/small.bin"));
  EXPECT_NE(finished.find("<State>2</State>"), std::string::npos) << list;
  EXPECT_NE(finished.find("<FileName>" + (Downloads() / "small.bin").string() + "</FileName>"),
            std::string::npos)
      << list;
  for (const char* name : {"/big.bin", "/big2.bin", "/last.bin"})
    EXPECT_NE(entryOf(web->Url(name)), "") << name << "\n" << list;
}

// With five sections the table holds several ranges when the run is killed: each claims only
// bytes that are the server's at their place, and the next run fills the rest.
TEST_F(SlowTvxget, AKilledRunOfFiveSectionsKeepsOnlyTrueRangesAndResumes) {
  arguments[2] = "5";
  // The last range's first bytes are in once the file reaches near the end.
  auto first = StartAndWaitFor(content.size() - 128 * 1024);
  first->Signal(SIGKILL);
  EXPECT_EQ(first->Wait(), 128 + SIGKILL);
  const std::string part = ReadWholeFile(Partial());
  const std::int64_t tail = std::min<std::int64_t>(kLargeTrailerSize, part.size());
  const TTrailerReading table =
      ReadTrailer(static_cast<std::int64_t>(part.size()),
                  std::string_view(part).substr(part.size() - tail), true);
  ASSERT_EQ(table.Status, TTrailerStatus::Valid);
  int withData = 0;
  for (const TSectionRange& r : table.Ranges) {
    if (r.EndPos <= 0 || r.Position == r.StartPos) continue;
    ++withData;
    ASSERT_LE(r.Position, table.DataEnd);
    EXPECT_TRUE(part.substr(r.StartPos, r.Position - r.StartPos) ==
                content.substr(r.StartPos, r.Position - r.StartPos))
        << "range from " << r.StartPos;
  }
  EXPECT_GE(withData, 2);

  TTvxget second(folder.Path(), arguments);
  ASSERT_EQ(second.Wait(), 0) << second.Output();
  EXPECT_TRUE(ReadWholeFile(Downloads() / "big.bin") == content);
}

TEST_F(SlowTvxget, ARunLeavesAListInUseAloneUntilItsOwnerIsGone) {
  auto first = StartAndWaitFor(100 * 1024);
  const fs::path link = folder.Path() / "link.xml";
  fs::create_symlink(ListFile(), link);
  const std::string other = web->Url("/other.bin");
  // The program's own list, and the same list under another name.
  const std::vector<std::string> seconds[] = {
      {"-q", "-d", Downloads().string(), other},
      {"-q", "-l", link.string(), "-d", Downloads().string(), other},
  };
  for (const auto& words : seconds) {
    TTvxget second(folder.Path(), words);
    EXPECT_EQ(second.Wait(), 2) << second.Output();
    EXPECT_NE(second.Output().find(fs::canonical(ListFile()).string() + " is in use"),
              std::string::npos)
        << second.Output();
    EXPECT_NE(second.Output().find("-l FILE"), std::string::npos) << second.Output();
  }

  // The lock goes with its process, however it ends.
  first->Signal(SIGKILL);
  EXPECT_EQ(first->Wait(), 128 + SIGKILL);
  EXPECT_EQ(List().find("other.bin"), std::string::npos) << List();
  TTvxget third(folder.Path(), {"-q", "-l", link.string(), "-s", "1", "-d", Downloads().string(),
                                web->Url("/big.bin")});
  ASSERT_EQ(third.Wait(), 0) << third.Output();
  EXPECT_EQ(ReadWholeFile(Downloads() / "big.bin"), content);
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(SlowTvxget, AnInterruptPausesAndTheNextRunFinishes) {
  auto first = StartAndWaitFor(200 * 1024);
  first->Signal(SIGINT);
  EXPECT_EQ(first->Wait(), 130) << first->Output();
  EXPECT_NE(List().find("<State>0</State>"), std::string::npos) << List();
  EXPECT_GT(TablePosition(Partial()), 0);  // the partial file keeps its table

  TTvxget second(folder.Path(), arguments);
  ASSERT_EQ(second.Wait(), 0) << second.Output();
  EXPECT_EQ(ReadWholeFile(Downloads() / "big.bin"), content);
  EXPECT_FALSE(fs::exists(Partial()));
}

// A terminal for a child's standard input, with a line already typed.
class TTerminal {
 public:
  explicit TTerminal(const std::string& typed) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The line waits in the terminal until the program reads it.
    if (::write(master_, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
      slave_ = -1;
  }
  ~TTerminal() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  TTerminal(const TTerminal&) = delete;
  TTerminal& operator=(const TTerminal&) = delete;
  int Slave() const { return slave_; }

 private:
  int master_ = -1;
  int slave_ = -1;
};

TEST_F(Tvxget, AUsersFileIsReplacedOnlyWhenTheUserSaysSo) {
  const std::string content = RandomBytes(64 * 1024, 34);
  struct TCase {
    const char* Name;
    std::optional<std::string> Typed;  // none: no terminal
    bool Replaced;
  };
  const TCase cases[] = {
      {"no terminal", std::nullopt, false},
      {"answered no", "n\n", false},
      {"answered with nothing", "\n", false},
      {"answered yes", "y\n", true},
  };
  TNginxServer web(folder.Path() / "nginx", www);
  ASSERT_TRUE(web.Started()) << web.Error();
  fs::create_directories(Downloads());
  int number = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = "f" + std::to_string(++number);
    ASSERT_TRUE(WriteWholeFile(www / (name + ".bin"), content));
    ASSERT_TRUE(WriteWholeFile(Downloads() / (name + ".bin"), "the user's own"));
    std::optional<TTerminal> terminal;
    if (c.Typed) {
      terminal.emplace(*c.Typed);
      ASSERT_GE(terminal->Slave(), 0);
    }
    TTvxget run(folder.Path(), {"-q", "-d", Downloads().string(), web.Url("/" + name + ".bin")},
                terminal ? terminal->Slave() : -1);
    ASSERT_EQ(run.Wait(), 0) << run.Output();
    const fs::path target = Downloads() / (name + ".bin");
    const fs::path aside = Downloads() / (name + "1.bin");
    EXPECT_EQ(run.Output().find("replace it? [y/N]") != std::string::npos, c.Typed.has_value())
        << run.Output();
    // (Compared without printing 64 KiB of random bytes.)
    if (c.Replaced) {
      EXPECT_TRUE(ReadWholeFile(target) == content);
      EXPECT_FALSE(fs::exists(aside));
    } else {
      EXPECT_TRUE(ReadWholeFile(target) == "the user's own");
      EXPECT_TRUE(ReadWholeFile(aside) == content);
      EXPECT_NE(
          run.Output().find(target.string() + " exists and is kept; the download is saved as " +
                            aside.filename().string()),
          std::string::npos)
          << run.Output();
      EXPECT_NE(List().find("<FileName>" + aside.string() + "</FileName>"), std::string::npos);
    }
  }
}

TEST_F(Tvxget, AMissingFileEndsWithItsMessage) {
  TNginxServer web(folder.Path() / "nginx", www);
  ASSERT_TRUE(web.Started()) << web.Error();
  TTvxget run(folder.Path(), {"-q", "-d", Downloads().string(), web.Url("/missing.bin")});
  EXPECT_EQ(run.Wait(), 1);
  EXPECT_NE(
      run.Output().find(Text(lsDownloadMessages, 20054) + ": " + Text(lsDownloadMessages, 20056)),
      std::string::npos)
      << run.Output();
}

TEST_F(Tvxget, ALoginInTheAddressIsStoredScrambled) {
  const std::string content = RandomBytes(64 * 1024, 33);
  fs::create_directories(www / "private");
  ASSERT_TRUE(WriteWholeFile(www / "private/f.bin", content));
  ASSERT_TRUE(WriteWholeFile(folder.Path() / "users", "alice:{PLAIN}s3cr3t\n"));
  TNginxServer web(folder.Path() / "nginx", www,
                   "location /private/ { auth_basic \"p\"; auth_basic_user_file " +
                       (folder.Path() / "users").string() + "; }");
  ASSERT_TRUE(web.Started()) << web.Error();
  std::string address = web.Url("/private/f.bin");
  address.insert(address.find("//") + 2, "alice:s3cr3t@");

  TTvxget run(folder.Path(), {"-q", "-d", Downloads().string(), address});
  ASSERT_EQ(run.Wait(), 0) << run.Output();
  EXPECT_EQ(ReadWholeFile(Downloads() / "f.bin"), content);
  const std::string list = List();
  EXPECT_NE(list.find("<URL>" + web.Url("/private/f.bin") + "</URL>"), std::string::npos) << list;
  // The scrambler's alphabet holds markup characters, which the file escapes.
  EXPECT_NE(list.find("<User>" + EscapeMarkup(ScramblePassword("alice")) + "</User>"),
            std::string::npos);
  EXPECT_NE(list.find("<Password>" + EscapeMarkup(ScramblePassword("s3cr3t")) + "</Password>"),
            std::string::npos);
  EXPECT_EQ(list.find("s3cr3t"), std::string::npos);
}

// A signed link as object stores hand them out: a query of two thousand characters, which
// nginx ignores (without "%2F": a "/" in the query still names the file, a rule of its own). The
// whole address reaches the server, the list keeps it as given, and a later run reads it back and
// keeps it when it saves the list again.
TEST_F(Tvxget, ALongSignedAddressDownloadsAndStaysWholeInTheList) {
  const std::string content = RandomBytes(200 * 1024, 34);
  ASSERT_TRUE(WriteWholeFile(www / "file.bin", content));
  ASSERT_TRUE(WriteWholeFile(www / "other.bin", "other"));
  TNginxServer web(folder.Path() / "nginx", www);
  ASSERT_TRUE(web.Started()) << web.Error();
  std::string address = web.Url("/file.bin") + "?X-Expires=1700000000";
  for (int i = 0; address.size() < 2000; ++i)
    address += "&X-Part" + std::to_string(i) + "=a%2Bb-" + std::to_string(i * 7919);

  TTvxget run(folder.Path(), {"-q", "-d", Downloads().string(), address});
  ASSERT_EQ(run.Wait(), 0) << run.Output();
  std::string saved;
  for (const fs::directory_entry& file : fs::directory_iterator(Downloads()))
    saved += file.path().filename().string() + " ";
  EXPECT_TRUE(ReadWholeFile(Downloads() / "file.bin") == content) << saved;
  const std::string target = address.substr(address.find("/file.bin"));
  EXPECT_NE(web.AccessLog().find("\"GET " + target + " HTTP/1."), std::string::npos);
  const std::string stored = "<URL>" + EncodeListValue(address) + "</URL>";
  EXPECT_NE(List().find(stored), std::string::npos) << List().substr(0, 400);

  TTvxget next(folder.Path(), {"-q", "-d", Downloads().string(), web.Url("/other.bin")});
  ASSERT_EQ(next.Wait(), 0) << next.Output();
  EXPECT_NE(List().find(stored), std::string::npos) << List().substr(0, 400);
  EXPECT_NE(List().find("<URL>" + web.Url("/other.bin") + "</URL>"), std::string::npos);
}

TEST_F(Tvxget, BadInputSaysWhatIsWrongAndLeavesTheListAlone) {
  fs::create_directories(ListFile().parent_path());
  const std::string before = "<DownloadList NextID=\"4\">\r\n</DownloadList>\r\n";
  ASSERT_TRUE(WriteWholeFile(ListFile(), before));
  ASSERT_TRUE(WriteWholeFile(folder.Path() / "plain", "x"));
  fs::create_directories(folder.Path() / "adir");
  const std::string url = "http://127.0.0.1:9/a.bin";
  struct TCase {
    std::vector<std::string> Arguments;
    const char* Says;
  };
  const TCase cases[] = {
      {{}, "no URL given"},
      {{"-s", "11", url}, "-s needs"},
      {{"-x", url}, "unknown option -x"},
      {{"-d"}, "needs a value"},
      {{"--limit-rate", "4X", url}, "--limit-rate needs"},
      {{"--limit-rate", "-1", url}, "--limit-rate needs"},
      {{"--limit-rate", "2048M", url}, "--limit-rate needs"},
      {{"--limit-rate", "K", url}, "--limit-rate needs"},
      {{"not a url"}, "not a valid"},
      {{url, "ftp://"}, "not a valid"},
      {{url + "?" + std::string(9000, 'q')}, "9025 characters long; at most 8192 are taken"},
      // Not plain FTP with the password in the clear: another protocol, refused.
      {{"ftps://user:pw@127.0.0.1:9/a.bin"}, "not a valid http, https or ftp address"},
      {{"-d", (folder.Path() / "plain/sub").string(), url}, "cannot create the save folder"},
      {{"-l", (folder.Path() / "adir").string(), url}, "cannot read the download list"},
  };
  for (const TCase& c : cases) {
    TTvxget run(folder.Path(), c.Arguments);
    EXPECT_EQ(run.Wait(), 2) << c.Says;
    EXPECT_NE(run.Output().find(c.Says), std::string::npos) << run.Output();
    EXPECT_EQ(ReadWholeFile(ListFile()), before) << c.Says;
  }
}

}  // namespace
