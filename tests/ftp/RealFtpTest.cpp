// FTP downloads from a real vsftpd on 127.0.0.1, passive and active, with the real Qt
// platform: sockets, listening sockets, timers and the event loop as the program runs them.

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/HeadlessMainWindow.h"
#include "engine/FTPDownloadJob.h"
#include "engine/URL.h"
#include "fakes/JobRig.h"
#include "fakes/QtEventLoop.h"
#include "fakes/RealFtpServer.h"
#include "qtplatform/QtPlatform.h"

namespace fs = std::filesystem;

namespace {

// Generous: the machine may be busy with other builds and the sanitizers.
constexpr int kPatienceMs = 90000;
constexpr std::size_t kFileSize = 20 * 1024 * 1024;
// Slow enough that several sections overlap and a pause finds the transfer midway.
constexpr std::int64_t kRate = 5 * 1024 * 1024;

QCoreApplication& Application() {
  return QtTestApplication("tests_ftp");
}

bool RunUntil(const std::function<bool()>& condition, int patienceMs = kPatienceMs) {
  return RunEventsUntil(condition, patienceMs);
}

const std::string& FileBytes() {
  static const std::string bytes = RandomBytes(kFileSize, 2026);
  return bytes;
}

class RealFtp : public ::testing::Test {
 protected:
  RealFtp() : pub(folder.Path() / "pub") {
    fs::create_directories(pub);
    EXPECT_TRUE(WriteWholeFile(pub / "big.bin", FileBytes()));
    rig.UseRealServerSettings();
  }

  TFTPDownloadJob& Start(const std::string& url) { return rig.Start(url); }
  bool RunToEnd() {
    return RunUntil([this] { return rig.Finished(); });
  }
  std::string Result() const { return ReadWholeFile(job->PartFileName); }
  // Downloads `url` from the start: the file must end whole, byte for byte, without a message.
  void DownloadAfresh(const std::string& url) {
    entry.MaxActiveSections = 0;
    entry.CompleteCalls = 0;
    fs::remove(entry.FileName + ".TVXf");
    Start(url);
    ASSERT_TRUE(RunToEnd()) << "no end within the patience:\n" << job->LogText;
    ASSERT_EQ(job->State, dsDownloaded) << job->LogText;
    EXPECT_TRUE(Result() == FileBytes()) << "the file differs from the server's";
    EXPECT_TRUE(window.Messages.empty());
  }

  QCoreApplication& application = Application();
  TQtPlatform platform;
  TFtpRig rig{&platform};
  TTempFolder& folder = rig.Folder;
  fs::path pub;
  THeadlessMainWindow& window = rig.Fake.Window;
  TProgramOptions& options = rig.Options;
  TJobTestEntry& entry = rig.Entry;
  std::unique_ptr<TFTPDownloadJob>& job = rig.Job;
};

TEST_F(RealFtp, PassiveAndActiveWithOneAndFiveSections) {
  TVsftpdServer ftp(folder.Path() / "vsftpd", pub, {false, kRate});
  ASSERT_TRUE(ftp.Started()) << ftp.Error();
  struct TCase {
    bool Passive;
    int Sections;
  };
  for (const TCase c : {TCase{true, 1}, TCase{false, 1}, TCase{true, 5}, TCase{false, 5}}) {
    SCOPED_TRACE(std::string(c.Passive ? "passive, " : "active, ") + std::to_string(c.Sections));
    options.UseFTPPASVMode = c.Passive;
    options.MaxNumberSections = c.Sections;
    ASSERT_NO_FATAL_FAILURE(DownloadAfresh(ftp.FtpUrl("/big.bin")));
    if (c.Sections == 1) {
      EXPECT_EQ(entry.MaxActiveSections, 1);
    } else {
      EXPECT_GE(entry.MaxActiveSections, 3);
    }
    const bool sawPasv = job->LogText.find("<0-- PASV") != std::string::npos;
    const bool sawPort = job->LogText.find("<0-- PORT 127,0,0,1,") != std::string::npos;
    EXPECT_EQ(sawPasv, c.Passive);
    EXPECT_EQ(sawPort, !c.Passive);
  }
}

// A second server stack: its replies to ABOR, NOOP and REST and its way of closing a data
// connection are not vsftpd's.
TEST_F(RealFtp, FiveSectionsOnPyftpdlibPassiveAndActive) {
  if (!TPyftpdlibServer::Installed()) GTEST_SKIP() << "python3-pyftpdlib is not installed";
  TPyftpdlibServer ftp(folder.Path() / "pyftpdlib", pub);
  ASSERT_TRUE(ftp.Started()) << ftp.Error();
  options.MaxNumberSections = 5;
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    options.UseFTPPASVMode = passive;
    ASSERT_NO_FATAL_FAILURE(DownloadAfresh(ftp.FtpUrl("/big.bin")));
    EXPECT_GE(entry.MaxActiveSections, 3);
  }
}

TEST_F(RealFtp, AnInterruptedDownloadResumesFromItsPartialFile) {
  TVsftpdServer ftp(folder.Path() / "vsftpd", pub, {false, kRate});
  ASSERT_TRUE(ftp.Started()) << ftp.Error();
  options.MaxNumberSections = 3;
  options.UseFTPPASVMode = false;
  Start(ftp.FtpUrl("/big.bin"));
  ASSERT_TRUE(RunUntil([this] { return job->Downloaded >= static_cast<int>(kFileSize / 4); }))
      << job->LogText;
  job->Pause();
  ASSERT_TRUE(RunUntil([this] { return job->State == dsPause; })) << job->LogText;
  const std::int64_t kept = job->Downloaded;
  ASSERT_LT(kept, static_cast<std::int64_t>(kFileSize));
  // The first section of the next run takes the first unfinished range.
  const auto unfinished =
      std::find_if(job->Ranges.begin(), job->Ranges.end(),
                   [](const TSectionRange& r) { return r.Position != r.EndPos; });
  ASSERT_NE(unfinished, job->Ranges.end());
  const std::int64_t resumeAt = unfinished->Position;
  ASSERT_GT(resumeAt, 0);

  // As after a restart of the program: a new job reads the partial file's table.
  job.reset();
  options.UseFTPPASVMode = true;
  Start(ftp.FtpUrl("/big.bin"));
  EXPECT_GE(job->Downloaded, kept);
  ASSERT_TRUE(RunToEnd()) << job->LogText;
  ASSERT_EQ(job->State, dsDownloaded) << job->LogText;
  EXPECT_TRUE(Result() == FileBytes()) << "the file differs from the server's";
  // The first unfinished range went on from where it stopped.
  EXPECT_NE(job->LogText.find("<0-- REST " + std::to_string(resumeAt) + "\r\n"), std::string::npos)
      << job->LogText;
}

TEST_F(RealFtp, AMissingFileEndsInAnErrorWithItsMessage) {
  TVsftpdServer ftp(folder.Path() / "vsftpd", pub);
  ASSERT_TRUE(ftp.Started()) << ftp.Error();
  const std::string url = ftp.FtpUrl("/nothing.bin");
  Start(url);
  ASSERT_TRUE(RunToEnd()) << job->LogText;
  EXPECT_EQ(job->State, dsError);
  ASSERT_EQ(window.Messages.size(), 1u) << job->LogText;
  EXPECT_EQ(window.Messages[0].Caption, Text(lsDownloadMessages, 20054));
  EXPECT_EQ(window.Messages[0].Text, Text(lsDownloadMessages, 20056) + "\r\n" + url);
}

TEST_F(RealFtp, AnAuthenticatedLoginComesFromTheAddressOrTheSiteManager) {
  TVsftpdServer ftp(folder.Path() / "vsftpd", pub, {true, 0});
  ASSERT_TRUE(ftp.Started()) << ftp.Error();
  const std::string login =
      std::string(TVsftpdServer::kLocalUser) + ":" + TVsftpdServer::kLocalPassword;
  TSitePasswordList sites(folder / "10003.SPL");
  ASSERT_TRUE(
      sites.AddSite("127.0.0.1", TVsftpdServer::kLocalUser, 0, "", TVsftpdServer::kLocalPassword));
  struct TCase {
    const char* Name;
    std::string Url;
    TSitePasswordList* Sites;
    TDownloadState State;
  };
  const TCase cases[] = {
      {"address", ftp.FtpUrl("/big.bin", login), nullptr, dsDownloaded},
      {"site manager", ftp.FtpUrl("/big.bin"), &sites, dsDownloaded},
      {"wrong password", ftp.FtpUrl("/big.bin", std::string(TVsftpdServer::kLocalUser) + ":bad"),
       nullptr, dsError},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    entry.Sites = c.Sites;
    entry.LoginDialogs.clear();
    entry.CompleteCalls = 0;
    fs::remove(entry.FileName + ".TVXf");
    Start(c.Url);
    ASSERT_TRUE(RunToEnd()) << job->LogText;
    EXPECT_EQ(job->State, c.State) << job->LogText;
    EXPECT_EQ(entry.LoginDialogs.size(), c.State == dsError ? 1u : 0u);
    if (c.State == dsDownloaded) {
      EXPECT_TRUE(Result() == FileBytes());
    }
    EXPECT_EQ(job->LogText.find(TVsftpdServer::kLocalPassword), std::string::npos);
  }
  // The server saw the user log in, not an anonymous one.
  EXPECT_NE(ftp.Log().find("[" + std::string(TVsftpdServer::kLocalUser) + "] OK LOGIN"),
            std::string::npos)
      << ftp.Log();
}

}  // namespace
