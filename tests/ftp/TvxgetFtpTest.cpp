// The console tool fetches an ftp:// address from a real vsftpd, from the command line to
// the file on disk, with the settings it makes on its first run (active mode by default).

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>

#include "fakes/RealFtpServer.h"
#include "fakes/TestPaths.h"
#include "fakes/TvxgetWords.h"

namespace fs = std::filesystem;

namespace {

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
  const fs::path save = folder.Path() / "save";
  TTvxget run(folder.Path(), {"-q", "-s", "3", "-d", save.string(), "-l",
                              (folder.Path() / "list.xml").string(), ftp.FtpUrl("/tool.bin")});
  const int status = run.Wait();  // killed at the limit
  const std::string output = run.Output();
  ASSERT_NE(status, 128 + SIGKILL) << "tvxget did not end:\n" << output;
  EXPECT_LT(status, 128) << "tvxget ended by a signal";
  EXPECT_EQ(status, 0) << output;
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
