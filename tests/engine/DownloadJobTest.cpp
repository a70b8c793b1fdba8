/*
 * Exercises the sectioned download job through TTestJobRig, which holds the job, a temporary
 * folder, options, an event loop with a clock, an entry that records log lines, states and
 * completion calls, and a window that collects message boxes. The job keeps a fixed table of
 * TSectionRange records, each with StartPos, Position, EndPos and a via-proxy mark. PlanSection
 * picks or splits a record for a new section, AdvanceRange books received bytes and cuts, clears
 * or merges neighbours, and completion cuts the table's trailer off the partial file. Further
 * tests cover state changes, pause, proxies in SetParams and the largest allowed size. Many
 * effects appear only after rig.Fake is advanced.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/DownloadJob.h"
#include "engine/URL.h"
#include "fakes/JobRig.h"
#include "fakes/TestDownloadJob.h"
#include "fakes/TestPaths.h"

namespace {

// kOpenEnd marks an end that is not known yet, and the short name keeps the tables readable.
constexpr std::int64_t O = kOpenEnd;

// Reads a whole file as bytes. A missing file reads as empty.
std::string FileContents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class DownloadJobTest : public ::testing::Test {
 protected:
  // Members are built in declaration order. job and folder refer into rig, and target needs
  // folder, so rig must stay first.
  TTestJobRig rig;
  TTestDownloadJob& job = *rig.Job;
  TTempFolder& folder = rig.Folder;
  const std::string target = folder / "file.bin";

  // Parameters, start, and (unless the table is already complete) the first section.
  void Begin(std::int64_t size = 0, bool withSection = true) {
    rig.Begin(target, size);
    if (withSection) {
      // ASSERT_NE returns only from this helper, so callers wrap Begin in ASSERT_NO_FATAL_FAILURE
      // to stop the test as well. withSection is false when a resumed table is already complete
      // and no section starts.
      ASSERT_NE(job.Section(0), nullptr);
    }
  }
};

// ---------------------------------------------------------------------------------------

struct TPlanCase {
  // Running is the number of sections already running. Expected is the record PlanSection returns,
  // or -1. Refused tells whether it logs that no section can start.
  const char* Name;
  TSectionTable Before;
  int Running;
  int Expected;
  TSectionTable After;
  bool Refused;
};

class PlanSectionTest : public DownloadJobTest, public ::testing::WithParamInterface<TPlanCase> {};

TEST_P(PlanSectionTest, PlansTheNextRange) {
  const TPlanCase& c = GetParam();
  job.Ranges = c.Before;
  // An open end splits ten minimum sections past Position: 300 + 1000 = 1300. A gap of 997 after 3
  // halves to 498.5, rounded to even 498, so the split starts at 501. A gap of 200 halves to 100,
  // the minimum, and stays whole; 202 halves to 101 and splits at 899. A range received through a
  // proxy steps Position back 2048 bytes, for example 5000 to 2952 but never below StartPos, and
  // loses its mark.
  EXPECT_EQ(job.PlanSection(c.Running), c.Expected);
  // The whole table is compared, so side effects count too. A finished range before a hole gets
  // the hole's end, 300 to 500. A finished range that touches its successor is zeroed; the
  // successor takes its StartPos and stretches to the next hole at 900.
  EXPECT_EQ(job.Ranges, c.After);
  // Among these cases, only a split whose origin still claims its bytes is refused with the log
  // line. Running out of records, or a gap too small, returns -1 without logging.
  EXPECT_EQ(rig.Entry.Logged("Can't start new section."), c.Refused);
}

// MinSectionSize is 100 throughout.
const TPlanCase kPlanCases[] = {
    {"FreshDownloadTakesRecordZero", MakeTable({{0, 0, O, 0}}), 0, 0, MakeTable({{0, 0, O, 0}}),
     false},
    {"OpenEndSplitsTenMinimumSectionsAhead", MakeTable({{0, 300, O, 0}}), 1, 1,
     MakeTable({{0, 300, O, 0}, {1300, 1300, O, 0}}), false},
    {"GapSplitsAtItsHalfRoundedToEven", MakeTable({{0, 3, 1000, 0}}), 1, 1,
     MakeTable({{0, 3, 1000, 0}, {501, 501, 1000, 0}}), false},
    {"GapWhoseHalfIsTheMinimumStaysWhole", MakeTable({{0, 800, 1000, 0}}), 1, -1,
     MakeTable({{0, 800, 1000, 0}}), false},
    {"GapWhoseHalfExceedsTheMinimumSplits", MakeTable({{0, 798, 1000, 0}}), 1, 1,
     MakeTable({{0, 798, 1000, 0}, {899, 899, 1000, 0}}), false},
    {"LargestOfSeveralGapsSplits", MakeTable({{0, 500, 600, 0}, {600, 650, 1000, 0}}), 2, 2,
     MakeTable({{0, 500, 600, 0}, {600, 650, 1000, 0}, {825, 825, 1000, 0}}), false},
    {"SplitOffRangeWithoutDataRefuses", MakeTable({{0, 200, 1000, 0}, {600, 600, 1000, 0}}), 2, -1,
     MakeTable({{0, 200, 1000, 0}, {600, 600, 1000, 0}}), true},
    {"RangeCutOffItsParentWithoutDataIsPlannedAsAnyOther",
     MakeTable({{0, 200, 600, 0}, {600, 600, 1000, 0}}), 1, 1,
     MakeTable({{0, 200, 600, 0}, {600, 600, 1000, 0}}), false},
    {"ResumedRangeFirstSteppedBackBehindProxy",
     MakeTable({{0, 5000, 10000, 1}, {10000, 12000, 20000, 0}}), 0, 0,
     MakeTable({{0, 2952, 10000, 0}, {10000, 12000, 20000, 0}}), false},
    {"StepBackStopsAtTheRangeStart", MakeTable({{4000, 5000, 10000, 1}}), 0, 0,
     MakeTable({{4000, 4000, 10000, 0}}), false},
    {"SecondResumedRangeForTheSecondSection",
     MakeTable({{0, 5000, 10000, 0}, {10000, 15000, 20000, 1}}), 1, 1,
     MakeTable({{0, 5000, 10000, 0}, {10000, 12952, 20000, 0}}), false},
    {"NoEmptyRecordLeft",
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
                {10000, 10001, 11000, 0}}),
     11, -1,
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
                {10000, 10001, 11000, 0}}),
     false},
    {"HoleReopensTheRangeBeforeIt", MakeTable({{0, 300, 300, 0}, {500, 800, 800, 0}}), 0, 0,
     MakeTable({{0, 300, 500, 0}, {500, 800, 800, 0}}), false},
    {"FinishedRangeMergesIntoItsSuccessorBeforeFilling",
     MakeTable({{0, 300, 300, 0}, {300, 800, 800, 0}, {900, 1000, 1000, 0}}), 0, 1,
     MakeTable({{0, 0, 0, 0}, {0, 800, 900, 0}, {900, 1000, 1000, 0}}), false},
    {"SingleFinishedRangeIsLeftAlone", MakeTable({{0, 300, 300, 0}}), 0, -1,
     MakeTable({{0, 300, 300, 0}}), false},
};

// Case names become test names, so each must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, PlanSectionTest, ::testing::ValuesIn(kPlanCases),
                         [](const auto& test) { return std::string(test.param.Name); });

// ---------------------------------------------------------------------------------------

struct TAdvanceCase {
  // Active and Resume are set on the job before the call. Count bytes go to record Record, and
  // Finished is what AdvanceRange returns.
  const char* Name;
  TSectionTable Before;
  int Active;
  bool Resume;
  int Record;
  std::int64_t Count;
  bool Finished;
  TSectionTable After;
};

class AdvanceRangeTest : public DownloadJobTest,
                         public ::testing::WithParamInterface<TAdvanceCase> {};

TEST_P(AdvanceRangeTest, AccountsTheBytes) {
  const TAdvanceCase& c = GetParam();
  job.Ranges = c.Before;
  job.ActiveSections = c.Active;
  job.ResumeSupported = c.Resume;
  // A split's first 50 bytes at 600 cut the range that holds 600 so that it ends there, whatever
  // the resume flag says. Bytes that carry a range to its successor's StartPos zero the range and
  // give its StartPos to the successor: 550 + 60 passes 600, so record 1 becomes 0 to 1000 at
  // Position 700 and the call returns true. Passing a split that has no bytes clears the split
  // instead: after 500 + 150 = 650, the origin keeps its end at 1000.
  EXPECT_EQ(job.AdvanceRange(c.Record, c.Count), c.Finished);
  EXPECT_EQ(job.Ranges, c.After);
}

// In the last case 500 + 500 reaches 1000. The empty split at 600 is cleared first, and then
// record 0 merges into the record that starts at 1000.
const TAdvanceCase kAdvanceCases[] = {
    {"FirstBytesOfSplitOffRangeCutItsOrigin", MakeTable({{0, 200, 1000, 0}, {600, 600, 1000, 0}}),
     2, true, 1, 50, false, MakeTable({{0, 200, 600, 0}, {600, 650, 1000, 0}})},
    // Whatever the reply said, two records never claim the same bytes.
    {"TheOriginIsCutWhateverTheReply", MakeTable({{0, 200, 1000, 0}, {600, 600, 1000, 0}}), 2,
     false, 1, 50, false, MakeTable({{0, 200, 600, 0}, {600, 650, 1000, 0}})},
    {"TheOriginIsFoundByPositionNotByItsEnd",
     MakeTable({{0, 100, 300, 0}, {300, 400, 1000, 0}, {700, 700, 1000, 0}}), 3, true, 2, 10, false,
     MakeTable({{0, 100, 300, 0}, {300, 400, 700, 0}, {700, 710, 1000, 0}})},
    {"ReachingTheNextRangeMergesIntoIt", MakeTable({{0, 550, 600, 0}, {600, 700, 1000, 0}}), 2,
     true, 0, 60, true, MakeTable({{0, 0, 0, 0}, {0, 700, 1000, 0}})},
    {"FinishingWithNothingBehindStaysFinished", MakeTable({{0, 950, 1000, 0}}), 1, true, 0, 50,
     true, MakeTable({{0, 1000, 1000, 0}})},
    {"OverrunningUnstartedSplitClearsIt", MakeTable({{0, 500, 1000, 0}, {600, 600, 1000, 0}}), 2,
     true, 0, 150, false, MakeTable({{0, 650, 1000, 0}, {0, 0, 0, 0}})},
    {"OverrunWithASingleSectionClearsItToo", MakeTable({{0, 500, 1000, 0}, {600, 600, 1000, 0}}), 1,
     true, 0, 150, false, MakeTable({{0, 650, 1000, 0}, {0, 0, 0, 0}})},
    {"ChunkThatFinishesOverAnUnstartedSplitClearsItBeforeMerging",
     MakeTable({{0, 500, 1000, 0}, {600, 600, 1000, 0}, {1000, 1200, 2000, 0}}), 3, true, 0, 500,
     true, MakeTable({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 1200, 2000, 0}})},
};

INSTANTIATE_TEST_SUITE_P(Table, AdvanceRangeTest, ::testing::ValuesIn(kAdvanceCases),
                         [](const auto& test) { return std::string(test.param.Name); });

// Data on the awaited range ends the wait and raises StartSectionPending. In the tests that
// advance the clock afterwards, a further section then starts.
TEST_F(DownloadJobTest, FirstDataOfTheAwaitedRangeAsksForAnotherSection) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  job.ResumeSupported = true;
  job.AwaitedRange = 0;
  ASSERT_FALSE(job.StartSectionPending);
  job.AdvanceRange(0, 10);
  EXPECT_EQ(job.AwaitedRange, -1);
  EXPECT_TRUE(job.StartSectionPending);
}

TEST_F(DownloadJobTest, OverrunSplitOffRangeLosesItsSection) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  job.ResumeSupported = true;
  // With the end set to 10000, the gap after 100 bytes is 9900 and halves to 4950, so the second
  // range starts at 100 + 4950 = 5050.
  job.SetOpenEnds(10000);
  job.AwaitedRange = 0;
  ASSERT_TRUE(job.Section(0)->Receive(std::string(100, 'a')) == false);
  rig.Fake.Advance(500);  // the awaited range asked for a second section
  ASSERT_EQ(job.SectionCount(), 2);
  ASSERT_EQ(job.Ranges[1], (TSectionRange{5050, 5050, 10000, 0}));

  // 5000 more bytes take record 0 to 5100, past the 5050 start of record 1, which has no byte yet.
  // The record is cleared and its section deleted, which leaves one active section.
  job.Section(0)->Receive(std::string(5000, 'b'));
  EXPECT_EQ(job.Ranges[1], TSectionRange{});
  EXPECT_EQ(job.SectionOfRange(1), nullptr);
  EXPECT_EQ(job.ActiveSections, 1);
  EXPECT_TRUE(rig.Entry.Logged("Section deleted by FTAIndex. SID=1(Active: 1)"));
}

// Once a server has answered a range request as asked and the size is known, the sections
// the settings allow start in the same pass, each for an equal part of what is left, none
// below the minimum section size, and no two ranges claim a byte.
TEST_F(DownloadJobTest, ProvenRangesStartTheSectionsAtOnceForEqualParts) {
  // Five sections are allowed and 10000 bytes remain after the first 100. A minimum of 100 gives
  // five parts of 2000, handed out from the end: record 1 starts at 8100 and record 4 at 2100. A
  // minimum of 3000 allows only three parts, of 3334, 3333 and 3333 bytes.
  const struct {
    std::int64_t MinSize;
    TSectionTable After;
  } cases[] = {
      {100, MakeTable({{0, 100, 2100, 0},
                       {8100, 8100, 10100, 0},
                       {6100, 6100, 8100, 0},
                       {4100, 4100, 6100, 0},
                       {2100, 2100, 4100, 0}})},
      {3000, MakeTable({{0, 100, 3434, 0}, {6767, 6767, 10100, 0}, {3434, 3434, 6767, 0}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.MinSize);
    TTestJobRig local;
    local.Options.MaxNumberSections = 5;
    local.Options.MinSectionSize = static_cast<int>(c.MinSize);
    // A separate rig gives each case its own options and job.
    TTestDownloadJob& own = local.MakeJob();
    own.SetParams(TURL("http://example.com/file.bin"), nullptr, 0, target + "x");
    own.Start();
    local.Fake.ProcessEvents();
    ASSERT_EQ(own.SectionCount(), 1);
    own.Section(0)->Receive(std::string(100, 'a'));
    own.ResumeSupported = true;
    own.SetOpenEnds(10100);
    own.FileSize = 10100;
    own.RequestSection();
    local.Fake.ProcessEvents();
    EXPECT_EQ(own.Ranges, c.After);
    // A used record has EndPos above 0. Each used record must have its own section, and the
    // section count must equal the number of used records.
    int ranges = 0;
    for (const TSectionRange& r : own.Ranges)
      ranges += r.EndPos > 0 ? 1 : 0;
    EXPECT_EQ(own.SectionCount(), ranges);
    for (int i = 0; i < kSectionRecords; ++i) {
      if (own.Ranges[i].EndPos > 0) {
        EXPECT_NE(own.SectionOfRange(i), nullptr) << i;
      }
    }
    // Both cases use the same name, so the partial file is removed to keep the second case from
    // resuming the first.
    std::filesystem::remove(own.PartFileName);
  }
}

// ---------------------------------------------------------------------------------------

TEST_F(DownloadJobTest, TwoSectionsMergeAndTheTrailerIsCutAtCompletion) {
  rig.Options.MaxNumberSections = 2;
  ASSERT_NO_FATAL_FAILURE(Begin());
  job.ResumeSupported = true;
  job.SetOpenEnds(1000);
  job.FileSize = 1000;
  job.AwaitedRange = 0;
  const std::string head(100, 'h'), middle(450, 'm'), tail(450, 't');

  job.Section(0)->Receive(head);
  // After 100 bytes of a 1000-byte file, the gap of 900 halves to 450, so the second section
  // starts at 550.
  rig.Fake.Advance(500);
  TTestSection* second = job.SectionOfRange(1);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(job.Ranges[1].StartPos, 550);

  // The second section's first bytes cut record 0 to end at 550. Its 450 bytes reach 1000, so
  // Receive returns true, yet the job keeps downloading while record 0 still has a gap.
  EXPECT_TRUE(second->Receive(tail));
  EXPECT_EQ(job.Ranges[0].EndPos, 550);
  second->ServerClose();
  EXPECT_EQ(job.State, dsDownloading);

  // Record 0 reaching 550 merges into record 1, which becomes 0 to 1000. Closing the last section
  // completes the job, and the partial file then holds exactly the data with no trailer.
  EXPECT_TRUE(job.Section(0)->Receive(middle));
  EXPECT_EQ(job.Ranges[1], (TSectionRange{0, 1000, 1000, 0}));
  job.Section(0)->ServerClose();

  EXPECT_EQ(job.State, dsDownloaded);
  EXPECT_TRUE(rig.Entry.Logged("DOWNLOAD FILE COMPLETE: " + target));
  EXPECT_EQ(FileContents(job.PartFileName), head + middle + tail);
  EXPECT_EQ(rig.Entry.CompleteCalls, 0);  // the entry hears of it on the next tick
  rig.Fake.Advance(500);
  EXPECT_EQ(rig.Entry.CompleteCalls, 1);
}

TEST_F(DownloadJobTest, HangingLeftoverIsClearedAndItsSectionDropped) {
  const std::string data(1000, 'd');
  // The partial file holds 1000 data bytes and a trailer with two records. Begin(1000) resumes
  // from it, and RequestSection plus one tick give record 1 its own section.
  WritePartFile(target + ".TVXf", data, MakeTable({{0, 400, 800, 0}, {800, 900, 1000, 0}}));
  ASSERT_NO_FATAL_FAILURE(Begin(1000));
  job.RequestSection();
  rig.Fake.Advance(500);
  TTestSection* leftover = job.SectionOfRange(1);
  ASSERT_NE(leftover, nullptr);
  // Record 0 has run to the end of the file over record 1's range.
  job.Ranges[0] = {0, 1000, 1000, 0};

  // Record 0 now covers record 1's bytes, so CheckComplete finds the file complete. It logs the
  // still-running section as hanging, drops it once and clears its record before finishing.
  EXPECT_TRUE(job.CheckComplete(0));
  EXPECT_TRUE(rig.Entry.Logged("Section hanging. FTAIndex=1 Time: 10:00:01"));
  EXPECT_EQ(leftover->Drops, 1);
  EXPECT_EQ(job.Ranges[1], TSectionRange{});
  EXPECT_EQ(job.State, dsDownloaded);
  EXPECT_EQ(FileContents(job.PartFileName), data);
}

TEST_F(DownloadJobTest, ResumeOfACompleteTableCutsTheTrailerAndReportsCompletion) {
  const std::string data(1000, 'd');
  // A table whose single record is finished needs no section. One tick cuts the trailer and
  // reports completion once.
  WritePartFile(target + ".TVXf", data, MakeTable({{0, 1000, 1000, 0}}));
  ASSERT_NO_FATAL_FAILURE(Begin(1000, false));
  rig.Fake.Advance(500);

  EXPECT_EQ(job.State, dsDownloaded);
  EXPECT_EQ(FileContents(job.PartFileName), data);
  EXPECT_EQ(rig.Entry.CompleteCalls, 1);
  EXPECT_EQ(job.SectionCount(), 0);
}

TEST_F(DownloadJobTest, CompletionWithThePartialFileGoneStopsWithAMessage) {
  WritePartFile(target + ".TVXf", std::string(1000, 'd'), MakeTable({{0, 1000, 1000, 0}}));
  // The partial file exists when SetParams runs but is gone before Start. The job ends in error,
  // does not create the file again, and shows one message naming the missing file.
  job.SetParams(TURL("http://example.com/file.bin"), nullptr, 1000, target);
  std::filesystem::remove(target + ".TVXf");
  job.Start();
  rig.Fake.Advance(1000);

  EXPECT_EQ(job.State, dsError);
  EXPECT_EQ(rig.Entry.CompleteCalls, 0);
  EXPECT_FALSE(std::filesystem::exists(target + ".TVXf"));
  ASSERT_EQ(rig.Fake.Window.Messages.size(), 1u);
  EXPECT_EQ(rig.Fake.Window.Messages[0].Text, rig.MessageText(20011, target + ".TVXf"));
}

// ---------------------------------------------------------------------------------------

struct TStateCase {
  // From is written straight into job.State without going through SetState. Result is the state
  // SetState must end in, and Log holds its exact log lines.
  TDownloadState From;
  TDownloadState To;
  TDownloadState Result;
  std::vector<std::string> Log;
  int TimersOn;  // the stall and retry timers afterwards: 1 on, 0 off, -1 as before (on)
};

class SetStateTest : public DownloadJobTest, public ::testing::WithParamInterface<TStateCase> {};

TEST_P(SetStateTest, FollowsTheTransitionTable) {
  const TStateCase& c = GetParam();
  job.State = c.From;
  // Timers run unless the job starts paused or in error. Each timer gets Tag 3, so a reset to 0
  // can be seen.
  for (TTimer* timer : {job.Timer.get(), job.RestartTimer.get(), job.AntiFreezeTimer.get()}) {
    timer->SetEnabled(c.From != dsPause && c.From != dsError);
    timer->Tag = 3;
  }
  const bool wasOn = job.RestartTimer->Enabled();

  job.SetState(c.To);

  EXPECT_EQ(job.State, c.Result);
  EXPECT_EQ(rig.Entry.LogLines, c.Log);
  ASSERT_FALSE(rig.Entry.States.empty());
  EXPECT_EQ(rig.Entry.States.back().State, c.Result);
  const bool expectedOn = c.TimersOn < 0 ? wasOn : c.TimersOn == 1;
  EXPECT_EQ(job.RestartTimer->Enabled(), expectedOn);
  EXPECT_EQ(job.AntiFreezeTimer->Enabled(), expectedOn);
  // Leaving Downloading for any state but Downloading or Downloaded must stop the main timer and
  // zero all three tags.
  if (c.From == dsDownloading && c.Result != dsDownloading && c.Result != dsDownloaded) {
    EXPECT_FALSE(job.Timer->Enabled());
    EXPECT_EQ(job.Timer->Tag + job.RestartTimer->Tag + job.AntiFreezeTimer->Tag, 0);
  }
}

// Asking a downloading job for Pause or Error passes through Pausing or Erroring, and both steps
// are logged. Entering Downloading turns the stall and retry timers on, while Downloading or
// Waiting going to Pause turns them off. Pause to Error, Downloaded to Downloading, Pausing to
// Downloading and Waiting to Error keep the old state, yet the entry is still told a state.
const TStateCase kStateCases[] = {
    {dsPausing, dsPause, dsPause, {"Set state dsPause"}, -1},
    {dsErroring, dsError, dsError, {"Set state dsError"}, -1},
    {dsDownloading, dsPause, dsPause, {"Set state dsPausing", "Set state dsPause"}, 0},
    {dsDownloading, dsPausing, dsPause, {"Set state dsPausing", "Set state dsPause"}, 0},
    {dsDownloading, dsError, dsError, {"Set state dsErroring", "Set state dsError"}, 0},
    {dsDownloading, dsErroring, dsError, {"Set state dsErroring", "Set state dsError"}, 0},
    {dsPause, dsDownloading, dsDownloading, {"Set state dsDownloading"}, 1},
    {dsError, dsDownloading, dsDownloading, {"Set state dsDownloading"}, 1},
    {dsWaiting, dsDownloading, dsDownloading, {"Set state dsDownloading"}, 1},
    {dsPause, dsWaiting, dsWaiting, {}, -1},
    {dsDownloaded, dsWaiting, dsWaiting, {}, -1},
    {dsError, dsWaiting, dsWaiting, {}, -1},
    {dsWaiting, dsPause, dsPause, {}, 0},
    {dsDownloading, dsDownloaded, dsDownloaded, {"Set state dsDownloaded"}, 0},
    {dsDownloading, dsDownloading, dsDownloading, {}, -1},
    {dsPause, dsError, dsPause, {}, -1},
    {dsDownloaded, dsDownloading, dsDownloaded, {}, -1},
    {dsPausing, dsDownloading, dsPausing, {}, -1},
    {dsWaiting, dsError, dsWaiting, {}, -1},
};

// kNames is indexed by the state's value, so it must follow TDownloadState's declared order.
std::string StateName(TDownloadState state) {
  static const char* const kNames[] = {"Pause", "Pausing",  "Downloaded", "Downloading",
                                       "Error", "Erroring", "Waiting"};
  return kNames[state];
}

// Names read like DownloadingToPause. Each From and To pair appears once, so the names stay
// unique.
INSTANTIATE_TEST_SUITE_P(Table, SetStateTest, ::testing::ValuesIn(kStateCases),
                         [](const auto& test) {
                           return StateName(test.param.From) + "To" + StateName(test.param.To);
                         });

// Unlike the next test, FileSize stays unset here. Pausing first reaches Pausing and, after one
// tick, Pause with no sections, and the split that never got a byte is cleared.
TEST_F(DownloadJobTest, PauseWaitsForItsSectionsThenClearsUnstartedSplits) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  job.ResumeSupported = true;
  job.SetOpenEnds(10000);
  job.AwaitedRange = 0;
  job.Section(0)->Receive(std::string(100, 'a'));
  rig.Fake.Advance(500);
  ASSERT_EQ(job.SectionCount(), 2);

  job.Pause();
  EXPECT_EQ(job.State, dsPausing);
  rig.Fake.Advance(500);
  EXPECT_EQ(job.State, dsPause);
  EXPECT_EQ(job.SectionCount(), 0);
  EXPECT_EQ(job.Ranges[1], TSectionRange{});  // split off, never received a byte
  EXPECT_EQ(rig.Entry.StateChanges().back(), dsPause);
}

// Once ranges are proven a split is cut off its parent at once: without a byte it is still the
// only record of its part, and a pause keeps it, so that no byte is lost or claimed twice.
TEST_F(DownloadJobTest, PauseKeepsASplitCutOffItsParent) {
  rig.Options.MaxNumberSections = 2;
  ASSERT_NO_FATAL_FAILURE(Begin());
  job.ResumeSupported = true;
  job.SetOpenEnds(10000);
  job.FileSize = 10000;
  job.AwaitedRange = 0;
  job.Section(0)->Receive(std::string(100, 'a'));
  rig.Fake.Advance(500);
  ASSERT_EQ(job.SectionCount(), 2);
  const TSectionTable before = job.Ranges;
  ASSERT_EQ(before[1].Position, before[1].StartPos);  // no byte yet
  ASSERT_EQ(before[0].EndPos, before[1].StartPos);    // cut off its parent

  job.Pause();
  rig.Fake.Advance(500);
  ASSERT_EQ(job.State, dsPause);
  EXPECT_EQ(job.Ranges, before);
  // Every byte of the file belongs to exactly one range.
  std::vector<int> owners(10000, 0);
  // Counts how many records claim each byte, skipping cleared records whose EndPos is 0. Every
  // count must be exactly one.
  for (const TSectionRange& r : job.Ranges)
    for (std::int64_t at = r.StartPos; at < r.EndPos && r.EndPos > 0; ++at)
      ++owners[static_cast<std::size_t>(at)];
  EXPECT_EQ(std::count(owners.begin(), owners.end(), 1), 10000);
}

// Pausing trusts the bytes that came through a proxy: their marks go, and the trailer is
// written again only when a mark changed.
class PauseProxyMarksTest : public DownloadJobTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PauseProxyMarksTest, RewritesTheTrailerOnlyWhenAMarkChanged) {
  const bool viaProxy = GetParam();
  ASSERT_NO_FATAL_FAILURE(Begin());
  // The second argument marks these bytes as received through a proxy.
  job.Section(0)->Receive(std::string(100, 'a'), viaProxy);
  ASSERT_EQ(job.Ranges[0].ViaProxy, viaProxy ? 1 : 0);
  {
    // Something only a rewrite would remove: a marker in the last, unused record.
    std::fstream file(job.PartFileName, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(100 + 10 * 16);
    file.write("\x01\x00\x00\x00", 4);
  }

  job.Pause();
  rig.Fake.Advance(500);
  ASSERT_EQ(job.State, dsPause);

  const std::string contents = FileContents(job.PartFileName);
  // Afterwards the file is data plus trailer, and record 0 has lost its proxy mark in both cases.
  // Record 10 shows whether the trailer was rewritten, which must happen only when the mark
  // changed.
  ASSERT_EQ(contents.size(), 100u + kTrailerSize);
  const TSectionTable onDisk = DecodeSmallTrailer(std::string_view(contents).substr(100));
  EXPECT_EQ(onDisk[0].ViaProxy, 0);
  EXPECT_EQ(onDisk[10].StartPos, viaProxy ? 0 : 1);
  EXPECT_EQ(job.Ranges[0].ViaProxy, 0);
}

INSTANTIATE_TEST_SUITE_P(Proxy, PauseProxyMarksTest, ::testing::Bool());

TEST_F(DownloadJobTest, SetParamsCopiesAJobOwnedProxyAndRefersToOthers) {
  TProxySettings entryProxy;
  entryProxy.Init("proxy.local", 3128, "u", "p", false);
  // A proxy built with false as its last argument is kept by pointer.
  job.SetParams(TURL("http://example.com/file.bin"), &entryProxy, 0, target);
  EXPECT_EQ(job.Proxy, &entryProxy);

  TProxySettings serverProxy;
  serverProxy.Init("other.local", 8080, "", "", true);
  // A proxy built with true is copied into one the job holds.
  job.SetParams(TURL("http://example.com/file.bin"), &serverProxy, 0, target);
  ASSERT_NE(job.Proxy, nullptr);
  EXPECT_NE(job.Proxy, &serverProxy);
  EXPECT_EQ(job.Proxy->Server, "other.local");

  // Handing the job its own copy again must not leave it pointing at a freed record.
  job.SetParams(*job.Address, job.Proxy, 0, target);
  ASSERT_NE(job.Proxy, nullptr);
  EXPECT_EQ(job.Proxy->Port, 8080u);
  EXPECT_EQ(job.PartFileName, target + ".TVXf");
  EXPECT_EQ(rig.Entry.RefreshURLCalls, 3);
}

TEST_F(DownloadJobTest, SetParamsKeepsTheLoginOfTheGivenAddress) {
  TURL url("http://example.com/file.bin");
  url.User = "anna";
  url.Password = "secret";
  url.UseLogin = true;
  job.SetParams(url, nullptr, 0, target);
  ASSERT_NE(job.Address, nullptr);
  EXPECT_EQ(job.Address->User, "anna");
  EXPECT_EQ(job.Address->Password, "secret");
  EXPECT_TRUE(job.Address->UseLogin);
}

TEST_F(DownloadJobTest, SizesAboveFourGigabytesCloseTheOpenEnd) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  // 5 << 30 is 5368709120, which needs more than 32 bits. The end is taken as is, and no message
  // appears.
  constexpr std::int64_t kFiveGiB = std::int64_t{5} << 30;
  job.SetOpenEnds(kFiveGiB);
  EXPECT_EQ(job.Ranges[0].EndPos, kFiveGiB);
  EXPECT_EQ(job.State, dsDownloading);
  rig.Fake.ProcessEvents();
  EXPECT_TRUE(rig.Fake.Window.Messages.empty());
}

TEST_F(DownloadJobTest, SizeBeyondWhatAFileCanHoldStopsTheJob) {
  // One past kLargestSize, and kOpenEnd itself, are refused: the end stays open and the job stops
  // downloading. After events run, exactly one message names the size. rig.MakeJob gives each size
  // a fresh job.
  for (const std::int64_t size : {kLargestSize + 1, kOpenEnd}) {
    SCOPED_TRACE(size);
    rig.MakeJob();
    TTestDownloadJob& fresh = *rig.Job;
    fresh.SetParams(TURL("http://example.com/file.bin"), nullptr, 0, target);
    fresh.Start();
    rig.Fake.Advance(500);
    fresh.SetOpenEnds(size);
    EXPECT_EQ(fresh.Ranges[0].EndPos, kOpenEnd);
    EXPECT_NE(fresh.State, dsDownloading);
    rig.Fake.Window.Messages.clear();
    rig.Fake.ProcessEvents();  // the box comes once the handler has returned
    ASSERT_EQ(rig.Fake.Window.Messages.size(), 1u);
    EXPECT_EQ(rig.Fake.Window.Messages[0].Text, rig.MessageText(20116, std::to_string(size)));
  }
}

TEST_F(DownloadJobTest, DataBeyondTheLimitIsNeverWritten) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  // Position sits 10 below kLargestSize, so 20 more bytes would end at kLargestSize + 10. The
  // chunk is refused whole, Position stays, and the message names that end. The file stays under
  // 1000 bytes, so nothing was written far out at that offset.
  job.Ranges[0] = {0, kLargestSize - 10, kOpenEnd, 0};
  EXPECT_FALSE(job.Section(0)->Receive(std::string(20, 'x')));
  EXPECT_EQ(job.Ranges[0].Position, kLargestSize - 10);
  EXPECT_NE(job.State, dsDownloading);
  rig.Fake.ProcessEvents();  // the box comes once the handler has returned
  ASSERT_EQ(rig.Fake.Window.Messages.size(), 1u);
  EXPECT_EQ(rig.Fake.Window.Messages[0].Text,
            rig.MessageText(20116, std::to_string(kLargestSize + 10)));
  EXPECT_LT(std::filesystem::file_size(job.PartFileName), 1000u);
}

}  // namespace
