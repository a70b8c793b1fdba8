#include "app/MainActions.h"

#include <gtest/gtest.h>

#include <vector>

#include "MainWindowRig.h"

namespace {

struct TListCase {
  const char* Name;
  std::vector<TDownloadState> States;
  std::vector<int> Selection;
  bool Hold = false;
};

struct TExpected {
  bool Start, Pause, StartAll, StopAll, Delete, CopyURL, OpenFile, Redownload, SortByDate;
  const char* StartAll_;
  const char* StopAll_;
  const char* DeleteAllDownloaded;
};

TEST(MainActions, EnabledStatesAndCountedCaptionsForATableOfListStates) {
  const struct {
    TListCase List;
    TExpected Want;
  } cases[] = {
      {{"empty list", {}, {}},
       {false, false, false, false, false, false, false, false, false, "Start All", "Stop All",
        "Remove All"}},
      {{"paused, nothing selected", {dsPause, dsPause}, {}},
       {false, false, true, false, false, false, false, false, true, "Start All (2)", "Stop All",
        "Remove All"}},
      {{"one error selected", {dsError, dsDownloaded}, {0}},
       {true, false, false, false, true, true, false, false, true, "Start All", "Stop All",
        "Remove All (1)"}},
      {{"one downloaded selected", {dsError, dsDownloaded}, {1}},
       {false, false, false, false, true, true, true, true, true, "Start All", "Stop All",
        "Remove All (1)"}},
      {{"two selected: waiting and paused", {dsWaiting, dsPause, dsDownloading}, {0, 1}},
       {true, true, true, true, true, false, false, false, true, "Start All (1)", "Stop All (2)",
        "Remove All"}},
      {{"busy but stopping all", {dsPausing, dsErroring, dsWaiting}, {2}, true},
       {false, true, false, false, true, true, false, false, true, "Start All", "Stop All (3)",
        "Remove All"}},
      {{"selection beyond the list", {dsPause}, {5}},
       {false, false, true, false, false, false, false, false, true, "Start All (1)", "Stop All",
        "Remove All"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.List.Name);
    TGuiRig rig;
    for (TDownloadState state : c.List.States)
      rig.AddRow({"x", state});
    rig.List->Hold = c.List.Hold;
    TActionInputs in;
    in.List = rig.List.get();
    in.Selection = c.List.Selection;
    in.StartAllCaption = "Start All";
    in.StopAllCaption = "Stop All";
    in.DeleteAllDownloadedCaption = "Remove All";
    const TActionStates s = EvaluateActions(in);
    EXPECT_EQ(s.Start, c.Want.Start);
    EXPECT_EQ(s.Pause, c.Want.Pause);
    EXPECT_EQ(s.StartAll, c.Want.StartAll);
    EXPECT_EQ(s.StopAll, c.Want.StopAll);
    EXPECT_EQ(s.Delete, c.Want.Delete);
    EXPECT_EQ(s.CopyURL, c.Want.CopyURL);
    EXPECT_EQ(s.Properties, c.Want.CopyURL);
    EXPECT_EQ(s.OpenFile, c.Want.OpenFile);
    EXPECT_EQ(s.OpenFolder, c.Want.OpenFile);
    EXPECT_EQ(s.Redownload, c.Want.Redownload);
    EXPECT_EQ(s.DeleteAllDownloaded, std::string(c.Want.DeleteAllDownloaded) != "Remove All");
    EXPECT_EQ(s.SortByDateAdded, c.Want.SortByDate);
    EXPECT_EQ(s.StartAllCaption, c.Want.StartAll_);
    EXPECT_EQ(s.StopAllCaption, c.Want.StopAll_);
    EXPECT_EQ(s.DeleteAllDownloadedCaption, c.Want.DeleteAllDownloaded);
  }
}

TEST(MainActions, DialogsAndTheActiveWindowGateTheirCommands) {
  TGuiRig rig;
  rig.AddRow({"done", dsDownloaded});
  TActionInputs in;
  in.List = rig.List.get();
  in.Selection = {0};
  EXPECT_TRUE(EvaluateActions(in).Add);
  in.AddDialogVisible = true;
  EXPECT_FALSE(EvaluateActions(in).Add);
  EXPECT_TRUE(EvaluateActions(in).ShowMinimize);
  in.AddDialogVisible = false;
  in.OptionsVisible = true;
  EXPECT_FALSE(EvaluateActions(in).ShowMinimize);
  EXPECT_FALSE(EvaluateActions(in).Options);
  in.OptionsVisible = false;
  // Chosen from the tray while another window is active, "open file" does nothing.
  in.MainWindowActive = false;
  EXPECT_FALSE(EvaluateActions(in).OpenFile);
}

TEST(MainActions, ScheduleMarkNeedsAgreementAmongTheSelection) {
  const struct {
    const char* Name;
    std::vector<TRow> Rows;
    bool Enabled;
    bool Checked;
  } cases[] = {
      {"unmarked", {{"a", dsPause}, {"b", dsError}}, true, false},
      {"all marked", {{"a", dsPause, 0, 0, true}, {"b", dsWaiting, 0, 0, true}}, true, true},
      {"mixed", {{"a", dsPause, 0, 0, true}, {"b", dsPause}}, false, false},
      {"only downloaded", {{"a", dsDownloaded}}, false, false},
      {"downloaded ones do not count",
       {{"a", dsDownloaded, 0, 0, true}, {"b", dsPause}},
       true,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TGuiRig rig;
    TActionInputs in;
    for (const TRow& row : c.Rows) {
      rig.AddRow(row);
      in.Selection.push_back(rig.List->Count() - 1);
    }
    in.List = rig.List.get();
    const TActionStates s = EvaluateActions(in);
    EXPECT_EQ(s.Schedule, c.Enabled);
    EXPECT_EQ(s.ScheduleChecked, c.Checked);
  }
}

TEST(MainActions, CommandsTakeOnlyTheSelectedRowsTheyApplyTo) {
  TGuiRig rig;
  for (TDownloadState state : {dsPause, dsDownloading, dsError, dsDownloaded, dsWaiting})
    rig.AddRow({"x", state});
  const std::vector<int> all = {0, 1, 2, 3, 4};
  EXPECT_EQ(StartableIndices(*rig.List, all), "0 2 ");
  EXPECT_EQ(PausableIndices(*rig.List, all), "1 4 ");
  EXPECT_EQ(DownloadedIndices(*rig.List, all), "3 ");
  EXPECT_EQ(StartableIndices(*rig.List, {1, 9}), "");
}

}  // namespace
