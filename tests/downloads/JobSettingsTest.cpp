#include <gtest/gtest.h>

#include "downloads/DownloadEntry.h"
#include "downloads/DownloadQueue.h"
#include "downloads/ProgramOptions.h"
#include "fakes/FakePlatform.h"
#include "fakes/ListRig.h"

namespace {

// What a job reads of the program settings, as the settings are at the moment it reads.
TEST(JobSettings, CarryTheProgramSettingsAJobReads) {
  TFakePlatform platform;
  TProgramOptions options(&platform.Window);
  options.SetDefaults();
  options.MaxNumberSections = 7;
  options.MinSectionSize = 4096;
  options.AntiFreezeTimerInterval = 45;
  options.MaxNumberRestartAttempt = 12;
  options.AttemptPause = 3;
  options.UseDialUp = true;
  options.DialUpConnectionName = "modem";
  options.UserAgents[2] = "Browser/2";
  options.UserAgentIndex = 2;
  options.HTTPVer = "HTTP/1.1";
  options.UseAutoRefferer = true;
  options.UseCookies = true;
  options.CookieFile = "/tmp/cookies.txt";
  options.UseCheckLastModified = true;
  options.TrustedCertificatesFile = "/etc/company.pem";
  options.UseFTPPASVMode = true;
  options.AnonymousFTPPassword = "guest@";
  options.MaxDownloadRate = 4 << 20;
  options.MaxRatePerDownload = 300000;

  const TJobSettings settings = options.JobSettings();
  EXPECT_EQ(settings.MaxNumberSections, 7);
  EXPECT_EQ(settings.MinSectionSize, 4096);
  EXPECT_EQ(settings.AntiFreezeTimerInterval, 45);
  EXPECT_EQ(settings.MaxNumberRestartAttempt, 12);
  EXPECT_EQ(settings.AttemptPause, 3);
  EXPECT_TRUE(settings.UseDialUp);
  EXPECT_EQ(settings.DialUpConnectionName, "modem");
  // The identity the index names now, whether or not the settings were saved since.
  EXPECT_EQ(settings.UserAgent, "Browser/2");
  EXPECT_EQ(settings.HTTPVer, "HTTP/1.1");
  EXPECT_TRUE(settings.UseAutoRefferer);
  EXPECT_TRUE(settings.UseCookies);
  EXPECT_EQ(settings.CookieFile, "/tmp/cookies.txt");
  EXPECT_TRUE(settings.UseCheckLastModified);
  EXPECT_EQ(settings.TrustedCertificatesFile, "/etc/company.pem");
  EXPECT_TRUE(settings.UseFTPPASVMode);
  EXPECT_EQ(settings.AnonymousFTPPassword, "guest@");
  EXPECT_EQ(settings.JobRateLimit, 300000);
  EXPECT_EQ(settings.SharedRateLimit, 4 << 20);
  // Every job gets the one bucket of the options.
  ASSERT_NE(settings.SharedRateLimiter, nullptr);
  EXPECT_EQ(settings.SharedRateLimiter, options.SharedRateLimiter);

  // An index outside the table names no identity.
  options.UserAgentIndex = kUserAgentCount;
  EXPECT_EQ(options.JobSettings().UserAgent, "");
}

// A download's own limit replaces the settings' per-download one; without one it follows them.
TEST(JobSettings, ADownloadsOwnLimitReplacesThePerDownloadSetting) {
  TListRig rig;
  rig.Options.MaxRatePerDownload = 100000;
  rig.Options.MaxDownloadRate = 900000;
  TDownloadEntry& entry =
      *rig.List->Add("http://example.com/a.bin", "/tmp/", "", "", false, "", "", "", true);
  EXPECT_EQ(entry.JobSettings().JobRateLimit, 100000);
  entry.RateLimit = 25000;
  EXPECT_EQ(entry.JobSettings().JobRateLimit, 25000);
  EXPECT_EQ(entry.JobSettings().SharedRateLimit, 900000);
}

}  // namespace
