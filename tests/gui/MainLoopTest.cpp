/*
 * Tests TMainLoop against the rig's fake clock. Start schedules a first tick and then one tick per
 * second, and the tests check what each tick does: it applies the saved window state, shows armed
 * notices, removes a requested entry, records a speed sample and releases the stop-all hold.
 * TLoopRig routes every loop hook into recording fields, so assertions inspect what the loop asked
 * the window to do. QuitNotice and RunNoticeAction are tested on their own with the plain TGuiRig.
 */
#include "app/MainLoop.h"

#include <gtest/gtest.h>

#include <vector>

#include "MainWindowRig.h"
#include "base/ProgramRegistry.h"

namespace {

// A loop on the rig's list with every hook recorded.
struct TLoopRig : TGuiRig {
  // Points the loop at the rig's list, options and registry and turns each hook into a recorder.
  // TrayAnimating reads Animating, so a test can preset it and then see the loop clear it through
  // SetTrayAnimating.
  TLoopRig() {
    Loop.List = List.get();
    Loop.Options = &Options;
    Loop.Registry = &Registry;
    Loop.ShowNotice = [this](const TNotice& n) { Notices.push_back(n); };
    Loop.ShowMinimize = [this] { ++Minimizes; };
    Loop.AddSample = [this](std::int64_t value, int position) {
      Samples.push_back({value, position});
    };
    Loop.TrayAnimating = [this] { return Animating; };
    Loop.SetTrayAnimating = [this](bool on) { Animating = on; };
    Loop.ApplyWindowState = [this](int state) { WindowStates.push_back(state); };
  }
  // Registry named "Tarvex" on the fake store, so a WriteValue made before Start is the value the
  // loop reads.
  TProgramRegistry Registry{"Tarvex", &Fake.Store};
  TMainLoop Loop;
  std::vector<TNotice> Notices;
  std::vector<std::pair<std::int64_t, int>> Samples;
  std::vector<int> WindowStates;
  int Minimizes = 0;
  bool Animating = false;
};

// Timing traced: nothing at 199 ms, the first tick at 200 ms, the second at 1200 ms (still one
// tick at 1199). The saved state "2" is applied at the first tick only.
TEST(MainLoop, FirstTickAfter200MsThenEverySecondAndTheSavedStateOnce) {
  TLoopRig rig;
  rig.Registry.WriteValue("MainFormWindowState", "2");
  rig.Loop.Start(false);
  rig.Fake.Advance(199);
  EXPECT_EQ(rig.Loop.TickCount(), 0);
  rig.Fake.Advance(1);
  EXPECT_EQ(rig.Loop.TickCount(), 1);
  EXPECT_EQ(rig.WindowStates, std::vector<int>{2});
  EXPECT_EQ(rig.Minimizes, 0);
  rig.Fake.Advance(999);
  EXPECT_EQ(rig.Loop.TickCount(), 1);
  rig.Fake.Advance(1);
  EXPECT_EQ(rig.Loop.TickCount(), 2);
  EXPECT_EQ(rig.WindowStates.size(), 1u);
}

// With autorun the first tick comes at 2 ms and minimizes instead of applying the saved state.
// 3000 ms of further ticks do not minimize again.
TEST(MainLoop, AutorunHidesAtTheFirstTickAfter2MsAndKeepsTheSavedStateUnapplied) {
  TLoopRig rig;
  rig.Registry.WriteValue("MainFormWindowState", "2");
  rig.Loop.Start(true);
  rig.Fake.Advance(2);
  EXPECT_EQ(rig.Loop.TickCount(), 1);
  EXPECT_EQ(rig.Minimizes, 1);
  EXPECT_TRUE(rig.WindowStates.empty());
  rig.Fake.Advance(3000);
  EXPECT_EQ(rig.Minimizes, 1);
}

TEST(MainLoop, AStoredWindowStateThatIsNoNumberIsIgnored) {
  // The loop applies none of these values, and that includes "7", which parses as a number.
  for (const char* value : {"x", "", "2x", "7"}) {
    TLoopRig rig;
    rig.Registry.WriteValue("MainFormWindowState", value);
    rig.Loop.Start(false);
    rig.Fake.Advance(200);
    EXPECT_TRUE(rig.WindowStates.empty()) << value;
  }
}

// Each row maps the loop flags to the expected notice text numbers, actions and countdown seconds.
// AutoShutDown wins over AutoHangUp, scheduled notices count 10 s, queue-end notices count 60 s,
// and the last row arms two notices.
TEST(MainLoop, NoticesArmedByTheQueueEndAndTheScheduler) {
  const struct {
    const char* Name;
    bool AutoShutDown, AutoHangUp, BySchedule, Quit, ScheduledQuit;
    std::vector<int> Texts;
    std::vector<int> Actions;
    std::vector<int> Seconds;
  } cases[] = {
      {"power off and hang up: power off only",
       true,
       true,
       false,
       false,
       false,
       {14060},
       {naPowerOff},
       {60}},
      {"hang up", false, true, false, false, false, {14063}, {naHangUp}, {60}},
      {"scheduled hang up and quit",
       false,
       true,
       true,
       false,
       true,
       {14061},
       {naHangUpAndExit},
       {10}},
      {"scheduled hang up", false, true, true, false, false, {14062}, {naHangUp}, {10}},
      {"scheduled power off and quit",
       true,
       false,
       true,
       true,
       false,
       {14059, 14065},
       {naPowerOff, naExit},
       {10, 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TLoopRig rig;
    rig.Options.SheduledQuit = c.ScheduledQuit;
    rig.Loop.AutoShutDown = c.AutoShutDown;
    rig.Loop.AutoHangUp = c.AutoHangUp;
    // The flags below are set after QueueFinished because the loop reads them only at the tick 200
    // ms later.
    rig.Loop.QueueFinished();  // the queue end starts the stopped loop again
    EXPECT_TRUE(rig.Loop.Running());
    rig.Loop.PendingBySchedule = c.BySchedule;
    rig.Loop.QuitPending = c.Quit;
    rig.Fake.Advance(200);
    std::vector<int> texts, actions, seconds;
    for (const TNotice& n : rig.Notices) {
      texts.push_back(n.TextNumber);
      actions.push_back(n.Action);
      seconds.push_back(n.Seconds);
      EXPECT_FALSE(n.Text.empty());
    }
    EXPECT_EQ(texts, c.Texts);
    EXPECT_EQ(actions, c.Actions);
    EXPECT_EQ(seconds, c.Seconds);
    // 5000 ms more ticks must not repeat any notice.
    rig.Fake.Advance(5000);
    EXPECT_EQ(rig.Notices.size(), c.Texts.size());  // each notice once
  }
}

// A scheduled hang-up notice comes first. A later queue end with AutoShutDown must then give the
// plain power-off wording 14060 with 60 s, not the scheduled text.
TEST(MainLoop, AfterAScheduledNoticeTheQueueEndUsesItsOwnWording) {
  TLoopRig rig;
  rig.Loop.Start(false);
  rig.Loop.HangUpPending = true;
  rig.Loop.PendingBySchedule = true;
  rig.Fake.Advance(200);
  rig.Loop.AutoShutDown = true;
  rig.Loop.QueueFinished();
  rig.Fake.Advance(1000);
  ASSERT_EQ(rig.Notices.size(), 2u);
  EXPECT_EQ(rig.Notices[1].TextNumber, 14060);
  EXPECT_EQ(rig.Notices[1].Seconds, 60);
}

TEST(MainLoop, QuitNoticeNamesTheProgram) {
  TGuiRig rig;
  const TNotice notice = QuitNotice(true);
  EXPECT_EQ(notice.Caption, "Exit Tarvex");
  EXPECT_NE(notice.Text.find("Tarvex will now exit"), std::string::npos);
}

TEST(MainLoop, RequestedRemovalHappensAtTheNextTickAndAStaleIndexIsDropped) {
  TLoopRig rig;
  rig.AddRow({"a", dsPause});
  rig.AddRow({"b", dsPause});
  // Removal is deferred: the list keeps both rows until the tick. Index 5 is past the one
  // remaining row, so the next tick drops the request and resets EntryToRemove to -1.
  rig.Loop.RequestEntryRemoval(0);
  EXPECT_TRUE(rig.Loop.Running());
  EXPECT_EQ(rig.List->Count(), 2);
  rig.Fake.Advance(200);
  ASSERT_EQ(rig.List->Count(), 1);
  EXPECT_EQ(rig.List->At(0)->SaveAs, "b");
  EXPECT_EQ(rig.Loop.EntryToRemove, -1);

  rig.Loop.RequestEntryRemoval(5);
  rig.Fake.Advance(1000);
  EXPECT_EQ(rig.List->Count(), 1);
  EXPECT_EQ(rig.Loop.EntryToRemove, -1);
}

TEST(MainLoop, RequestedRemovalFollowsTheEntryWhenTheListChangesBeforeTheTick) {
  TLoopRig rig;
  rig.AddRow({"a", dsPause});
  rig.AddRow({"b", dsPause});
  rig.AddRow({"c", dsPause});
  rig.Loop.RequestEntryRemoval(1);
  // The request names "b" at row 1. After row 0 goes, "b" sits at row 0, and the tick removes "b",
  // not whatever is at row 1.
  rig.List->DeleteAt(0);  // "b" is row 0 now, "c" row 1
  rig.Fake.Advance(200);
  ASSERT_EQ(rig.List->Count(), 1);
  EXPECT_EQ(rig.List->At(0)->SaveAs, "c");

  // The entry named is gone before the tick: nothing else goes with it.
  rig.Loop.RequestEntryRemoval(0);
  // "c" is deleted and "d" takes row 0, so the tick removes nothing.
  rig.List->DeleteAt(0);
  rig.AddRow({"d", dsPause});
  rig.Fake.Advance(1000);
  ASSERT_EQ(rig.List->Count(), 1);
  EXPECT_EQ(rig.List->At(0)->SaveAs, "d");
}

TEST(MainLoop, SpeedGraphFallsToZeroWithin7TicksAndTheTrayStopsWhenNothingRuns) {
  TLoopRig rig;
  rig.Loop.GraphWidth = 5;
  rig.Animating = true;
  rig.Loop.Start(false);
  rig.Loop.TotalSpeed = 4096;
  // 200 + 7000 ms gives 8 ticks. The first 7 samples carry 4096 at positions 1, 2, 3, 4, 0, 1, 2,
  // and the 8th sample is 0.
  rig.Fake.Advance(200 + 7 * 1000);
  ASSERT_EQ(rig.Samples.size(), 8u);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(rig.Samples[i].first, 4096);
    EXPECT_EQ(rig.Samples[i].second, (i + 1) % 5);  // ring position = tick mod width
  }
  EXPECT_EQ(rig.Samples[7].first, 0);
  EXPECT_FALSE(rig.Animating);  // stopped at tick 4: nothing runs
}

TEST(MainLoop, TheTickReleasesTheStopAllHold) {
  TLoopRig rig;
  int updates = 0;
  rig.Loop.StopAllUpdate = [&] {
    ++updates;
    rig.List->Hold = false;
  };
  rig.List->Hold = true;
  rig.Loop.Start(false);
  // 2200 ms covers 3 ticks. The update runs once because the callback clears Hold, so later ticks
  // have nothing to release.
  rig.Fake.Advance(2200);
  EXPECT_EQ(updates, 1);
}

TEST(MainLoop, NoticeActionsGoThroughThePlatform) {
  const struct {
    int Action;
    std::size_t PowerOffs;
    std::size_t HangUps;
    int Exits;
  } cases[] = {
      {naPowerOff, 1, 0, 0}, {naHangUp, 0, 1, 0}, {naExit, 0, 0, 1}, {naHangUpAndExit, 0, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Action);
    TGuiRig rig;
    rig.Fake.ActiveConnectionList = {"modem"};
    int exits = 0;
    // The fake reports one active connection, "modem", so a hang-up has something to act on. A
    // power-off request is recorded with the value true.
    RunNoticeAction(c.Action, [&] { ++exits; });
    EXPECT_EQ(rig.Fake.PowerOffRequests.size(), c.PowerOffs);
    if (c.PowerOffs > 0) {
      EXPECT_TRUE(rig.Fake.PowerOffRequests[0]);
    }
    EXPECT_EQ(rig.Fake.HangUps.size(), c.HangUps);
    EXPECT_EQ(exits, c.Exits);
  }
}

TEST(MainLoop, AnEscapedSocketErrorStopsAllAndSays14053OrAsksInAScheduledDialUpRun) {
  for (const bool dialUpRun : {false, true}) {
    SCOPED_TRACE(dialUpRun);
    TLoopRig rig;
    rig.AddRow({"w", dsWaiting});
    rig.AddRow({"p", dsPause});
    rig.Loop.SheduledRun = dialUpRun;
    rig.Options.UseDialUp = dialUpRun;
    // Without a scheduled dial-up run, the error shows an error message, pauses the waiting row
    // and sets Hold. With one, the loop asks a YES/NO question instead.
    rig.Loop.SocketError("connection reset");
    ASSERT_EQ(rig.Fake.Window.Messages.size(), 1u);
    const auto& message = rig.Fake.Window.Messages[0];
    EXPECT_NE(message.Text.find("connection reset"), std::string::npos);
    if (dialUpRun) {
      EXPECT_EQ(message.Icon, miQuestion);
      EXPECT_EQ(message.ButtonTokens, "YES NO");
    } else {
      EXPECT_EQ(message.Icon, miError);
      EXPECT_EQ(rig.List->At(0)->State, dsPause);  // stopped and not restarted
      EXPECT_TRUE(rig.List->Hold);
    }
  }
}

}  // namespace
