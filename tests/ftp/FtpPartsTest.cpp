// The FTP reply readers and the job's size rule, case by case.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/TextFormat.h"
#include "engine/FTPDownloadJob.h"
#include "engine/FTPSection.h"
#include "engine/URL.h"
#include "fakes/JobRig.h"

namespace {

struct TSizeCase {
  const char* Line;
  bool FromRetr;
  std::int64_t Size;
};

TEST(FtpParts, ParseReplySizeReadsSizeRepliesRetrRepliesAndListingLines) {
  const TSizeCase cases[] = {
      {"213 1000", false, 1000},
      {"213 1000 bytes", false, 1000},
      {"213  1000", false, 1000},
      {"213 abc", false, 0},
      {"213", false, 0},
      {"213 -5", false, -5},  // refused by the job, not taken for "no size"
      {"213 5368709120", false, 5368709120},
      {"213 9223372036854775808", false, TFTPDownloadJob::kUnreasonableSize},
      // Too large for the engine: above its limit, never wrapped into a small number.
      {"213 99999999999999999999999", false, TFTPDownloadJob::kUnreasonableSize},
      {"150 Opening BINARY mode data connection for a.bin (12345 bytes).", true, 12345},
      {"150 Opening BINARY mode data connection for a.bin.", true, 0},
      {"150 Opening data connection (12345).", true, 0},
      {"150 Here (x bytes)", true, 0},
      // A Unix listing line: the size is the fifth of nine fields.
      {"-rw-r--r--    1 ftp      ftp      4096 Jan 05 09:30 file.bin", false, 4096},
      {"-rw-r--r-- 1 0 0 20971520 Dec 15 06:00 big.bin", false, 20971520},
      // A name with a blank moves the count: the field is then the month.
      {"-rw-r--r--    1 ftp      ftp      4096 Jan 05 09:30 my file.bin", false, 0},
      {"lrwxrwxrwx    1 ftp      ftp        12 Jan 05 09:30 link.bin -> file.bin", false, 0},
      {"-rw-r--r-- 1 ftp ftp 4096 file.bin", false, 0},
      {"total 4", false, 0},
      {"", false, 0},
      {"garbage garbage garbage garbage garbage garbage garbage garbage", false, 0},
  };
  for (const TSizeCase& c : cases)
    EXPECT_EQ(TFTPDownloadJob::ParseReplySize(c.Line, c.FromRetr), c.Size) << c.Line;
}

TEST(FtpParts, IsReplyFindsTheFinalLineOfAReply) {
  struct TCase {
    const char* Text;
    const char* Code;
    bool Expected;
  };
  const TCase cases[] = {
      {"220 ready\r\n", "220", true},
      {"220-Welcome\r\n220 ready\r\n", "220", true},
      {"220-Welcome\r\n", "220", false},
      {"2201 odd\r\n", "220", false},
      {"xx 220 ok\r\n", "220", false},
      {"150 Opening\r\n226 Transfer complete.\r\n", "226", true},
      {"150 Opening\r\n226 Transfer complete.\r\n", "150", true},
      {"", "220", false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(IsReply(c.Text, c.Code), c.Expected) << c.Text;
}

TEST(FtpParts, ReplyLinesAreWholeOnlyAtTheirLineEndAndFinalOnlyWithTheirCode) {
  struct TCase {
    std::string Text;
    bool AwaitsFinal;
    bool LineEnded;
    std::string WithoutEnd;
  };
  const TCase cases[] = {
      {"220 ready\r\n", false, true, "220 ready"},
      {"220-Welcome\r\n", true, true, "220-Welcome"},
      {"220-Welcome\r\n220 ready\r\n", false, true, "220-Welcome\r\n220 ready"},
      // Another code's final line does not end this reply.
      {"220-Welcome\r\n230 in\r\n", true, true, "220-Welcome\r\n230 in"},
      {"220-Wel", true, false, "220-Wel"},
      {"220 ready\r", false, false, "220 ready"},
      {"220 ready\n\n\r\n", false, true, "220 ready"},
      {"22-x\r\n", false, true, "22-x"},
      {"", false, false, ""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(AwaitsFinalLine(c.Text), c.AwaitsFinal) << c.Text;
    EXPECT_EQ(EndsWithLineEnd(c.Text), c.LineEnded) << c.Text;
    EXPECT_EQ(WithoutLineEnd(c.Text), c.WithoutEnd) << c.Text;
  }
  EXPECT_TRUE(ReplyContains("150 Opening\r\n226-Done\r\n", "226-"));
  EXPECT_FALSE(ReplyContains("150 Opening\r\n", "226-"));
}

TEST(FtpParts, PassiveRepliesGiveAnAddressOnlyForSixNumbersInRange) {
  struct TCase {
    const char* Text;
    std::optional<std::string> Host;
    int Port;
  };
  const TCase cases[] = {
      {"227 Entering Passive Mode (127,0,0,1,117,56).", "127.0.0.1", 117 * 256 + 56},
      {"227 Entering Passive Mode ( 10, 0,0,5 ,19,136 ).", "10.0.0.5", 5000},
      {"227 Entering Passive Mode 127,0,0,1,117,56", std::nullopt, 0},
      {"227 Entering Passive Mode (127,0,0,1,117).", std::nullopt, 0},
      {"227 Entering Passive Mode (127,0,0,1,117,56,1).", std::nullopt, 0},
      {"227 Entering Passive Mode (127,0,0,256,117,56).", std::nullopt, 0},
      {"227 Entering Passive Mode (127,0,0,1,300,56).", std::nullopt, 0},
      {"227 Entering Passive Mode (127,0,0,1,-1,56).", std::nullopt, 0},
      {"227 Entering Passive Mode (127,0,0,1,0,0).", std::nullopt, 0},
      {"227 Entering Passive Mode (a,b,c,d,e,f).", std::nullopt, 0},
      {"227 Entering Passive Mode (127,0,0,1,,56).", std::nullopt, 0},
      {"227 Entering Passive Mode (99999999999,0,0,1,1,1).", std::nullopt, 0},
      {"227 (127,0,0,1,4,1", std::nullopt, 0},
  };
  for (const TCase& c : cases) {
    const std::optional<TPassiveAddress> address = ParsePassiveReply(c.Text);
    ASSERT_EQ(address.has_value(), c.Host.has_value()) << c.Text;
    if (!address) continue;
    EXPECT_EQ(address->Host, *c.Host) << c.Text;
    EXPECT_EQ(address->Port, c.Port) << c.Text;
  }
}

TEST(FtpParts, PortArgumentSplitsAddressAndPort) {
  struct TCase {
    const char* Address;
    int Port;
    const char* Argument;
  };
  const TCase cases[] = {
      {"10.0.0.5", 5000, "10,0,0,5,19,136"},
      {"127.0.0.1", 65534, "127,0,0,1,255,254"},
      {"192.168.1.20", 1500, "192,168,1,20,5,220"},
      {"::1", 5000, ""},
      {"10.0.0", 5000, ""},
      {"10.0.0.5.6", 5000, ""},
      {"10.0.0.256", 5000, ""},
      {"10.0. 0.5", 5000, ""},
      {"", 5000, ""},
      {"10.0.0.5", 0, ""},
      {"10.0.0.5", 65536, ""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(PortArgument(c.Address, c.Port), c.Argument) << c.Address << " " << c.Port;
}

TEST(FtpParts, LoginsAreHiddenInLoggedCommandsAndShownAddresses) {
  EXPECT_EQ(TFTPSection::LoggedCommand("USER alice"), "USER *******");
  EXPECT_EQ(TFTPSection::LoggedCommand("PASS Secr3t"), "PASS *******");
  EXPECT_EQ(TFTPSection::LoggedCommand("RETR file.bin"), "RETR file.bin");
  EXPECT_EQ(DisplayAddress(TURL("ftp://alice:Secr3t@ftp.example/pub/file.bin")),
            "ftp://*******@ftp.example/pub/file.bin");
  EXPECT_EQ(DisplayAddress(TURL("ftp://ftp.example/pub/a@b.bin")), "ftp://ftp.example/pub/a@b.bin");
}

// CheckSize, seen from a job that has not started: what the job knows before, the text,
// and what it knows after.
struct TCheckCase {
  const char* Name;
  std::int64_t KnownSize;
  bool Confirmed;
  const char* Text;
  bool FromRetr;
  bool Result;
  std::int64_t SizeAfter;
  bool ConfirmedAfter;
  bool Restart;
};

TEST(FtpParts, CheckSizeTakesConfirmsOrRestarts) {
  const TCheckCase cases[] = {
      {"listing gives the size", 0, false, "-rw-r--r-- 1 ftp ftp 500 Jan 05 09:30 file.bin\r\n",
       false, true, 500, true, false},
      {"listing without size, none known", 0, false, "total 0\r\n", false, false, 0, false, false},
      {"listing without size, size known", 500, true, "total 0\r\n", false, true, 500, false,
       false},
      {"213 reply", 0, false, "213 700\r\n", false, true, 700, true, false},
      {"listing disagrees with the known size", 500, true,
       "-rw-r--r-- 1 ftp ftp 600 Jan 05 09:30 file.bin\r\n", false, false, 0, false, true},
      {"RETR repeats the confirmed size", 500, true, "150 Opening (500 bytes).\r\n", true, true,
       500, true, false},
      {"RETR without size, confirmed", 500, true, "150 Opening.\r\n", true, true, 500, true, false},
      {"RETR without size, unconfirmed, size known", 500, false, "150 Opening.\r\n", true, false, 0,
       true, true},
      {"RETR tells a size, none known", 0, false, "150 Opening (800 bytes).\r\n", true, true, 800,
       true, false},
  };
  for (const TCheckCase& c : cases) {
    TFtpRig rig;
    rig.Job = std::make_unique<TFTPDownloadJob>(&rig.Entry);
    TFTPDownloadJob& job = *rig.Job;
    job.SetParams(TURL(TFtpRig::kUrl), nullptr, c.KnownSize, rig.Entry.FileName);
    job.SizeConfirmed = c.Confirmed;
    EXPECT_EQ(job.CheckSize(0, c.Text, c.FromRetr), c.Result) << c.Name;
    EXPECT_EQ(job.FileSize, c.SizeAfter) << c.Name;
    EXPECT_EQ(job.SizeConfirmed, c.ConfirmedAfter) << c.Name;
    EXPECT_EQ(job.RestartPending, c.Restart) << c.Name;
    EXPECT_EQ(job.RestartPending && job.RestartFromScratch, c.Restart) << c.Name;
  }
}

TEST(FtpParts, AnImpossibleSizeStopsTheJobWithItsMessage) {
  // Negative, and 2^63 (saturated, never wrapped).
  for (const std::string size : {"-5", "9223372036854775808"}) {
    SCOPED_TRACE(size);
    TFtpRig rig;
    rig.Server.Responder =
        [size](TFtpSession&,
               const std::string& command) -> std::optional<TScriptedFtpServer::TReply> {
      if (command == "SIZE file.bin") return TScriptedFtpServer::TReply{"213 " + size + "\r\n"};
      return std::nullopt;
    };
    rig.Server.Listing = "total 0\r\n";
    rig.Start();
    rig.RunUntilDone();
    EXPECT_EQ(rig.Job->State, dsError);
    ASSERT_EQ(rig.Messages().size(), 1u);
    const std::string shown = size == "-5" ? size : std::to_string(INT64_MAX);
    EXPECT_EQ(rig.Messages()[0].Text, FillPlaceholders(Text(lsDownloadMessages, 20116), shown));
    EXPECT_EQ(rig.Server.CountCommand("RETR file.bin"), 0);
  }
}

TEST(FtpParts, ASizeAboveFourGiBIsTaken) {
  TFtpRig rig;
  rig.Job = std::make_unique<TFTPDownloadJob>(&rig.Entry);
  TFTPDownloadJob& job = *rig.Job;
  job.SetParams(TURL(TFtpRig::kUrl), nullptr, 0, rig.Entry.FileName);
  EXPECT_TRUE(job.CheckSize(0, "213 5368709120\r\n", false));
  EXPECT_EQ(job.FileSize, 5368709120);
  EXPECT_TRUE(job.SizeConfirmed);
  EXPECT_EQ(rig.Entry.Sizes.back(), 5368709120);
}

}  // namespace
