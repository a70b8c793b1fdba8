#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "engine/DownloadJob.h"
#include "engine/URL.h"
#include "fakes/JobRig.h"
#include "fakes/TestDownloadJob.h"
#include "fakes/TestPaths.h"

namespace {

class JobTimersTest : public ::testing::Test {
 protected:
  TTestJobRig rig;
  TTempFolder& folder = rig.Folder;
  const std::string target = folder / "file.bin";

  TTestDownloadJob& Job() { return *rig.Job; }

  // Parameters, start, and the first section half a second later.
  void Begin(std::int64_t size = 0, const std::string& url = "http://example.com/file.bin") {
    rig.Begin(target, size, url);
    ASSERT_NE(Job().Section(0), nullptr);
  }
};

// The stall watch ticks every tenth of the period and checks once a whole period has
// passed; a range that moved once and then stood still a whole period loses its
// connection. A period of 5 s or less never checks.
struct TStallCase {
  int Interval;
  std::int64_t Until;  // ms after the start
  int Drops;
};

class StallWatchTest : public JobTimersTest, public ::testing::WithParamInterface<TStallCase> {};

TEST_P(StallWatchTest, RestartsARangeThatStoppedMoving) {
  const TStallCase& c = GetParam();
  rig.Options.AntiFreezeTimerInterval = c.Interval;
  rig.MakeJob();
  ASSERT_NO_FATAL_FAILURE(Begin());
  Job().SetOpenEnds(10000);
  Job().Section(0)->Receive(std::string(100, 'a'));

  rig.Fake.Advance(c.Until - 500);

  EXPECT_EQ(Job().Section(0)->Drops, c.Drops);
  EXPECT_EQ(rig.Entry.Logged("Section hanging. Close socket, after which section !!!should!!! "
                             "restart. FTAIndex=0"),
            c.Drops > 0);
  EXPECT_EQ(Job().State, dsDownloading);
}

const TStallCase kStallCases[] = {
    {60, 119999, 0},                   // the first check only saw the range move
    {60, 120000, 1}, {60, 240000, 1},  // restarted once; not again before it moves
    {5, 600000, 0},  {0, 600000, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, StallWatchTest, ::testing::ValuesIn(kStallCases),
                         [](const auto& test) {
                           return "Period" + std::to_string(test.param.Interval) + "After" +
                                  std::to_string(test.param.Until) + "ms";
                         });

TEST_F(JobTimersTest, NoReplyForAWholePeriodStopsTheJob) {
  ASSERT_NO_FATAL_FAILURE(Begin(0, "http://ann:Secr3t@example.com/file.bin"));
  rig.Fake.Advance(59000);
  ASSERT_EQ(Job().State, dsDownloading);
  rig.Fake.Advance(1000);

  EXPECT_EQ(Job().State, dsError);
  ASSERT_EQ(rig.Fake.Window.Messages.size(), 1u);
  const auto& message = rig.Fake.Window.Messages[0];
  EXPECT_EQ(message.Caption, Text(lsDownloadMessages, 20050));
  // The address names the server; its password never shows.
  EXPECT_EQ(message.Text,
            Text(lsDownloadMessages, 20071) + "\r\nhttp://ann:*******@example.com/file.bin");
  EXPECT_EQ(message.Seconds, 20);
}

// Once a second: too many attempts stop the job, unless a section received data lately.
class AttemptLimitTest : public JobTimersTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AttemptLimitTest, StopsOnlyWithoutRecentProgress) {
  const bool recentData = GetParam();
  ASSERT_NO_FATAL_FAILURE(Begin());
  Job().Attempts = rig.Options.MaxNumberRestartAttempt + 1;
  Job().Section(0)->GotData = recentData;

  rig.Fake.Advance(500);  // the retry timer's second tick

  if (recentData) {
    EXPECT_EQ(Job().Attempts, 0);
    EXPECT_EQ(Job().State, dsDownloading);
  } else {
    EXPECT_NE(Job().State, dsDownloading);
    rig.Fake.Advance(500);
    EXPECT_EQ(Job().State, dsError);
  }
}

INSTANTIATE_TEST_SUITE_P(RecentData, AttemptLimitTest, ::testing::Bool());

TEST_F(JobTimersTest, FailedConnectionRetriesAfterThePause) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  TTestSection* section = Job().Section(0);
  Job().Ranges[0].EndPos = 1000;
  section->ServerClose();  // not complete: counts an attempt and waits AttemptPause (2 s)
  EXPECT_EQ(Job().Attempts, 1);
  rig.Fake.Advance(1000);
  EXPECT_EQ(section->Connects, 1);
  rig.Fake.Advance(1000);
  EXPECT_EQ(section->Connects, 2);
}

// A downloading job whose sections will never act again (no connection, no retry, no
// deletion pending) does not sit still: it plans a section within a second or two.
TEST_F(JobTimersTest, JobWithNoSectionAtWorkPlansOne) {
  ASSERT_NO_FATAL_FAILURE(Begin(1000));
  Job().Section(0)->Receive(std::string(300, 'a'));
  Job().Section(0)->Active = false;  // gone without a word: nothing will reconnect it
  rig.Fake.Advance(2000);
  EXPECT_TRUE(rig.Entry.Logged("No section runs. Planning one."));
  ASSERT_EQ(Job().Created.size(), 2u);
  EXPECT_EQ(Job().State, dsDownloading);
  ASSERT_NE(Job().Section(0), nullptr);
  EXPECT_TRUE(Job().Section(0)->Active);
  EXPECT_EQ(Job().Ranges[Job().Section(0)->FTAIndex].Position, 300);
}

// A section waiting for its retry is at work: the rule leaves it alone.
TEST_F(JobTimersTest, SectionWaitingForItsRetryIsNotReplaced) {
  rig.Options.AttemptPause = 5;
  ASSERT_NO_FATAL_FAILURE(Begin(1000));
  Job().Ranges[0].EndPos = 1000;
  Job().Section(0)->ServerClose();
  rig.Fake.Advance(4000);
  EXPECT_FALSE(rig.Entry.Logged("No section runs. Planning one."));
  EXPECT_EQ(Job().Created.size(), 1u);
  rig.Fake.Advance(1000);
  EXPECT_EQ(Job().Section(0)->Connects, 2);
}

// When no plan can start a section, the job says so and stops instead of waiting for ever.
TEST_F(JobTimersTest, JobThatCannotPlanAnySectionStopsWithWhy) {
  ASSERT_NO_FATAL_FAILURE(Begin(1000));
  // One finished range in the middle and nothing else: no record covers the rest.
  Job().FreeAllSections();
  Job().Ranges = MakeTable({{100, 500, 500, 0}});
  rig.Fake.Advance(10000);
  EXPECT_EQ(Job().State, dsError) << Job().LogText;
  EXPECT_TRUE(
      rig.Entry.Logged("No section can be started, yet the file is not complete. "
                       "Download stopped."))
      << Job().LogText;
  EXPECT_EQ(Job().Created.size(), 1u);
}

TEST_F(JobTimersTest, RestartWaitsUntilEverySectionIsGone) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  Job().Section(0)->Receive(std::string(300, 'a'));
  Job().Section(0)->DeferClose = true;

  Job().RequestRestart(true);
  rig.Fake.Advance(5000);
  EXPECT_TRUE(Job().RestartPending);
  EXPECT_EQ(Job().Created.size(), 1u);
  EXPECT_TRUE(Job().Timer->Enabled());

  Job().Section(0)->Close();
  rig.Fake.Advance(500);  // the deletion, then the restart from scratch
  EXPECT_FALSE(Job().RestartPending);
  EXPECT_EQ(Job().Ranges, MakeTable({{0, 0, kOpenEnd, 0}}));
  EXPECT_EQ(std::filesystem::file_size(Job().PartFileName), 0u);
  rig.Fake.Advance(500);
  ASSERT_EQ(Job().Created.size(), 2u);
  EXPECT_EQ(Job().Created[1].second, 0);
}

// Before any server has shown that it serves ranges, each request starts one section, and it
// starts once the event that asked is over, without waiting for a tick of the clock.
TEST_F(JobTimersTest, OneSectionPerRequestStartsWithoutWaitingForATick) {
  rig.Options.MaxNumberSections = 12;
  WritePartFile(target + ".TVXf", std::string(11000, 'd'),
                MakeTable({{0, 1, 1000, 0},
                           {1000, 1001, 2000, 0},
                           {2000, 2001, 3000, 0},
                           {3000, 3001, 4000, 0},
                           {4000, 4001, 5000, 0},
                           {5000, 5001, 6000, 0},
                           {6000, 6001, 7000, 0},
                           {7000, 7001, 8000, 0},
                           {8000, 8001, 9000, 0},
                           {9000, 9001, 10000, 0},
                           {10000, 10001, 11000, 0}}));
  ASSERT_NO_FATAL_FAILURE(Begin(11000));
  for (int started = 1; started < kMaxSections; ++started) {
    Job().RequestSection();
    Job().RequestSection();
    EXPECT_EQ(Job().SectionCount(), started);  // not inside the caller's own event
    rig.Fake.ProcessEvents();
    EXPECT_EQ(Job().SectionCount(), started + 1);
    EXPECT_EQ(Job().Section(started)->FTAIndex, started);
  }

  // Every slot taken: the eleventh range is neither planned nor given a section.
  const TSectionTable before = Job().Ranges;
  Job().RequestSection();
  rig.Fake.Advance(1000);
  EXPECT_EQ(Job().SectionCount(), kMaxSections);
  EXPECT_EQ(Job().Created.size(), static_cast<std::size_t>(kMaxSections));
  EXPECT_EQ(Job().Ranges, before);
}

TEST_F(JobTimersTest, TheFirstSectionConnectsAsTheJobStarts) {
  Job().SetParams(TURL("http://example.com/file.bin"), nullptr, 0, target);
  Job().Start();
  rig.Fake.ProcessEvents();
  ASSERT_NE(Job().Section(0), nullptr);
  EXPECT_EQ(Job().Section(0)->Connects, 1);
  EXPECT_EQ(rig.Fake.Elapsed(), 0);
}

// A section that finished its range goes, and the one that replaces it starts, in the same
// pass of the event loop.
TEST_F(JobTimersTest, AFinishedSectionIsReplacedWithoutWaitingForATick) {
  rig.Options.MaxNumberSections = 2;
  WritePartFile(target + ".TVXf", std::string(3000, 'd'),
                MakeTable({{0, 999, 1000, 0}, {1000, 1001, 3000, 0}}));
  ASSERT_NO_FATAL_FAILURE(Begin(3000));
  Job().ResumeSupported = true;
  ASSERT_EQ(Job().Section(0)->FTAIndex, 0);
  EXPECT_TRUE(Job().Section(0)->Receive("x"));
  Job().Section(0)->ServerClose();
  rig.Fake.ProcessEvents();
  EXPECT_TRUE(rig.Entry.Logged("Section deleted. SID:0(Active: 0)"));
  ASSERT_NE(Job().Section(0), nullptr);
  EXPECT_TRUE(Job().Section(0)->Active);
  EXPECT_NE(Job().Section(0)->FTAIndex, 0);
  // The replacement takes the range that is left, and a second section half of it.
  EXPECT_EQ(Job().SectionCount(), 2);
  EXPECT_EQ(Job().Created.size(), 3u);
  EXPECT_EQ(Job().Ranges, MakeTable({{2001, 2001, 3000, 0}, {0, 1001, 2001, 0}}));
}

TEST_F(JobTimersTest, SpeedCountsOnlyTheBytesOfThisRun) {
  WritePartFile(target + ".TVXf", std::string(5000, 'd'), MakeTable({{0, 5000, 20000, 0}}));
  ASSERT_NO_FATAL_FAILURE(Begin(20000));
  rig.Fake.Advance(500);
  Job().Section(0)->Receive(std::string(1000, 'a'));
  rig.Fake.Advance(10000);
  Job().Section(0)->Receive(std::string(2000, 'b'));

  const auto& last = rig.Entry.Progress.back();
  EXPECT_EQ(last.Downloaded, 8000);
  EXPECT_EQ(last.Speed, 300);  // 3000 bytes in 10 s; the 5000 resumed bytes do not count
  EXPECT_NEAR(last.TimeLeft * kSecondsPerDay, (20000.0 - 8000.0) / 300.0, 1e-6);
}

TEST_F(JobTimersTest, SpeedAveragesOnlyTheLastHalfMinuteToMinute) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  TTestSection* section = Job().Section(0);
  for (int second = 0; second < 100; ++second) {
    rig.Fake.Advance(1000);
    section->Receive(std::string(100, 's'));
  }
  for (int second = 0; second < 60; ++second) {
    rig.Fake.Advance(1000);
    section->Receive(std::string(1000, 'f'));
  }
  EXPECT_EQ(rig.Entry.Progress.back().Speed, 1000);
}

TEST_F(JobTimersTest, RecentProgressMarksAreClearedOnEveryThirtyFirstCall) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  TTestSection* section = Job().Section(0);
  section->GotData = true;
  EXPECT_TRUE(Job().HasRecentProgress());  // the countdown was 0: marks cleared, 30 again
  EXPECT_FALSE(section->GotData);
  section->GotData = true;
  for (int call = 0; call < 30; ++call)
    EXPECT_TRUE(Job().HasRecentProgress());
  EXPECT_TRUE(Job().HasRecentProgress());
  EXPECT_FALSE(Job().HasRecentProgress());
}

// With dial-up on and no connection, a section request waits for the dial when the program
// can dial; without dial-up support it goes ahead.
struct TDialCase {
  bool Connected;
  bool DialUpSupported;
  bool Waits;
};

class DialUpWaitTest : public JobTimersTest, public ::testing::WithParamInterface<TDialCase> {};

TEST_P(DialUpWaitTest, WaitsForTheConnectionOnlyWhenItCanDial) {
  const TDialCase& c = GetParam();
  rig.Options.UseDialUp = true;
  rig.Options.DialUpConnectionName = "provider";
  rig.Fake.Connected = c.Connected;
  rig.Entry.DialUpSupported = c.DialUpSupported;
  Job().SetParams(TURL("http://example.com/file.bin"), nullptr, 0, target);
  Job().Start();
  rig.Fake.Advance(1000);

  EXPECT_EQ(Job().WaitingForDialUp, c.Waits);
  EXPECT_EQ(Job().SectionCount(), c.Waits ? 0 : 1);
  EXPECT_EQ(rig.Entry.DialUpRequests, c.Connected ? 0 : 1);
  if (c.Waits) {
    rig.Fake.Connected = true;
    Job().DialUpConnected();
    rig.Fake.Advance(500);
    EXPECT_FALSE(Job().WaitingForDialUp);
    EXPECT_EQ(Job().SectionCount(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DialUpWaitTest,
                         ::testing::Values(TDialCase{false, true, true},
                                           TDialCase{false, false, false},
                                           TDialCase{true, true, false}),
                         [](const auto& test) {
                           return std::string(test.param.Connected ? "Online" : "Offline") +
                                  (test.param.DialUpSupported ? "CanDial" : "CannotDial");
                         });

TEST_F(JobTimersTest, ExceptionInTheHousekeepingTickShowsItsName) {
  Job().SetParams(TURL("http://example.com/file.bin"), nullptr, 0, target);
  Job().ThrowOnCreate = true;
  Job().Start();
  rig.Fake.Advance(500);
  ASSERT_EQ(rig.Fake.Window.Messages.size(), 1u);
  EXPECT_EQ(rig.Fake.Window.Messages[0].Text, "TTestDownloadJob.TimerTimer");
  Job().RequestSection();
  rig.Fake.Advance(500);
  EXPECT_EQ(Job().SectionCount(), 1);  // the job carries on
}

TEST_F(JobTimersTest, ExceptionInTheStallCheckShowsItsName) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  Job().SetOpenEnds(10000);
  Job().Section(0)->Receive(std::string(100, 'a'));
  Job().Section(0)->ThrowOnDrop = true;
  rig.Fake.Advance(120000);
  ASSERT_EQ(rig.Fake.Window.Messages.size(), 1u);
  EXPECT_EQ(rig.Fake.Window.Messages[0].Text,
            "TDownloadFile.AntiFreezeTimerTimer(Sender: TObject)");
  EXPECT_EQ(Job().State, dsDownloading);
}

TEST_F(JobTimersTest, QueuedDeletionLeavingNoSectionCompletesAPause) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  Job().Section(0)->DeferClose = true;
  Job().Pause();
  rig.Fake.Advance(1000);
  EXPECT_EQ(Job().State, dsPausing);
  Job().Section(0)->Close();
  rig.Fake.Advance(500);
  EXPECT_EQ(Job().State, dsPause);
  EXPECT_EQ(Job().ActiveSections, 0);
  EXPECT_TRUE(rig.Entry.Logged("Section deleted. SID:0(Active: 0)"));
}

TEST_F(JobTimersTest, StartAfterAnErrorBeginsAgainWithFreshAttempts) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  Job().Attempts = 2;
  Job().StopWithError();
  rig.Fake.Advance(500);
  ASSERT_EQ(Job().State, dsError);
  Job().Start();
  EXPECT_EQ(Job().State, dsDownloading);
  EXPECT_EQ(Job().Attempts, 0);
  rig.Fake.Advance(500);
  EXPECT_EQ(Job().SectionCount(), 1);
}

TEST_F(JobTimersTest, StartWhileAPauseWaitsForItsSectionsStartsAfresh) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  Job().Section(0)->DeferClose = true;
  Job().Pause();
  ASSERT_EQ(Job().State, dsPausing);

  Job().Start();  // the user starts again before the connection has closed
  EXPECT_EQ(Job().ActiveSections, 0);
  EXPECT_EQ(Job().State, dsDownloading);
  rig.Fake.Advance(500);
  EXPECT_EQ(Job().SectionCount(), 1);
  EXPECT_EQ(Job().Created.size(), 2u);
}

TEST_F(JobTimersTest, LogLinesAndPhaseReportsReachTheEntry) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  Job().SetSubState(dssReceiving, 3);
  ASSERT_FALSE(rig.Entry.States.empty());
  EXPECT_EQ(rig.Entry.States.back().State, dsDownloading);
  EXPECT_EQ(rig.Entry.States.back().SubState, dssReceiving);
  EXPECT_EQ(rig.Entry.States.back().Attempt, 4);

  Job().Log("a line");
  EXPECT_EQ(rig.Entry.LogLines.back(), "a line");
  EXPECT_EQ(Job().LogText.substr(Job().LogText.size() - 8), "a line\r\n");
}

}  // namespace
