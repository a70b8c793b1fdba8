#include "app/NetworkReaction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/PartFile.h"
#include "fakes/ListRig.h"

namespace {

using TSignal = TFakePlatform::TSystemSignal;

// A list on the fake platform with the reaction installed; the window's hooks are recorded.
class NetworkReactionTest : public ::testing::Test {
 protected:
  NetworkReactionTest() {
    reaction.ShowOffline = [this](bool offline) { offlineShown.push_back(offline); };
    reaction.ShowMeteredHold = [this] { ++meteredNotices; };
  }

  // A download whose one section has received `bytes` of a file of 1000 bytes.
  TTestSection& Running(const std::string& name, int bytes = 100) {
    TDownloadEntry* entry = rig.Add(name);
    EXPECT_NE(entry, nullptr);
    rig.Fake.Advance(600);  // the housekeeping tick makes the section
    TTestDownloadJob* job = TListRig::JobOf(*entry);
    EXPECT_NE(job, nullptr);
    job->SetOpenEnds(1000);
    TTestSection* section = job->SectionOfRange(0);
    EXPECT_NE(section, nullptr);
    section->Receive(std::string(static_cast<std::size_t>(bytes), 'x'));
    return *section;
  }

  TListRig rig;
  TNetworkReaction reaction{*rig.List, rig.Options, rig.Fake.SystemEvents()};
  std::vector<bool> offlineShown;
  int meteredNotices = 0;
};

// A wake-up, or the network coming back after it was gone, reconnects every running section
// at once and costs the download no attempt; the network reported again while it was there
// changes nothing.
struct TReconnectCase {
  const char* Name;
  std::vector<TSignal> Before;   // at the start, before the download runs
  std::vector<TSignal> Signals;  // played 10 s into the download
  int Reconnects;
};

class ReconnectTest : public NetworkReactionTest,
                      public ::testing::WithParamInterface<TReconnectCase> {};

TEST_P(ReconnectTest, RunningSectionsConnectAgainWithinASecond) {
  const TReconnectCase& c = GetParam();
  for (const TSignal s : c.Before)
    rig.Fake.Signal(s);
  TTestSection& section = Running("a.zip");
  TTestDownloadJob& job = *TListRig::JobOf(*rig.List->At(0));
  const int connects = section.Connects;
  const std::int64_t position = job.Ranges[0].Position;
  rig.Fake.Advance(10000);

  for (const TSignal s : c.Signals)
    rig.Fake.Signal(s);
  rig.Fake.Advance(1000);

  EXPECT_EQ(section.Connects - connects, c.Reconnects);
  EXPECT_TRUE(section.Active);
  EXPECT_EQ(job.Attempts, 0);
  EXPECT_EQ(job.Ranges[0].Position, position);
  EXPECT_EQ(job.State, dsDownloading);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReconnectTest,
    ::testing::Values(
        TReconnectCase{"Resume", {}, {TSignal::Resume}, 1},
        TReconnectCase{"OnlineAfterOffline", {}, {TSignal::Offline, TSignal::Online}, 1},
        TReconnectCase{"OnlineAgain", {}, {TSignal::Online}, 0},
        TReconnectCase{"OnlineWhenStartedOffline", {TSignal::Offline}, {TSignal::Online}, 1},
        TReconnectCase{"OfflineOnly", {}, {TSignal::Offline}, 0},
        TReconnectCase{"SleepOnly", {}, {TSignal::Sleep}, 0}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST_F(NetworkReactionTest, AFinishedRangeIsNotFetchedAgainAfterAWakeUp) {
  TTestSection& section = Running("a.zip", 1000);
  const int connects = section.Connects;
  rig.Fake.Signal(TSignal::Resume);
  EXPECT_EQ(section.Connects, connects);
}

TEST_F(NetworkReactionTest, AttemptsFailedWhileOfflineDoNotCount) {
  rig.Options.MaxNumberRestartAttempt = 2;
  TTestSection& section = Running("a.zip");
  TTestDownloadJob& job = *TListRig::JobOf(*rig.List->At(0));

  const auto failFiveTimes = [&] {
    for (int i = 0; i < 5; ++i) {
      section.ServerClose();
      rig.Fake.Advance(2500);  // the pause of 1 s passes on the retry ticks
      ASSERT_TRUE(section.Active) << i;
    }
  };
  rig.Fake.Signal(TSignal::Offline);
  ASSERT_NO_FATAL_FAILURE(failFiveTimes());
  EXPECT_EQ(job.Attempts, 0);
  EXPECT_EQ(job.State, dsDownloading);
  EXPECT_EQ(offlineShown, std::vector<bool>{true});

  // Back online, failures count again and the limit ends the download (the first time it is
  // reached, the data received since the last look forgives it once).
  rig.Fake.Signal(TSignal::Online);
  EXPECT_EQ(offlineShown, (std::vector<bool>{true, false}));
  int failures = 0;
  for (; failures < 10 && job.State == dsDownloading; ++failures) {
    if (section.Active) section.ServerClose();
    rig.Fake.Advance(2500);
  }
  EXPECT_EQ(job.State, dsError);
  EXPECT_LE(failures, 7);
}

// With the setting on, a metered connection keeps waiting downloads waiting (the window is
// told once) and its end lets them start; with it off the connection's kind changes nothing.
struct TMeteredCase {
  const char* Name;
  bool Setting;
  std::vector<TDownloadState> WhileMetered;
  int Notices;
};

class MeteredTest : public NetworkReactionTest,
                    public ::testing::WithParamInterface<TMeteredCase> {};

TEST_P(MeteredTest, HoldsAndReleasesTheQueue) {
  const TMeteredCase& c = GetParam();
  rig.Options.HoldQueueWhenMetered = c.Setting;
  rig.Options.MaxNumberSimultaneouslyDownloads = 1;
  rig.Add("a.zip");
  rig.Add("b.zip");
  rig.Add("c.zip");
  rig.Fake.Signal(TSignal::Metered);
  rig.Fake.Signal(TSignal::Metered, 500);  // sent again: no second notice

  rig.Finish(*rig.List->At(0));
  std::vector<TDownloadState> states;
  for (const auto& e : rig.List->Entries)
    states.push_back(e->State);
  EXPECT_EQ(states, c.WhileMetered);
  EXPECT_EQ(meteredNotices, c.Notices);
  EXPECT_EQ(reaction.HoldingForMeteredConnection(), c.Setting);

  rig.Fake.Signal(TSignal::Unmetered);
  EXPECT_FALSE(rig.List->MeteredHold);
  EXPECT_EQ(rig.List->CountActive(), 1);
  EXPECT_EQ(rig.List->CountWaiting(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MeteredTest,
    ::testing::Values(TMeteredCase{"SettingOn", true, {dsDownloaded, dsWaiting, dsWaiting}, 1},
                      TMeteredCase{
                          "SettingOff", false, {dsDownloaded, dsDownloading, dsWaiting}, 0}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST_F(NetworkReactionTest, TurningTheSettingOnWhileMeteredHoldsAtOnceAndOffReleases) {
  rig.Fake.Signal(TSignal::Metered);
  EXPECT_FALSE(rig.List->MeteredHold);
  rig.Options.HoldQueueWhenMetered = true;
  reaction.ApplySettings();
  EXPECT_TRUE(rig.List->MeteredHold);
  EXPECT_EQ(meteredNotices, 1);
  rig.Add("a.zip");
  EXPECT_EQ(rig.List->At(0)->State, dsWaiting);

  rig.Options.HoldQueueWhenMetered = false;
  reaction.ApplySettings();
  EXPECT_EQ(rig.List->At(0)->State, dsDownloading);
}

// Counts the flushes of the partial files that sleep asks for.
std::atomic<int> syncs{0};

class CountedSync {
 public:
  CountedSync() {
    syncs = 0;
    TPartFile::SetSync([](int) {
      ++syncs;
      return 0;
    });
  }
  ~CountedSync() { TPartFile::SetSync(nullptr); }
  CountedSync(const CountedSync&) = delete;
  CountedSync& operator=(const CountedSync&) = delete;
};

TEST_F(NetworkReactionTest, BeforeSleepRunningDownloadsFlushTheirTablesAndTheListIsSaved) {
  const CountedSync counted;
  Running("a.zip", 300);
  Running("b.zip", 200);
  rig.Add("c.zip", true);  // paused: no partial file open
  namespace fs = std::filesystem;
  fs::remove(rig.ListPath());

  rig.Fake.Signal(TSignal::Sleep);
  for (const auto& e : rig.List->Entries)
    if (e->Job) e->Job->PartWriter.WaitFlushed();

  EXPECT_EQ(syncs, 2);
  EXPECT_TRUE(fs::exists(rig.ListPath()));
  // The table behind the data says what each running download has: read as a new start would.
  const TTrailerReading reading =
      TListRig::JobOf(*rig.List->At(0))
          ->PartWriter.ReadTable(TListRig::JobOf(*rig.List->At(0))->PartFileName);
  ASSERT_EQ(reading.Status, TTrailerStatus::Valid);
  EXPECT_EQ(reading.Ranges[0].Position, 300);
}

TEST_F(NetworkReactionTest, WithoutAReactionTheEventsReachNobody) {
  // The reaction gives the handlers back when it goes: later events must not call into it.
  auto list = rig.NewList();
  { TNetworkReaction second(*list, rig.Options, rig.Fake.SystemEvents()); }
  rig.Fake.Signal(TSignal::Offline);
  rig.Fake.Signal(TSignal::Resume);
  EXPECT_TRUE(rig.Fake.SystemEvents().Offline());
  EXPECT_TRUE(offlineShown.empty());
}

}  // namespace
