// The console tool fetches an ftp:// address from a real vsftpd, from the command line to
// the file on disk, with the settings it makes on its first run (active mode by default).

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fakes/RealFtpServer.h"
#include "fakes/TestPaths.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPatienceMs = 120000;

TEST(TvxgetFtp, DownloadsAnFtpAddressWithSeveralSections) {
  const fs::path program = fs::path(TVX_BUILD_DIR) / "tvxget";
  ASSERT_TRUE(fs::exists(program)) << program << " is not built";
  TTempFolder folder;
  const fs::path pub = folder.Path() / "pub";
  fs::create_directories(pub);
  const std::string bytes = RandomBytes(12 * 1024 * 1024, 99);
  ASSERT_TRUE(WriteWholeFile(pub / "tool.bin", bytes));
  TVsftpdServer ftp(folder.Path() / "vsftpd", pub, {false, 4 * 1024 * 1024});
  ASSERT_TRUE(ftp.Started()) << ftp.Error();

  // A program folder and settings of its own, so that the run starts from the defaults.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("TARVEX_HOME", QString::fromStdString((folder.Path() / "home").string()));
  environment.insert("XDG_CONFIG_HOME",
                     QString::fromStdString((folder.Path() / "config").string()));
  QProcess run;
  run.setProcessEnvironment(environment);
  run.setProcessChannelMode(QProcess::MergedChannels);
  const fs::path save = folder.Path() / "save";
  run.start(QString::fromStdString(program.string()),
            {"-q", "-s", "3", "-d", QString::fromStdString(save.string()), "-l",
             QString::fromStdString((folder.Path() / "list.xml").string()),
             QString::fromStdString(ftp.FtpUrl("/tool.bin"))});
  ASSERT_TRUE(run.waitForStarted()) << run.errorString().toStdString();
  const bool finished = run.waitForFinished(kPatienceMs);
  const std::string output = run.readAll().toStdString();
  if (!finished) run.kill();
  ASSERT_TRUE(finished) << "tvxget did not end:\n" << output;
  EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(run.exitCode(), 0) << output;
  EXPECT_TRUE(ReadWholeFile(save / "tool.bin") == bytes) << "the file differs from the server's";
  EXPECT_FALSE(fs::exists(save / "tool.bin.TVXf"));
  // The server saw transfers on more than one connection.
  const std::string log = ftp.Log();
  int transfers = 0;
  for (std::size_t at = log.find("\"RETR tool.bin\""); at != std::string::npos;
       at = log.find("\"RETR tool.bin\"", at + 1))
    ++transfers;
  EXPECT_GE(transfers, 2) << log;
}

}  // namespace
