// Expected checksums end to end: tvxget --checksum against nginx and vsftpd on 127.0.0.1.
// A download counts as downloaded only when its file matches; a mismatch fails the run,
// says so and leaves the file under its partial name.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fakes/ChildProgram.h"
#include "fakes/RealFtpServer.h"
#include "fakes/RealServers.h"
#include "fakes/TestPaths.h"
#include "fakes/TvxgetWords.h"

namespace fs = std::filesystem;

namespace {

constexpr auto kRunLimit = std::chrono::seconds(120);

// One million "a": the digests are the published test vectors of the algorithms.
const std::string kContent(1000000, 'a');
constexpr const char* kSha256 = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
constexpr const char* kSha512 =
    "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
    "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b";
constexpr const char* kSha1 = "34aa973cd4c4daa4f61eeb2bdbad27316534016f";
constexpr const char* kMd5 = "7707d6ae4e027c70eea2a935c2296f21";
// The digests of one million "b".
constexpr const char* kOtherSha256 =
    "e57d44305d1b321432135bd8ee95e1612d88662ab611b8c64518a2e4479d3ad9";
constexpr const char* kOtherMd5 = "05093f151ce1ea141547d73845a46f5e";

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

class TvxgetChecksum : public ::testing::Test {
 protected:
  void SetUp() override {
    PrepareChildFolders(folder.Path());
    fs::create_directories(www);
    ASSERT_TRUE(WriteWholeFile(www / "a.bin", kContent));
  }
  fs::path Downloads() const { return folder.Path() / "dl"; }
  std::string List() const { return ReadWholeFile(folder.Path() / "home/lists/default.xml"); }

  // Runs tvxget on `url` with the checksum and checks the outcome: the file under its name
  // on a match, under its partial name and a failed run on a mismatch.
  // `computed` is the file's digest in the algorithm of the checksum.
  void Expect(const std::string& url, const std::string& checksum, bool matches,
              const std::string& computed) {
    SCOPED_TRACE(checksum);
    fs::remove_all(Downloads());
    // Each case is a new download, not the entry of the last one.
    fs::remove(folder.Path() / "home/lists/default.xml");
    TTvxget run(folder.Path(), {"-q", "-d", Downloads().string(), "--checksum", checksum, url});
    const int status = run.Wait();
    const fs::path target = Downloads() / "a.bin";
    if (matches) {
      EXPECT_EQ(status, 0) << run.Output();
      EXPECT_EQ(ReadWholeFile(target), kContent);
      EXPECT_FALSE(fs::exists(fs::path(target.string() + ".TVXf")));
    } else {
      EXPECT_EQ(status, 1) << run.Output();
      EXPECT_NE(run.Output().find("checksum mismatch"), std::string::npos) << run.Output();
      // Both values, the expected one as typed in whatever case.
      EXPECT_NE(run.Output().find(computed), std::string::npos) << run.Output();
      const std::string expected = checksum.substr(checksum.find(':') + 1);
      EXPECT_NE(Upper(run.Output()).find(Upper(expected)), std::string::npos) << run.Output();
      EXPECT_FALSE(fs::exists(target));
      EXPECT_EQ(ReadWholeFile(fs::path(target.string() + ".TVXf")), kContent);
    }
  }

  TTempFolder folder;
  fs::path www = folder.Path() / "www";
};

struct TCase {
  std::string Checksum;
  bool Matches;
  std::string Computed;
};

const std::vector<TCase> kCases = {
    {std::string("sha256:") + kSha256, true, kSha256},
    {std::string("SHA-256:") + Upper(kSha256), true, kSha256},
    {std::string("sha512:") + kSha512, true, kSha512},
    {std::string("sha1:") + Upper(kSha1), true, kSha1},
    {std::string("md5:") + kMd5, true, kMd5},
    {std::string("sha256:") + kOtherSha256, false, kSha256},
    {std::string("MD5:") + Upper(kOtherMd5), false, kMd5},
};

TEST_F(TvxgetChecksum, OverHttpAFileCountsOnlyWhenItMatches) {
  TNginxServer web(folder.Path() / "nginx", www);
  ASSERT_TRUE(web.Started()) << web.Error();
  for (const TCase& c : kCases)
    Expect(web.Url("/a.bin"), c.Checksum, c.Matches, c.Computed);
}

TEST_F(TvxgetChecksum, OverFtpAFileCountsOnlyWhenItMatches) {
  TVsftpdServer ftp(folder.Path() / "vsftpd", www);
  ASSERT_TRUE(ftp.Started()) << ftp.Error();
  for (const TCase& c : {kCases[1], kCases[4], kCases[5], kCases[6]})
    Expect(ftp.FtpUrl("/a.bin"), c.Checksum, c.Matches, c.Computed);
}

TEST_F(TvxgetChecksum, AMalformedChecksumIsRefusedBeforeAnythingStarts) {
  const std::string url = "http://127.0.0.1:9/a.bin";
  struct TRefusal {
    std::vector<std::string> Arguments;
    const char* Says;
  };
  const TRefusal refusals[] = {
      {{"--checksum", "crc32:1234abcd", url}, "no known algorithm"},
      {{"--checksum", std::string(kSha256), url}, "no known algorithm"},
      {{"--checksum", std::string("sha256:") + std::string(kSha256).substr(1), url},
       "wrong number of digits"},
      {{"--checksum", std::string("sha1:") + kSha256, url}, "wrong number of digits"},
      {{"--checksum", "md5:7707d6ae4e027c70eea2a935c2296g21", url}, "not a hexadecimal digit"},
      {{"--checksum", "", url}, "empty"},
      {{"--checksum"}, "needs a value"},
      {{"--checksum", std::string("md5:") + kMd5, url, url + "2"}, "one URL"},
  };
  for (const TRefusal& r : refusals) {
    TTvxget run(folder.Path(), r.Arguments);
    EXPECT_EQ(run.Wait(), 2) << r.Says;
    EXPECT_NE(run.Output().find(r.Says), std::string::npos) << run.Output();
  }
  EXPECT_FALSE(fs::exists(folder.Path() / "home/lists/default.xml"));
}

// The checksum is kept with the entry: a run that was interrupted and resumed by a command
// without it still checks the whole file.
TEST_F(TvxgetChecksum, AResumedDownloadIsCheckedWithTheStoredChecksum) {
  TNginxServer web(folder.Path() / "nginx", www, "limit_rate 200k;");
  ASSERT_TRUE(web.Started()) << web.Error();
  const fs::path partial = Downloads() / "a.bin.TVXf";
  for (const TCase& c : {kCases[0], kCases[5]}) {
    SCOPED_TRACE(c.Checksum);
    fs::remove_all(Downloads());
    fs::remove(folder.Path() / "home/lists/default.xml");
    fs::create_directories(Downloads());
    const std::vector<std::string> plain = {
        "-q", "-s", "1", "-d", Downloads().string(), web.Url("/a.bin")};
    std::vector<std::string> first = plain;
    first.insert(first.begin(), {"--checksum", c.Checksum});
    TTvxget interrupted(folder.Path(), first);
    ASSERT_TRUE(WaitInFolder(
        Downloads(), [&] { return SizeOf(partial) >= 200 * 1024; }, kRunLimit))
        << interrupted.Output();
    interrupted.Signal(SIGINT);
    ASSERT_EQ(interrupted.Wait(), 130) << interrupted.Output();
    ASSERT_GT(TablePosition(partial), 0);
    EXPECT_NE(List().find("<Checksum>" + c.Checksum + "</Checksum>"), std::string::npos) << List();

    TTvxget resumed(folder.Path(), plain);
    const int status = resumed.Wait();
    if (c.Matches) {
      EXPECT_EQ(status, 0) << resumed.Output();
      EXPECT_EQ(ReadWholeFile(Downloads() / "a.bin"), kContent);
    } else {
      EXPECT_EQ(status, 1) << resumed.Output();
      EXPECT_NE(resumed.Output().find("checksum mismatch"), std::string::npos) << resumed.Output();
      EXPECT_FALSE(fs::exists(Downloads() / "a.bin"));
      EXPECT_EQ(ReadWholeFile(partial), kContent);
    }
  }
}

}  // namespace
