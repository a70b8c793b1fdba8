/*
 * Tests how TProgramOptions loads, repairs and saves its settings against a fake platform's
 * in-memory store and window. Most tests build a store state with FirstRun and Store, take a
 * Snapshot, construct options with the fake window, call Load, and then compare fields and a
 * second Snapshot to see what Load wrote. A first run writes every default except Language and
 * offers start with the session once. A missing or malformed required value makes the whole load
 * use defaults without writing, while optional values fall back by their own rule. Save scrambles
 * logins, leaves Language alone and gives up quietly on a read-only store.
 */
#include "downloads/ProgramOptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <utility>

#include "base/IniRegistryStore.h"
#include "base/ProgramVersion.h"
#include "base/Scrambling.h"
#include "base/TextFormat.h"
#include "fakes/FakePlatform.h"
#include "fakes/TestPaths.h"

namespace {

constexpr auto kUser = TRegistryRoot::CurrentUser;
// Every helper below reads and writes under this key in the current user's root.
constexpr std::string_view kKey = "\\Software\\Orvel\\Tarvex";

using TSnapshot = std::map<std::string, std::pair<TRegistryValueKind, std::string>>;

class ProgramOptionsTest : public ::testing::Test {
 protected:
  std::string Stored(std::string_view name) { return platform.Store.ReadString(kUser, kKey, name); }
  void Store(std::string_view name, std::string text) {
    platform.Store.WriteValue(kUser, kKey, name, {TRegistryValueKind::String, std::move(text)});
  }
  // Captures every value under the key with its kind and data, so a test can show that Load or
  // Save changed nothing by comparing snapshots taken before and after.
  TSnapshot Snapshot() {
    TSnapshot values;
    for (const auto& name : platform.Store.ValueNames(kUser, kKey)) {
      const TRegistryValue value = platform.Store.ReadValue(kUser, kKey, name);
      values[name] = {value.Kind, value.Data};
    }
    return values;
  }
  // A store as a first run leaves it.
  void FirstRun() {
    TProgramOptions options(&platform.Window);
    options.Load();
    // Clearing the window's autostart record lets a later Load be judged on its own; otherwise the
    // first run's single offer would still be counted.
    platform.Window.AutoStartCalls.clear();
    platform.Window.AutoStartOffers = 0;
  }
  std::string Today() {
    // The fake clock's start time as a whole day count, so a start time of 46000.42 gives "46000";
    // a first run stores this as SheduleDate.
    return std::to_string(static_cast<long long>(std::floor(TFakePlatform::StartTime())));
  }

  TFakePlatform platform;  // its clock stands at 10:00:00
};

TEST_F(ProgramOptionsTest, AFirstRunWritesEveryDefaultButTheLanguage) {
  TProgramOptions options(&platform.Window);
  options.Load();

  // The expected store as a table with every value of string kind. DefaultExtensions and
  // SheduleDate come from the options and the clock rather than literals, and Language is absent
  // because a first run does not write it.
  const TSnapshot expected = [&] {
    const std::pair<const char*, std::string> defaults[] = {
        {"LaunchOnStartup", "0"},
        {"URLClipboardMonitoring", "1"},
        {"IEInt", "1"},
        {"DownloadExtensions", options.DefaultExtensions},
        {"ConnectionType", "0"},
        {"UseDialUp", "0"},
        {"DialUpConnectionName", ""},
        {"DialUpNumberRedials", "10"},
        {"DialUpUseNumberRedialsNotLimited", "0"},
        {"DialUpPauseBetweenRedial", "5"},
        {"MaxNumberSections", "5"},
        {"MaxNumberSimultaneouslyDownloads", "3"},
        {"AntiFreezeTimerInterval", "90"},
        {"MinSectionSize", "20000"},
        {"MaxNumberRestartAttempt", "50"},
        {"AttemptPause", "10"},
        {"DefaultSaveFolder", ""},
        {"ShowDownloadCompleteDialog", "1"},
        {"AutoShutDown", "0"},
        {"AutoHangUp", "0"},
        {"UseAntivirusCheckingWhenDownload", "0"},
        {"AntivirusFileName", ""},
        {"AntivirusFileNameParameters", ""},
        {"UseAutoFU", "1"},
        {"FUInterval", "5"},
        {"UseHTTPProxy", "0"},
        {"HTTPProxyServer", ""},
        {"HTTPProxyPort", "3128"},
        {"HTTPProxyUser", ""},
        {"HTTPProxyPassword", ""},
        {"UseFTPProxy", "0"},
        {"FTPProxyServer", ""},
        {"FTPProxyPort", "3128"},
        {"FTPProxyUser", ""},
        {"FTPProxyPassword", ""},
        {"UseFTPPASVMode", "0"},
        {"UseStartShedule", "0"},
        {"SheduleMode", "0"},
        {"SheduleStartTime", "10:00:00"},
        {"SheduleDays", "23456"},
        {"SheduleDate", Today()},
        {"UseStopShedule", "0"},
        {"SheduleStopTime", "10:00:00"},
        {"ShedulerAlwaysStop", "1"},
        {"SheduledShutDown", "0"},
        {"SheduledHangUp", "0"},
        {"SheduledQuit", "0"},
        {"SheduledUncheckFiles", "0"},
        {"IShowAddDialog", "1"},
        {"IAddItemToBegin", "0"},
        {"IShowProgressWindowOnBegin", "1"},
        {"IAskWhenDelete", "1"},
        {"ISortByDateWhenAppStart", "0"},
        {"IAutomaticallyDeleteDownloaded", "0"},
        {"UserAgentIndex", "0"},
        {"HTTPVer", "HTTP/1.0"},
        {"UseAutoRefferer", "1"},
        {"UseCookies", "1"},
        {"UseCheckLastModified", "0"},
        {"CookieFile", ""},
        {"AnonymousFTPPassword", "pxqwfnz@"},
        {"VersionFileURL", "https://tarvex.example/tvx/tvxver.txt"},
        {"SearchServer", "https://tarvex.example"},
        {"HomePage", "https://tarvex.example/tvx/"},
        {"TrustedCertificatesFile", ""},
        {"MaxDownloadRate", "0"},
        {"MaxRatePerDownload", "0"},
        {"HoldQueueWhenMetered", "0"},
    };
    TSnapshot values;
    for (const auto& [name, text] : defaults)
      values[name] = {TRegistryValueKind::String, text};
    return values;
  }();
  EXPECT_EQ(Snapshot(), expected);
  // Language reads as English in memory even though nothing was stored for it.
  EXPECT_EQ(options.Language, "English");
  EXPECT_EQ(options.MaxNumberSections, 5);
  // Row 0 of the identity list sends the program's own name, version and system.
  EXPECT_EQ(options.UserAgent, std::string("Tarvex/") + kProgramVersion + " (Linux)");
  // A new user is asked at most; nothing registers the program to start with the session.
  EXPECT_TRUE(platform.Window.AutoStartCalls.empty());
  EXPECT_EQ(platform.Window.AutoStartOffers, 1);
}

// A store holding one value is not treated as a first run, so nothing is written. Other required
// values are missing, so the load fails over to defaults and the stored 7 is not used.
TEST_F(ProgramOptionsTest, AKeyHoldingOnlyMaxNumberSectionsRunsOnDefaultsAndStaysAsItIs) {
  Store("MaxNumberSections", "7");
  const TSnapshot before = Snapshot();
  TProgramOptions options(&platform.Window);
  options.Load();
  EXPECT_EQ(options.MaxNumberSections, 5);
  EXPECT_EQ(options.MinSectionSize, 20000);
  EXPECT_EQ(Snapshot(), before);
}

// Values deleted after a first run: each reads by its own rule, not as its first-run default.
TEST_F(ProgramOptionsTest, DeletedOptionalValuesReadByTheirOwnRule) {
  struct TCase {
    const char* Name;
    std::function<std::string(const TProgramOptions&)> Field;
    std::string Expected;
  };
  // Turn a pointer to member into a reader that returns the field as text, so one table can check
  // string and numeric fields alike.
  const auto text = [](auto member) {
    return [member](const TProgramOptions& o) { return std::string(o.*member); };
  };
  const auto number = [](auto member) {
    return [member](const TProgramOptions& o) { return std::to_string(o.*member); };
  };
  // Each expected value is what Load gives when only that name is missing, and some differ from
  // the first-run default. For example, DialUpPauseBetweenRedial is written as 5 on a first run
  // but reads as 10 when absent, and HTTPVer reads empty rather than HTTP/1.0.
  const TCase cases[] = {
      {"DialUpPauseBetweenRedial", number(&TProgramOptions::DialUpPauseBetweenRedial), "10"},
      {"SheduleDays", text(&TProgramOptions::SheduleDays), ""},
      {"HTTPVer", text(&TProgramOptions::HTTPVer), ""},
      {"DownloadExtensions", text(&TProgramOptions::DownloadExtensions), ""},
      {"Language", text(&TProgramOptions::Language), ""},
      {"IShowAddDialog", number(&TProgramOptions::IShowAddDialog), "1"},
      {"ShedulerAlwaysStop", number(&TProgramOptions::ShedulerAlwaysStop), "1"},
      {"UseAntivirusCheckingWhenDownload",
       number(&TProgramOptions::UseAntivirusCheckingWhenDownload), "0"},
      {"AnonymousFTPPassword", text(&TProgramOptions::AnonymousFTPPassword), "pxqwfnz@"},
      // Stores written before the product's addresses were settings find the product's site.
      {"VersionFileURL", text(&TProgramOptions::VersionFileURL),
       "https://tarvex.example/tvx/tvxver.txt"},
      {"SearchServer", text(&TProgramOptions::SearchServer), "https://tarvex.example"},
      {"HomePage", text(&TProgramOptions::HomePage), "https://tarvex.example/tvx/"},
      // Stores written before the setting existed trust only the system's certificates.
      {"TrustedCertificatesFile", text(&TProgramOptions::TrustedCertificatesFile), ""},
      // Stores written before the speed limits existed download without a limit.
      {"MaxDownloadRate", number(&TProgramOptions::MaxDownloadRate), "0"},
      {"MaxRatePerDownload", number(&TProgramOptions::MaxRatePerDownload), "0"},
  };
  for (const auto& c : cases) {
    FirstRun();
    // Language is stored first so that its own case deletes a value that was really present; in
    // the other cases it simply stays stored.
    Store("Language", "Russian");
    platform.Store.DeleteValue(kUser, kKey, c.Name);
    const TSnapshot before = Snapshot();
    TProgramOptions options(&platform.Window);
    options.Load();
    EXPECT_EQ(c.Field(options), c.Expected) << c.Name;
    EXPECT_EQ(options.MaxNumberSections, 5) << c.Name;  // no fail-over
    EXPECT_TRUE(platform.Window.AutoStartCalls.empty()) << c.Name;
    EXPECT_EQ(platform.Window.AutoStartOffers, 0) << c.Name;
    // The unchanged snapshot shows that Load does not write the missing value back.
    EXPECT_EQ(Snapshot(), before) << c.Name;
  }
}

// A store from an earlier start (or version) keeps the user's answer; the entry on the
// desktop is not touched by loading, whatever the store holds.
TEST_F(ProgramOptionsTest, AStoredStartWithTheSessionIsKept) {
  // Both answers are checked, so the test shows Load reads the stored value rather than a default.
  for (const bool on : {true, false}) {
    FirstRun();
    Store("LaunchOnStartup", on ? "1" : "0");
    const TSnapshot before = Snapshot();
    TProgramOptions options(&platform.Window);
    options.Load();
    EXPECT_EQ(options.LaunchOnStartup, on);
    EXPECT_EQ(Snapshot(), before) << on;
    EXPECT_TRUE(platform.Window.AutoStartCalls.empty()) << on;
    EXPECT_EQ(platform.Window.AutoStartOffers, 0) << on;
  }
}

TEST_F(ProgramOptionsTest, AMissingOrMalformedRequiredValueFailsOverWithoutWriting) {
  struct TCase {
    const char* Name;
    TRegistryValue Value;
  };
  const auto text = [](const char* t) { return TRegistryValue{TRegistryValueKind::String, t}; };
  // Each case breaks one required value: empty text, a word, a decimal, a trailing blank, a number
  // larger than a 32-bit int holds, an impossible hour, a 12-hour suffix, or a value of integer or
  // binary kind rather than string.
  const TCase cases[] = {
      {"AttemptPause", text("")},
      {"MaxNumberSimultaneouslyDownloads", text("three")},
      {"UseCookies", text("1.0")},
      {"HTTPProxyPort", text("3128 ")},
      {"UserAgentIndex", text("99999999999")},
      {"SheduleStartTime", text("25:00:00")},
      {"SheduleStopTime", text("10:00:00 PM")},
      {"FUInterval", {TRegistryValueKind::Integer, "5"}},
      {"MaxNumberSections", {TRegistryValueKind::Binary, "5"}},
  };
  for (const auto& c : cases) {
    FirstRun();
    // Two valid non-default values are stored so the checks below can tell a fail-over, which
    // gives the defaults 20000 and HTTP/1.0, from a normal load.
    Store("MinSectionSize", "1234");
    Store("HTTPVer", "HTTP/1.1");
    platform.Store.WriteValue(kUser, kKey, c.Name, c.Value);
    const TSnapshot before = Snapshot();
    TProgramOptions options(&platform.Window);
    options.Load();
    EXPECT_EQ(options.MinSectionSize, 20000) << c.Name;
    EXPECT_EQ(options.HTTPVer, "HTTP/1.0") << c.Name;
    EXPECT_EQ(Snapshot(), before) << c.Name;
    // Defaults for this run only: the user's login item is neither made nor removed.
    EXPECT_TRUE(platform.Window.AutoStartCalls.empty()) << c.Name;
  }
}

TEST_F(ProgramOptionsTest, OptionalValuesThatAreNoNumbersTakeTheirFallback) {
  FirstRun();
  Store("SheduleDate", "next week");
  Store("DialUpNumberRedials", "many");
  Store("UseAntivirusCheckingWhenDownload", "yes");
  TProgramOptions options(&platform.Window);
  options.UseAntivirusCheckingWhenDownload = true;  // "unchanged" keeps what the field holds
  options.Load();
  // An unreadable date becomes today's whole day count from the fake clock.
  EXPECT_EQ(options.SheduleDate, std::floor(TFakePlatform::StartTime()));
  // An unreadable redial count takes 10, which differs from the first-run default of 10 redials
  // only by coincidence of source, not by rule.
  EXPECT_EQ(options.DialUpNumberRedials, 10);
  EXPECT_TRUE(options.UseAntivirusCheckingWhenDownload);
  // None of these optional failures makes the load fail over.
  EXPECT_EQ(options.MaxNumberSections, 5);
}

TEST_F(ProgramOptionsTest, OutOfRangeIndexAndSectionCountAreBroughtIntoRangeInMemoryOnly) {
  struct TCase {
    std::string Index, Sections, MinSize;
    int ExpectedIndex, ExpectedSections, ExpectedMinSize;
  };
  // Index 0 to 7 is kept and anything else becomes 0, so 8 and -1 give 0. Sections are clamped to
  // 1..10, so 11 gives 10 and 0 or -3 give 1. The minimum section size is raised to at least 1, so
  // 0 and -5 give 1.
  const TCase cases[] = {{"7", "10", "1", 7, 10, 1},
                         {"8", "11", "0", 0, 10, 1},
                         {"-1", "0", "-5", 0, 1, 1},
                         {"6", "-3", "20000", 6, 1, 20000}};
  for (const auto& c : cases) {
    FirstRun();
    Store("UserAgentIndex", c.Index);
    Store("MaxNumberSections", c.Sections);
    Store("MinSectionSize", c.MinSize);
    const TSnapshot before = Snapshot();
    TProgramOptions options(&platform.Window);
    options.Load();
    EXPECT_EQ(options.UserAgentIndex, c.ExpectedIndex) << c.Index;
    // UserAgent follows the corrected index, so in each case it is a row of UserAgents.
    EXPECT_EQ(options.UserAgent, options.UserAgents[static_cast<std::size_t>(c.ExpectedIndex)]);
    EXPECT_EQ(options.MaxNumberSections, c.ExpectedSections) << c.Sections;
    EXPECT_EQ(options.MinSectionSize, c.ExpectedMinSize) << c.MinSize;
    // The corrections stay in memory and are not written back.
    EXPECT_EQ(Snapshot(), before);
  }
}

// The stored value is the row of the list: the old default row now sends the program's true
// name, version and system; a browser's identity the user picked is kept.
TEST_F(ProgramOptionsTest, StoredUserAgentRowGivesTheIdentitySent) {
  const std::string own = std::string("Tarvex/") + kProgramVersion + " (Linux)";
  // The version must be two to four dot-separated numbers, because the identity string embeds it.
  EXPECT_TRUE(std::regex_match(kProgramVersion, std::regex(R"([0-9]+(\.[0-9]+){1,3})")))
      << kProgramVersion;
  // Row 0 and the out-of-range row 8 both send the program's own identity, since 8 is corrected to
  // 0. Row 7 sends an empty identity, and rows 1 and 6 send the stored browser strings unchanged.
  const struct {
    std::string Row;
    std::string Sent;
  } cases[] = {{"0", own},
               {"1", "Mozilla/4.0 (compatible; MSIE 6.0; Windows 98)"},
               {"6", "Opera/6.0 (Windows 98; U)"},
               {"7", ""},
               {"8", own}};
  for (const auto& c : cases) {
    FirstRun();
    Store("UserAgentIndex", c.Row);
    TProgramOptions options(&platform.Window);
    options.Load();
    EXPECT_EQ(options.UserAgent, c.Sent) << c.Row;
  }
}

TEST_F(ProgramOptionsTest, SavedValuesLoadBackAndLoginsAreStoredScrambled) {
  FirstRun();
  TProgramOptions options(&platform.Window);
  options.Load();
  options.HTTPProxyUser = "proxy user";  // the blank does not survive the scrambler
  options.HTTPProxyPassword = "s3cr#t!";
  options.FTPProxyUser = "ftpuser";
  options.UseHTTPProxy = true;
  options.HTTPProxyPort = 8080;
  // 23 hours, 59 minutes and 58 seconds as a fraction of a day (23/24 + 59/1440 + 58/86400), which
  // Save writes as the text 23:59:58.
  options.SheduleStartTime = 23.0 / 24 + 59.0 / 1440 + 58.0 / 86400;
  options.SheduleDate = 46000;
  options.SheduleDays = "17";
  // Row 7 gives an empty identity, as the check right after Save shows.
  options.UserAgentIndex = 7;
  options.CookieFile = "/home/u/cookies.txt";
  options.Save();

  EXPECT_EQ(options.UserAgent, "");
  EXPECT_EQ(Stored("SheduleStartTime"), "23:59:58");
  EXPECT_EQ(Stored("SheduleDate"), "46000");
  // The stored password equals the scrambler's output and differs from the plain text; the reload
  // below gets the plain text back.
  EXPECT_EQ(Stored("HTTPProxyPassword"), ScramblePassword("s3cr#t!"));
  EXPECT_NE(Stored("HTTPProxyPassword"), "s3cr#t!");

  TProgramOptions reloaded(&platform.Window);
  reloaded.Load();
  // Compared with a round trip through the scrambler rather than with the original text, because
  // the blank is lost on the way.
  EXPECT_EQ(reloaded.HTTPProxyUser, UnscramblePassword(ScramblePassword("proxy user")));
  EXPECT_EQ(reloaded.HTTPProxyPassword, "s3cr#t!");
  EXPECT_EQ(reloaded.FTPProxyUser, "ftpuser");
  EXPECT_TRUE(reloaded.UseHTTPProxy);
  EXPECT_EQ(reloaded.HTTPProxyPort, 8080);
  EXPECT_EQ(FormatTimeLeft(reloaded.SheduleStartTime), "23:59:58");
  EXPECT_EQ(reloaded.SheduleDate, 46000);
  EXPECT_EQ(reloaded.SheduleDays, "17");
  EXPECT_EQ(reloaded.UserAgentIndex, 7);
  EXPECT_EQ(reloaded.CookieFile, "/home/u/cookies.txt");
}

TEST_F(ProgramOptionsTest, SaveLeavesTheLanguageToTheLanguageMenu) {
  FirstRun();
  Store("Language", "Russian");
  TProgramOptions options(&platform.Window);
  options.Load();
  EXPECT_EQ(options.Language, "Russian");
  options.Language = "German";
  // Save does not write Language, so the stored Russian survives although the field now holds
  // German.
  options.Save();
  EXPECT_EQ(Stored("Language"), "Russian");
}

TEST_F(ProgramOptionsTest, SavingIntoAStoreThatRefusesEndsQuietly) {
  FirstRun();
  const TSnapshot before = Snapshot();
  // With the store refusing writes, Save must return without throwing and leave every value as it
  // was.
  platform.Store.ReadOnly = true;
  TProgramOptions options(&platform.Window);
  options.Load();
  options.MaxNumberSections = 8;
  options.Save();
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(ProgramOptionsTest, TimesWrittenByHandInShortFormRead) {
  FirstRun();
  // A hand-written short form, with a one-digit hour and no seconds, reads as 07:05:00.
  Store("SheduleStartTime", "7:05");
  // An empty stop time reads as the fake clock's current time instead of failing the load over.
  Store("SheduleStopTime", "");
  TProgramOptions options(&platform.Window);
  options.Load();
  EXPECT_EQ(FormatTimeLeft(options.SheduleStartTime), "07:05:00");
  EXPECT_EQ(FormatTimeLeft(options.SheduleStopTime), "10:00:00");  // the current time
}

TEST_F(ProgramOptionsTest, AHandEditedScheduleFallsBackToDefaultsWhereItIsNoSchedule) {
  struct TCase {
    std::string Mode, Days, Date, StartTime;
    int ExpectedMode;
    bool ExpectedStartOn;
    std::string ExpectedDays, ExpectedDate;
    bool AllDefaults;  // a time that cannot be read fails the whole load over
  };
  const std::string today = Today();
  // Modes 1 and 2 are kept, while 3 and -1 become 0 and switch the start schedule off. Days keep
  // only the digits 1 to 7 in their given order, so "2,4;6x9" gives "246" and "0 8 abc" gives
  // empty. Dates 99999999 and -2000000 become today. An unreadable start time fails the whole load
  // over, so every value comes from defaults.
  const TCase cases[] = {
      {"1", "246", "46000", "08:00:00", 1, true, "246", "46000", false},
      {"3", "246", "46000", "08:00:00", 0, false, "246", "46000", false},
      {"-1", "2,4;6x9", "46000", "08:00:00", 0, false, "246", "46000", false},
      {"2", "0 8 abc", "99999999", "08:00:00", 2, true, "", today, false},
      {"1", "7", "-2000000", "08:00:00", 1, true, "7", today, false},
      {"0", "1", "46000", "25:61:00", 0, false, "23456", today, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode + " " + c.Days + " " + c.Date + " " + c.StartTime);
    FirstRun();
    Store("UseStartShedule", "1");
    Store("SheduleMode", c.Mode);
    Store("SheduleDays", c.Days);
    Store("SheduleDate", c.Date);
    Store("SheduleStartTime", c.StartTime);
    // A non-default required value shows whether the load failed over: the stored 7 survives a
    // normal load, and 3 is the default.
    Store("MaxNumberSimultaneouslyDownloads", "7");
    TProgramOptions options(&platform.Window);
    options.Load();
    EXPECT_EQ(options.SheduleMode, c.ExpectedMode);
    EXPECT_EQ(options.UseStartShedule, c.ExpectedStartOn);
    EXPECT_EQ(options.SheduleDays, c.ExpectedDays);
    EXPECT_EQ(std::to_string(static_cast<long long>(options.SheduleDate)), c.ExpectedDate);
    EXPECT_EQ(options.MaxNumberSimultaneouslyDownloads, c.AllDefaults ? 3 : 7);
  }
}

// A first run through the file-backed store must persist, so the next start loads it as a normal
// store: the saved 25 survives, and only one autostart offer is made across both starts.
TEST(ProgramOptionsOnDisk, AFirstRunInTheFileStoreIsReadByTheNextStart) {
  TFakePlatform platform;
  TTempFolder folder;
  TIniRegistryStore store(folder.Path());
  {
    TProgramOptions first(&platform.Window, &store);
    first.Load();
    first.AttemptPause = 25;
    first.Save();
  }
  TProgramOptions next(&platform.Window, &store);
  next.Load();
  EXPECT_EQ(next.AttemptPause, 25);
  EXPECT_EQ(next.MaxNumberSections, 5);
  EXPECT_TRUE(platform.Window.AutoStartCalls.empty());
  EXPECT_EQ(platform.Window.AutoStartOffers, 1);  // the first start's only
}

TEST(ProgramOptionsOnDisk, ValuesWrittenByHandWithoutAKindAreReadAndSavedTyped) {
  TFakePlatform platform;
  TTempFolder folder;
  TIniRegistryStore store(folder.Path());
  // A first run creates the user's file before the hand-written section is appended to it.
  TProgramOptions(&platform.Window, &store).Load();
  {
    std::ofstream hand(store.FileOf(kUser), std::ios::binary | std::ios::app);
    // Values with no kind prefix, as a person would type them.
    hand << "[Software\\Orvel\\Tarvex]\nAttemptPause=40\nDefaultSaveFolder=/srv/dl/\n";
  }
  TProgramOptions options(&platform.Window, &store);
  options.Load();
  EXPECT_EQ(options.AttemptPause, 40);
  EXPECT_EQ(options.DefaultSaveFolder, "/srv/dl/");
  // A change rewrites the store, the values written by hand included.
  options.AttemptPause = 41;
  options.Save();
  std::ifstream in(store.FileOf(kUser), std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // After Save, each value carries the sz: prefix that marks a string, and the untyped line
  // written by hand is gone.
  EXPECT_NE(text.find("\nAttemptPause=sz:41\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nDefaultSaveFolder=sz:/srv/dl/\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("\nDefaultSaveFolder=/srv/dl/\n"), std::string::npos) << text;
}

TEST(ProxySettings, InitAndAssignSetAllFiveFields) {
  TProxySettings proxy;
  proxy.Init("proxy.example.com", 3128, "u", "p", true);
  TProxySettings copy;
  // Assign copies all five fields that Init set, JobOwned included; Port is compared as unsigned.
  copy.Assign(proxy);
  EXPECT_EQ(copy.Server, "proxy.example.com");
  EXPECT_EQ(copy.Port, 3128u);
  EXPECT_EQ(copy.User, "u");
  EXPECT_EQ(copy.Password, "p");
  EXPECT_TRUE(copy.JobOwned);
}

}  // namespace
