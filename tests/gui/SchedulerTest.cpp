/*
 * Drives the scheduler through the main loop's ticks on a fake clock and checks when its start and
 * stop fire. It also checks what a firing does to the entries and options, which follow-up notice
 * ends a run, and what hint and button each setup shows. TSchedulerRig wires the loop's callbacks
 * to the scheduler and notes a start or stop whenever a check turns the matching armed flag off.
 * Arm re-enables both checks and ends any scheduled run, so table cases re-arm at chosen moments
 * to see a later firing. Times are TDateTime day numbers with the time of day as a fraction.
 */
#include "app/Scheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "MainWindowRig.h"
#include "app/MainLoop.h"
#include "base/ProgramRegistry.h"

namespace {

// The fake clock starts on Monday 2026-01-05 at 10:00:00.
TDateTime At(int dayOffset, const char* clock) {
  // Fields missing from the text stay 0, so "10:00" reads as 10:00:00; only hours, minutes and
  // seconds are parsed.
  int h = 0, m = 0, s = 0;
  std::sscanf(clock, "%d:%d:%d", &h, &m, &s);
  // The floor of the start time is the start day at midnight. Adding the day offset and
  // seconds/86400 gives the moment: At(1, "11:00:00") is the next day plus 39600/86400 ≈ 0.4583.
  return std::floor(TFakePlatform::StartTime()) + dayOffset + (h * 3600 + m * 60 + s) / 86400.0;
}

TDateTime Clock(const char* clock) {
  // Keeps only the time-of-day fraction, the form in which the options hold start and stop times:
  // "10:00:30" gives 36030/86400 ≈ 0.41701.
  return At(0, clock) - std::floor(TFakePlatform::StartTime());
}

std::string Moment(TDateTime value) {
  // DayOfWeek counts 1 for Sunday through 7 for Saturday, so index 0 is never used; SheduleDays
  // digits follow the same numbering, with 2 for Monday.
  static const char* const days[] = {"", "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const TCalendarFields f = DecodeDateTime(value);
  char text[32];
  // Produces texts such as "Mon 10:00:30", the form the expected event lists compare against.
  std::snprintf(text, sizeof text, "%s %02d:%02d:%02d", days[DayOfWeek(value)], f.Hour, f.Minute,
                f.Second);
  return text;
}

// The main loop and the scheduler wired as the main window wires them, on a list with one
// scheduled and one unscheduled paused entry. Every start and stop that fires is noted with
// the moment of its tick and what it did to the scheduled entry.
struct TSchedulerRig : TGuiRig {
  TSchedulerRig() {
    // Both schedules start switched off, so each test turns on only what it checks.
    Options.UseStartShedule = false;
    Options.UseStopShedule = false;
    Loop.List = List.get();
    Loop.Options = &Options;
    Loop.ShowNotice = [this](const TNotice& n) { Notices.push_back(n); };
    Loop.StopScheduledDownloads = [this] { Sheduler.StopSheduledDownloads(); };
    // A start is noted only if the scheduler was armed before the check, is disarmed after it, and
    // the loop then has a scheduled run. A check that merely disarms is not recorded.
    Loop.CheckScheduleStart = [this] {
      const bool armed = Sheduler.StartArmed();
      Sheduler.CheckStart();
      if (armed && !Sheduler.StartArmed() && Loop.SheduledRun) {
        Events.push_back(Moment(Fake.Now()) + " start" +
                         (Marked().State == dsWaiting ? "" : " (entry not queued)"));
        // As though the run's download had been paused again, so a later start shows too.
        Marked().State = dsPause;
      }
    };
    // A stop is noted whenever CheckStop turns the stop flag off; unlike a start, it needs no
    // active run.
    Loop.CheckScheduleStop = [this] {
      const bool armed = Sheduler.StopArmed();
      Sheduler.CheckStop();
      if (armed && !Sheduler.StopArmed()) Events.push_back(Moment(Fake.Now()) + " stop");
    };
    // The first row is the marked entry the schedule should start, and the second is the unmarked
    // one that must stay paused.
    AddRow({"marked.zip", dsPause, 0, 0, true});
    AddRow({"plain.zip", dsPause});
  }
  TDownloadEntry& Marked() { return *List->At(0); }
  TDownloadEntry& Plain() { return *List->At(1); }

  // Runs the loop from the program's start to `until`, arming again at each of `rearm`.
  void Run(TDateTime until, const std::vector<TDateTime>& rearm = {}) {
    // Arming comes before Loop.Start, so the loop's first tick already sees both flags armed.
    Sheduler.Arm();
    Loop.Start(false);
    for (const TDateTime moment : rearm) {
      // Each re-arm moment is reached first, so ticks up to it run with the old flags and later
      // ticks with fresh ones; the moments are listed in time order.
      Fake.AdvanceTo(moment);
      Sheduler.Arm();
    }
    Fake.AdvanceTo(until);
  }

  TMainLoop Loop;
  // Constructed from Loop, which is declared just above it and so is built first.
  TScheduler Sheduler{Loop};
  std::vector<std::string> Events;
  std::vector<TNotice> Notices;
};

struct TScheduleCase {
  const char* Name;
  int Mode;
  const char* Days;
  // Days added to the start day to give the once mode's date.
  int DateOffset;
  const char* Start;
  const char* Stop;  // nullptr: no stop schedule
  // Until is the moment the fake clock runs to, Rearm the moments at which Arm is called again,
  // and Events the expected "day hh:mm:ss start/stop" notes in order.
  TDateTime Until;
  std::vector<TDateTime> Rearm;
  std::vector<std::string> Events;
};

// Mode 0 fires once on SheduleDate, mode 1 on the chosen weekdays and mode 2 daily, as the case
// names show.
class SchedulerScheduleTest : public ::testing::TestWithParam<TScheduleCase> {};

TEST_P(SchedulerScheduleTest, StartsAndStopsAtTheirMoments) {
  const TScheduleCase& c = GetParam();
  TSchedulerRig rig;
  // A null Start or Stop leaves that schedule switched off rather than setting it to midnight.
  rig.Options.UseStartShedule = c.Start != nullptr;
  rig.Options.SheduleMode = c.Mode;
  rig.Options.SheduleDays = c.Days;
  rig.Options.SheduleDate = std::floor(TFakePlatform::StartTime()) + c.DateOffset;
  if (c.Start != nullptr) rig.Options.SheduleStartTime = Clock(c.Start);
  rig.Options.UseStopShedule = c.Stop != nullptr;
  if (c.Stop != nullptr) rig.Options.SheduleStopTime = Clock(c.Stop);
  rig.Run(c.Until, c.Rearm);
  EXPECT_EQ(rig.Events, c.Events);
  // Plain is never marked, so no start may touch it; the empty notices show that no follow-up
  // action was set.
  EXPECT_EQ(rig.Plain().State, dsPause);  // unmarked entries never start
  EXPECT_TRUE(rig.Notices.empty());       // no follow-up is set
}

// A once start that passed before the loop began never fires, while a passed daily start waits for
// the next day. A stop five seconds after the start moment, or at that moment, keeps the start
// from firing; eleven seconds after lets both fire. "246" includes Monday and fires today, "37"
// first fires on Tuesday, and "1" (Sunday) lies outside the run.
INSTANTIATE_TEST_SUITE_P(
    Table, SchedulerScheduleTest,
    ::testing::Values(TScheduleCase{"OnceToday",
                                    0,
                                    "",
                                    0,
                                    "10:00:30",
                                    nullptr,
                                    At(1, "11:00:00"),
                                    {},
                                    {"Mon 10:00:30 start"}},
                      TScheduleCase{"OnceTomorrow",
                                    0,
                                    "",
                                    1,
                                    "10:00:30",
                                    nullptr,
                                    At(1, "11:00:00"),
                                    {},
                                    {"Tue 10:00:30 start"}},
                      TScheduleCase{"OnceWhoseMomentPassedBeforeTheStart",
                                    0,
                                    "",
                                    0,
                                    "09:59:00",
                                    nullptr,
                                    At(1, "11:00:00"),
                                    {},
                                    {}},
                      TScheduleCase{"DailyFiresOnTheFirstDayOnly",
                                    2,
                                    "",
                                    0,
                                    "10:00:30",
                                    nullptr,
                                    At(2, "11:00:00"),
                                    {},
                                    {"Mon 10:00:30 start"}},
                      TScheduleCase{"DailyArmedAgainAfterMidnightFiresAgain",
                                    2,
                                    "",
                                    0,
                                    "10:00:30",
                                    nullptr,
                                    At(1, "11:00:00"),
                                    {At(1, "00:30:00")},
                                    {"Mon 10:00:30 start", "Tue 10:00:30 start"}},
                      TScheduleCase{"DailyWhoseTimePassedBeforeTheStart",
                                    2,
                                    "",
                                    0,
                                    "09:00:00",
                                    nullptr,
                                    At(1, "11:00:00"),
                                    {},
                                    {"Tue 09:00:00 start"}},
                      TScheduleCase{"WeekdaysIncludingTheFirstDay",
                                    1,
                                    "246",
                                    0,
                                    "10:00:30",
                                    nullptr,
                                    At(1, "11:00:00"),
                                    {},
                                    {"Mon 10:00:30 start"}},
                      TScheduleCase{"WeekdaysFromTheNextChosenDay",
                                    1,
                                    "37",
                                    0,
                                    "10:00:30",
                                    nullptr,
                                    At(1, "11:00:00"),
                                    {},
                                    {"Tue 10:00:30 start"}},
                      TScheduleCase{"WeekdaysOnANotChosenDayNever",
                                    1,
                                    "1",
                                    0,
                                    "10:00:30",
                                    nullptr,
                                    At(1, "11:00:00"),
                                    {},
                                    {}},
                      TScheduleCase{"StopFiveSecondsAfterTheStartKeepsTheStartFromFiring",
                                    2,
                                    "",
                                    0,
                                    "10:00:30",
                                    "10:00:35",
                                    At(1, "11:00:00"),
                                    {},
                                    {"Mon 10:00:35 stop"}},
                      TScheduleCase{"StopAtTheStartMomentKeepsTheStartFromFiring",
                                    2,
                                    "",
                                    0,
                                    "10:00:30",
                                    "10:00:30",
                                    At(0, "11:00:00"),
                                    {},
                                    {"Mon 10:00:30 stop"}},
                      TScheduleCase{"StopElevenSecondsAfterTheStartLetsBothFire",
                                    2,
                                    "",
                                    0,
                                    "10:00:30",
                                    "10:00:41",
                                    At(1, "11:00:00"),
                                    {},
                                    {"Mon 10:00:30 start", "Mon 10:00:41 stop"}},
                      TScheduleCase{"StopBeforeTheStart",
                                    2,
                                    "",
                                    0,
                                    "10:01:00",
                                    "10:00:30",
                                    At(1, "11:00:00"),
                                    {},
                                    {"Mon 10:00:30 stop", "Mon 10:01:00 start"}},
                      TScheduleCase{"StopAloneFiresOncePerArming",
                                    0,
                                    "",
                                    0,
                                    nullptr,
                                    "10:00:30",
                                    At(1, "11:00:00"),
                                    {At(0, "12:00:00")},
                                    {"Mon 10:00:30 stop", "Tue 10:00:30 stop"}},
                      TScheduleCase{"DailyJustBeforeMidnight",
                                    2,
                                    "",
                                    0,
                                    "23:59:58",
                                    nullptr,
                                    At(1, "01:00:00"),
                                    {},
                                    {"Mon 23:59:58 start"}}),
    [](const auto& test) { return std::string(test.param.Name); });

// A tick late enough to come after midnight still sees the moment of the day before.
TEST(Scheduler, AMomentJustBeforeMidnightSeenAfterItCountsForItsOwnDay) {
  // Days "2" is Monday, the day the 23:59:58 moment belongs to, so a check at Tuesday 00:00:01
  // still fires; "3" asks for Tuesday and does not.
  const struct {
    const char* Days;
    bool Fires;
  } cases[] = {{"2", true}, {"3", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Days);
    TSchedulerRig rig;
    rig.Options.UseStartShedule = true;
    rig.Options.SheduleMode = 1;
    rig.Options.SheduleDays = c.Days;  // 2 Monday, 3 Tuesday
    rig.Options.SheduleStartTime = Clock("23:59:58");
    rig.Sheduler.Arm();
    // The loop is never started here, so only the explicit checks below run.
    rig.Fake.AdvanceTo(At(1, "00:00:01"));
    rig.Sheduler.CheckStart();
    EXPECT_EQ(rig.Loop.SheduledRun, c.Fires);
    EXPECT_EQ(rig.Sheduler.StartArmed(), !c.Fires);
    rig.Options.UseStopShedule = true;
    // The 23:59:59 stop has passed by 00:00:01 and fires in both cases, disarming the stop and
    // ending any run.
    rig.Options.SheduleStopTime = Clock("23:59:59");
    rig.Sheduler.CheckStop();
    EXPECT_FALSE(rig.Sheduler.StopArmed());
    EXPECT_FALSE(rig.Loop.SheduledRun);
    rig.Options.UseStopShedule = false;
    // 00:00:09 is 11 seconds after 23:59:58, so after re-arming the start stays armed; the late
    // moment is no longer caught.
    rig.Fake.AdvanceTo(At(1, "00:00:09"));
    rig.Sheduler.Arm();
    rig.Sheduler.CheckStart();
    EXPECT_TRUE(rig.Sheduler.StartArmed());  // eleven seconds after the moment is too late
  }
}

// A once start turns its own schedule off after firing and writes "0" for UseStartShedule into the
// program's registry store. An entry in error state is started too.
TEST(Scheduler, AOnceScheduleSwitchesItselfOffAndSavesWhenItFires) {
  TSchedulerRig rig;
  rig.Options.UseStartShedule = true;
  rig.Options.SheduleMode = 0;
  rig.Options.SheduleDate = std::floor(TFakePlatform::StartTime());
  rig.Options.SheduleStartTime = Clock("10:00:05");
  rig.Marked().State = dsError;  // failed downloads are scheduled again too
  // The 10:00:05 start has come by 10:00:06, the end of this run.
  rig.Run(At(0, "10:00:06"));
  EXPECT_FALSE(rig.Options.UseStartShedule);
  EXPECT_EQ(TProgramRegistry("Tarvex", &rig.Fake.Store).ReadValue("UseStartShedule"), "0");
  EXPECT_EQ(rig.Events, std::vector<std::string>{"Mon 10:00:05 start"});
  EXPECT_TRUE(rig.Loop.SheduledRun);
}

// The stop pauses every running download, marked or not, and ends the scheduled run. It switches
// its own schedule off and saves that only when ShedulerAlwaysStop is false.
TEST(Scheduler, TheStopEndsTheRunStopsAllAndSwitchesItselfOffUnlessAlwaysStop) {
  for (const bool alwaysStop : {true, false}) {
    SCOPED_TRACE(alwaysStop);
    TSchedulerRig rig;
    rig.Options.ShedulerAlwaysStop = alwaysStop;
    rig.Options.UseStopShedule = true;
    rig.Options.SheduleStopTime = Clock("10:00:10");
    rig.Plain().State = dsWaiting;  // also downloads that were not scheduled stop
    rig.Sheduler.Arm();
    rig.Loop.SheduledRun = true;
    rig.Loop.Start(false);
    // At 10:00:09 the 10:00:10 stop has not come, so the waiting entry is untouched; by 10:00:11
    // it is paused.
    rig.Fake.AdvanceTo(At(0, "10:00:09"));
    EXPECT_EQ(rig.Plain().State, dsWaiting);
    rig.Fake.AdvanceTo(At(0, "10:00:11"));
    EXPECT_EQ(rig.Plain().State, dsPause);
    EXPECT_FALSE(rig.Loop.SheduledRun);
    EXPECT_EQ(rig.Options.UseStopShedule, alwaysStop);
    // With alwaysStop the stop schedule stays on and nothing is written, so the stored value is
    // empty; otherwise it is switched off and saved as "0".
    const std::string stored =
        TProgramRegistry("Tarvex", &rig.Fake.Store).ReadValue("UseStopShedule");
    EXPECT_EQ(stored, alwaysStop ? "" : "0");  // saved only when it switched itself off
  }
}

// Power off takes precedence over the other follow-ups, and hang up with quit combine into a
// single notice. With no follow-up set, no notice appears at all.
TEST(Scheduler, TheEndOfARunArmsOneFollowUpNoticeShownAtTheNextTick) {
  const struct {
    const char* Name;
    bool ShutDown, HangUp, Quit;
    std::vector<int> Texts;
    std::vector<int> Actions;
  } cases[] = {
      {"nothing", false, false, false, {}, {}},
      {"power off wins over all", true, true, true, {14059}, {naPowerOff}},
      {"hang up and quit", false, true, true, {14061}, {naHangUpAndExit}},
      {"hang up", false, true, false, {14062}, {naHangUp}},
      {"quit", false, false, true, {14065}, {naExit}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSchedulerRig rig;
    rig.Options.SheduledShutDown = c.ShutDown;
    rig.Options.SheduledHangUp = c.HangUp;
    rig.Options.SheduledQuit = c.Quit;
    rig.Options.UseStartShedule = true;
    rig.Options.SheduleMode = 2;
    rig.Options.SheduleStartTime = Clock("10:00:03");
    rig.Options.UseStopShedule = true;
    rig.Options.SheduleStopTime = Clock("12:00:00");
    rig.Run(At(0, "10:00:04"));
    ASSERT_TRUE(rig.Loop.SheduledRun);
    // The run's downloads are done before the stop time: the queue runs dry.
    rig.Loop.QueueFinished();
    EXPECT_FALSE(rig.Loop.SheduledRun);
    EXPECT_TRUE(rig.Notices.empty());
    rig.Fake.Advance(1000);
    std::vector<int> texts, actions;
    for (const TNotice& n : rig.Notices) {
      texts.push_back(n.TextNumber);
      actions.push_back(n.Action);
      EXPECT_EQ(n.Seconds, 10);
    }
    EXPECT_EQ(texts, c.Texts);
    EXPECT_EQ(actions, c.Actions);
    // The run is over: its stop time no longer stops what runs then.
    rig.Plain().State = dsWaiting;
    // The 12:00:00 stop belonged to the finished run, so a download waiting then keeps going. No
    // stop is noted and no second notice appears.
    rig.Fake.AdvanceTo(At(0, "12:00:05"));
    EXPECT_EQ(rig.Plain().State, dsWaiting);
    EXPECT_EQ(rig.Events, std::vector<std::string>{"Mon 10:00:03 start"});
    EXPECT_EQ(rig.Notices.size(), c.Texts.size());
  }
}

// With the uncheck option, StopSheduledDownloads clears the mark on every entry, marked or not,
// calls the list refresh once and saves the list. Without it the marks stay and no refresh
// happens.
TEST(Scheduler, UncheckingAfterTheRunClearsEveryMarkAndSavesTheList) {
  for (const bool uncheck : {false, true}) {
    SCOPED_TRACE(uncheck);
    TSchedulerRig rig;
    int refreshes = 0;
    rig.Sheduler.RefreshListView = [&] { ++refreshes; };
    rig.Options.SheduledUncheckFiles = uncheck;
    rig.Plain().Sheduled = true;
    rig.Loop.SheduledRun = true;
    rig.Sheduler.StopSheduledDownloads();
    EXPECT_EQ(rig.Marked().Sheduled, !uncheck);
    EXPECT_EQ(rig.Plain().Sheduled, !uncheck);
    EXPECT_EQ(refreshes, uncheck ? 1 : 0);
    if (uncheck) {
      // Reading the list file back into a fresh queue shows that the cleared marks were saved and
      // not just changed in memory.
      auto reread = std::make_unique<TDownloadQueue>(&rig.Options);
      ASSERT_TRUE(reread->LoadFromFile(rig.List->ListFileName).Ok());
      ASSERT_EQ(reread->Count(), 2);
      EXPECT_FALSE(reread->At(0)->Sheduled || reread->At(1)->Sheduled);
    }
  }
}

// Arm ends a run already in progress and leaves both the start and the stop armed again.
TEST(Scheduler, ArmingEndsTheRunAndLetsBothFireAgain) {
  TSchedulerRig rig;
  rig.Loop.SheduledRun = true;
  rig.Sheduler.Arm();
  EXPECT_TRUE(rig.Sheduler.StartArmed());
  EXPECT_TRUE(rig.Sheduler.StopArmed());
  EXPECT_FALSE(rig.Loop.SheduledRun);
}

// A NaN time, values far outside any date and the unknown mode 7 must leave both flags armed
// without firing. The hint must still start with "Schedule:".
TEST(Scheduler, AStoredTimeThatIsNoMomentSkipsTheTestWithoutACrash) {
  TSchedulerRig rig;
  rig.Options.UseStartShedule = true;
  rig.Options.UseStopShedule = true;
  for (const int mode : {0, 1, 2, 7}) {
    rig.Options.SheduleMode = mode;
    rig.Options.SheduleDays = "1234567";
    rig.Options.SheduleStartTime = std::nan("");
    rig.Options.SheduleStopTime = 1e300;
    rig.Options.SheduleDate = -1e300;
    rig.Sheduler.Arm();
    rig.Sheduler.CheckStart();
    rig.Sheduler.CheckStop();
    EXPECT_TRUE(rig.Sheduler.StartArmed());
    EXPECT_TRUE(rig.Sheduler.StopArmed());
    // rfind from position 0 can only match at the start, so this is a prefix check.
    EXPECT_EQ(rig.Sheduler.Hint("Scheduler").rfind("Schedule:", 0), 0u);
  }
}

// --- The button and its hint ---------------------------------------------------------------

struct THintCase {
  const char* Name;
  // Set adjusts the options and the loop on top of the shared base: a date on the clock's first
  // day, a 09:00:00 start and an 18:30:00 stop.
  std::function<void(TProgramOptions&, TMainLoop&)> Set;
  std::string Hint;
  bool Checked;
  int Image;
};

class SchedulerHintTest : public ::testing::TestWithParam<THintCase> {};

TEST_P(SchedulerHintTest, ShowsWhatIsScheduled) {
  const THintCase& c = GetParam();
  TSchedulerRig rig;
  // The clock stands at 10:00:00, so the 09:00:00 start has already passed today while the
  // 18:30:00 stop lies ahead.
  rig.Options.SheduleDate = std::floor(TFakePlatform::StartTime());
  rig.Options.SheduleStartTime = Clock("09:00:00");
  rig.Options.SheduleStopTime = Clock("18:30:00");
  c.Set(rig.Options, rig.Loop);
  EXPECT_EQ(rig.Sheduler.Hint("Scheduler"), c.Hint);
  // Button reports whether the scheduler button is checked and which image it shows.
  const TShedulerButton button = rig.Sheduler.Button();
  EXPECT_EQ(button.Checked, c.Checked);
  EXPECT_EQ(button.Image, c.Image);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SchedulerHintTest,
    ::testing::Values(
        THintCase{"NothingScheduled", [](TProgramOptions&, TMainLoop&) {}, "Scheduler", false,
                  siIdle},
        THintCase{"OnceAheadWithStopAndPowerOff",
                  [](TProgramOptions& o, TMainLoop&) {
                    o.UseStartShedule = true;
                    // Moves the once date one day on, so the start lies ahead and the hint shows
                    // its date. With both shut down and hang up set, the hint names only the power
                    // off.
                    o.SheduleDate += 1;
                    o.UseStopShedule = true;
                    o.SheduledShutDown = true;
                    o.SheduledHangUp = true;
                  },
                  "Schedule:\r\nStart at 09:00:00 2026-01-06\r\nStop at 18:30:00\r\n"
                  "Then power off the computer",
                  true, siOn},
        THintCase{"OncePassedSwitchesTheStartOff",
                  [](TProgramOptions& o, TMainLoop&) { o.UseStartShedule = true; },
                  "Schedule:", false, siIdle},
        THintCase{"WeekdaysTodayWhileTheStartIsAhead",
                  [](TProgramOptions& o, TMainLoop&) {
                    o.UseStartShedule = true;
                    o.SheduleMode = 1;
                    // Monday is chosen and 10:30 is still ahead of the clock's 10:00, so the hint
                    // shows today's date.
                    o.SheduleDays = "26";
                    o.SheduleStartTime = Clock("10:30:00");
                  },
                  "Schedule:\r\nStart at 10:30:00 2026-01-05", true, siOn},
        THintCase{"WeekdaysNextChosenDay",
                  [](TProgramOptions& o, TMainLoop&) {
                    o.UseStartShedule = true;
                    o.SheduleMode = 1;
                    // The order of the digits does not matter: Monday's 09:00 has passed, so the
                    // next chosen day is Wednesday (4).
                    o.SheduleDays = "642";
                    o.SheduledHangUp = true;
                    o.SheduledQuit = true;
                  },
                  "Schedule:\r\nStart at 09:00:00 2026-01-07\r\nThen hang up and exit the program",
                  true, siOn},
        THintCase{"WeekdaysOnlyTodaysWhenPassedIsNextWeek",
                  [](TProgramOptions& o, TMainLoop&) {
                    o.UseStartShedule = true;
                    o.SheduleMode = 1;
                    // With only Monday chosen and its time passed, the next start falls a week
                    // later.
                    o.SheduleDays = "2";
                    o.SheduledHangUp = true;
                  },
                  "Schedule:\r\nStart at 09:00:00 2026-01-12\r\nThen hang up", true, siOn},
        THintCase{"WeekdaysNoneChosenShowsToday",
                  [](TProgramOptions& o, TMainLoop&) {
                    o.UseStartShedule = true;
                    o.SheduleMode = 1;
                    // An empty day list still shows today's date in the hint.
                    o.SheduleDays = "";
                  },
                  "Schedule:\r\nStart at 09:00:00 2026-01-05", true, siOn},
        THintCase{"DailyAndQuit",
                  [](TProgramOptions& o, TMainLoop&) {
                    // A daily start shows only its time, with no date.
                    o.UseStartShedule = true;
                    o.SheduleMode = 2;
                    o.SheduledQuit = true;
                  },
                  "Schedule:\r\nStart at 09:00:00\r\nThen exit the program", true, siOn},
        THintCase{"StopAlone", [](TProgramOptions& o, TMainLoop&) { o.UseStopShedule = true; },
                  "Schedule:\r\nStop at 18:30:00", true, siOn},
        THintCase{"RunInProgress",
                  [](TProgramOptions& o, TMainLoop& loop) {
                    o.UseStartShedule = true;
                    o.SheduleMode = 2;
                    o.UseStopShedule = true;
                    // With a run in progress, the hint names the run's start time and the button
                    // shows siRunning.
                    loop.SheduledRun = true;
                  },
                  "Schedule:\r\nScheduled run in progress, started at 09:00:00\r\n"
                  "Stop at 18:30:00",
                  true, siRunning}),
    [](const auto& test) { return std::string(test.param.Name); });

}  // namespace
