/*
 * Checks the settings validation rules. Each rule takes what a user entered and returns a verdict:
 * either an acceptance, or a refusal that names a message by section and number. The tests drive
 * each rule through a table of inputs and compare every verdict through ExpectVerdict. The proxy
 * port is also checked for how typed text becomes a stored number and how a stored number is
 * shown, with unusable values falling back to kDefaultProxyPort. The scanner checks use a
 * temporary folder holding a real file and a subfolder, and the one-time start check fixes "now"
 * so the comparison is exact to the second.
 */
#include "app/SettingsRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/DateTime.h"
#include "base/Language.h"
#include "fakes/TestPaths.h"

namespace {

// One table row: the text as typed and whether the rule must accept it.
struct TVerdictCase {
  std::string Value;
  bool Accepted;
};

// An accepted verdict must carry section 0 and number 0; a refused one must carry exactly the
// given pair. The value is streamed into every failure message so the failing row can be found.
void ExpectVerdict(const TRuleVerdict& verdict, bool accepted, int section, int number,
                   const std::string& value) {
  EXPECT_EQ(verdict.Accepted, accepted) << "'" << value << "'";
  if (accepted) {
    EXPECT_EQ(verdict.Section, 0) << "'" << value << "'";
    EXPECT_EQ(verdict.Number, 0) << "'" << value << "'";
  } else {
    EXPECT_EQ(verdict.Section, section) << "'" << value << "'";
    EXPECT_EQ(verdict.Number, number) << "'" << value << "'";
  }
}

// The rows cover both bounds (1 and 65535), one past each bound, a sign, hex, an inner space,
// blank text and a number too large for any integer type. Surrounding spaces alone are tolerated,
// as " 8080 " shows.
TEST(SettingsRules, AProxyPortIsDigitsFrom1To65535) {
  const TVerdictCase cases[] = {
      {"1", true},     {"3128", true},
      {"65535", true}, {" 8080 ", true},
      {"0", false},    {"65536", false},
      {"-1", false},   {"+80", false},
      {"80a", false},  {"8 0", false},
      {"", false},     {"   ", false},
      {"0x50", false}, {"99999999999999999999", false},
  };
  for (const TVerdictCase& c : cases)
    ExpectVerdict(ProxyPortRule(c.Value), c.Accepted, lsOptionsForm, 15159, c.Value);
}

// Text that the port rule refuses is stored as kDefaultProxyPort rather than as a partial number:
// "80a" does not become 80. In the same way, a stored value outside 1..65535 (0, -21, 65536) is
// shown as the default.
TEST(SettingsRules, AProxyPortIsStoredAndShownAsAUsablePort) {
  const struct {
    std::string Text;
    std::int32_t Stored;
  } typed[] = {{"8080", 8080},          {" 1 ", 1},
               {"65535", 65535},        {"65536", kDefaultProxyPort},
               {"", kDefaultProxyPort}, {"80a", kDefaultProxyPort}};
  for (const auto& c : typed)
    EXPECT_EQ(ProxyPortValue(c.Text), c.Stored) << "'" << c.Text << "'";
  const struct {
    std::int32_t Stored;
    std::int32_t Shown;
  } stored[] = {{8080, 8080},
                {1, 1},
                {65535, 65535},
                {0, kDefaultProxyPort},
                {-21, kDefaultProxyPort},
                {65536, kDefaultProxyPort}};
  for (const auto& c : stored)
    EXPECT_EQ(ShownProxyPort(c.Stored), c.Shown) << c.Stored;
}

// Only surrounding spaces are ignored, so "  /tmp/x " passes and all-blank text counts as empty.
// Relative, home-prefixed and drive-letter paths are refused.
TEST(SettingsRules, TheSaveFolderIsEmptyOrAbsolute) {
  const TVerdictCase cases[] = {
      {"", true},
      {"/", true},
      {"/srv/downloads", true},
      {"  /tmp/x ", true},
      {"   ", true},
      {"downloads/new", false},
      {"~/Downloads", false},
      {"./x", false},
      {"C:\\files", false},
  };
  for (const TVerdictCase& c : cases)
    ExpectVerdict(SaveFolderRule(c.Value), c.Accepted, lsUserMessages, 14112, c.Value);
}

// A real file and a real subfolder exist so ScannerRule can be shown to accept the file and to
// refuse the folder, a missing path and a bare name.
TEST(SettingsRules, TheVirusCheckNeedsAScannerAndTheScannerMustBeAFile) {
  TTempFolder folder;
  const std::string scanner = folder / "scan";
  std::ofstream(scanner) << "#!/bin/sh\n";
  std::filesystem::create_directory(folder / "a-folder");

  // A blank or all-space scanner is refused only while checking is on; with checking off, both an
  // empty and a real scanner pass.
  const struct {
    bool Checking;
    std::string Scanner;
    bool Accepted;
  } checks[] = {{true, scanner, true},
                {true, "", false},
                {true, "  ", false},
                {false, "", true},
                {false, scanner, true}};
  for (const auto& c : checks)
    ExpectVerdict(VirusCheckRule(c.Checking, c.Scanner), c.Accepted, lsUserMessages, 14073,
                  c.Scanner);

  const TVerdictCase programs[] = {
      {"", true},
      {scanner, true},
      {" " + scanner + " ", true},
      {folder / "missing", false},
      {folder / "a-folder", false},
      {"scan", false},
  };
  for (const TVerdictCase& c : programs)
    ExpectVerdict(ScannerRule(c.Value), c.Accepted, lsUserMessages, 14075, c.Value);
}

// Only weekday mode with no day chosen is refused. Its refusal carries section 0 and number 0, so
// no message is named.
TEST(SettingsRules, AStartOnWeekdaysNeedsADayAndIsTurnedOffWithoutAWord) {
  const struct {
    int Mode;
    std::string Days;
    bool Accepted;
  } cases[] = {{smWeekdays, "", false},
               {smWeekdays, "1", true},
               {smWeekdays, "246", true},
               {smOnce, "", true},
               {smDaily, "", true}};
  for (const auto& c : cases)
    ExpectVerdict(WeekdayStartRule(c.Mode, c.Days), c.Accepted, 0, 0,
                  std::to_string(c.Mode) + ":" + c.Days);
}

TEST(SettingsRules, AStartOnceMustLieAfterNowToTheSecond) {
  // Now is half a second past noon: a start at noon itself has passed, one a second later
  // has not.
  const TDateTime now = EncodeDateTime({2026, 5, 10, 12, 0, 0, 500});
  // The whole-day part of now; the rows below add a time of day to it, or to the day before or
  // after.
  const TDateTime day = std::floor(now);
  const auto at = [](int hour, int minute, int second) {
    return (hour * 3600 + minute * 60 + second) / kSecondsPerDay;
  };
  // Now is 12:00:00.5, so a start at 12:00:00 counts as passed and is refused like 11:59:59.
  // Weekday and daily modes accept a date that has passed.
  const struct {
    int Mode;
    TDateTime Date;
    TDateTime Time;
    bool Accepted;
    const char* What;
  } cases[] = {
      {smOnce, day, at(12, 0, 1), true, "a second later"},
      {smOnce, day, at(23, 59, 59), true, "tonight"},
      {smOnce, day + 1, at(0, 0, 0), true, "tomorrow"},
      {smOnce, day, at(12, 0, 0), false, "this second"},
      {smOnce, day, at(11, 59, 59), false, "a second earlier"},
      {smOnce, day - 1, at(13, 0, 0), false, "yesterday"},
      {smWeekdays, day - 1, at(0, 0, 0), true, "weekdays ignore the date"},
      {smDaily, day - 1, at(0, 0, 0), true, "daily ignores the date"},
  };
  for (const auto& c : cases)
    ExpectVerdict(OneTimeStartRule(c.Mode, c.Date, c.Time, now), c.Accepted, lsUserMessages, 14077,
                  c.What);
}

}  // namespace
