#include <gtest/gtest.h>

#include "downloads/ProgramOptions.h"
#include "fakes/FakePlatform.h"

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

  // An index outside the table names no identity.
  options.UserAgentIndex = kUserAgentCount;
  EXPECT_EQ(options.JobSettings().UserAgent, "");
}

}  // namespace
