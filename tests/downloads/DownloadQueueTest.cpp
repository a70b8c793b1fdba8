/*
 * Exercises TDownloadQueue through a TListRig, which owns the list, a fake clock (Fake), a fake
 * window and a count of the download jobs made. The fake window records questions, name
 * collisions, row removals and queue-finished reports. Each test builds its own rig and drives the
 * list through its public calls. Where a stop or start must finish before states are checked, the
 * test advances the fake clock. Saved order and fields are checked by reading the list file into a
 * fresh list from NewList, so each round trip goes through SaveToFile or LoadFromFile.
 */
#include "downloads/DownloadQueue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "engine/URL.h"
#include "fakes/ListRig.h"

namespace fs = std::filesystem;

namespace {

// Copies each entry's State in list order, so a whole queue is compared against one expected
// vector.
std::vector<TDownloadState> States(const TDownloadQueue& list) {
  std::vector<TDownloadState> states;
  for (const auto& e : list.Entries)
    states.push_back(e->State);
  return states;
}

// Collects each entry's file name in list order; the order checks after deletions and sorts rely
// on it.
std::vector<std::string> Names(TDownloadQueue& list) {
  std::vector<std::string> names;
  for (auto& e : list.Entries)
    names.push_back(e->GetFileName());
  return names;
}

// Queuing five paused entries starts only the first three, so the rig's default limit here is
// three, and later slots go to waiting rows from the top.
TEST(DownloadQueue, OnePassStartsWaitingDownloadsUpToTheLimitInListOrder) {
  TListRig rig;
  for (const char* name : {"a", "b", "c", "d", "e"})
    rig.Add(name, true);
  ASSERT_EQ(rig.JobsMade, 0);

  // Index lists are row numbers, each followed by a space, as MakeIndexList writes them.
  rig.List->QueueSelected("0 1 2 3 4 ");
  EXPECT_EQ(States(*rig.List), (std::vector<TDownloadState>{dsDownloading, dsDownloading,
                                                            dsDownloading, dsWaiting, dsWaiting}));
  EXPECT_EQ(rig.List->CountActive(), 3);

  // A finished download lets the next waiting one start...
  rig.Finish(*rig.List->At(1));
  EXPECT_EQ(rig.List->At(1)->State, dsDownloaded);
  EXPECT_EQ(rig.List->At(3)->State, dsDownloading);
  EXPECT_EQ(rig.List->At(4)->State, dsWaiting);

  // ...and so does a paused one, once its stop is through.
  rig.List->At(0)->Stop();
  // The stop completes only as the fake clock runs; the slot it frees goes to row 4, the last
  // waiting one.
  rig.Fake.Advance(600);
  EXPECT_EQ(States(*rig.List), (std::vector<TDownloadState>{dsPause, dsDownloaded, dsDownloading,
                                                            dsDownloading, dsDownloading}));
  // Five jobs: three at first, then one each for rows 3 and 4. Neither the finish nor the pause
  // emptied the queue, so no end is reported.
  EXPECT_EQ(rig.JobsMade, 5);
  EXPECT_EQ(rig.Window.QueueFinishedCalls, 0);
}

// Loading a list with entries left in saved states raises one timed Yes/No question. No pauses
// every entry; Yes restarts, and with a limit of 1 only one job is made.
TEST(DownloadQueue, TheStartUpQuestionResumesOrPausesWhatWasLeftRunning) {
  struct TCase {
    int Answer;
    std::vector<TDownloadState> After;
  };
  const TCase cases[] = {
      {mrNo, {dsPause, dsPause, dsPause, dsPause}},
      {mrYes, {dsDownloading, dsPause, dsWaiting, dsPause}},
  };
  for (const TCase& c : cases) {
    TListRig rig;
    // With one slot, the Yes case must leave a second resumed entry waiting rather than starting
    // it.
    rig.Options.MaxNumberSimultaneouslyDownloads = 1;
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<DownloadList\r\n"
        "   NextID=\"5\">\r\n";
    int id = 1;
    for (const char* state : {"3", "3", "6", "0"}) {
      const std::string n = std::to_string(id++);
      text += " <DownloadFile><ID>" + n + "</ID><URL>http://example.com/" + n +
              ".zip</URL><State>" + state + "</State><SaveDir>" + rig.SaveDir() +
              "</SaveDir></DownloadFile>\r\n";
    }
    // The list file is written by hand before LoadFromFile so the saved states are exactly these
    // four.
    TListRig::WriteFile(rig.ListPath(), text + "</DownloadList>\r\n");
    // The fake window answers the start-up question with this value.
    rig.Window.Answer = c.Answer;

    ASSERT_TRUE(rig.List->LoadFromFile(rig.ListPath()).Ok());
    EXPECT_EQ(States(*rig.List), c.After) << c.Answer;
    EXPECT_EQ(rig.JobsMade, c.Answer == mrYes ? 1 : 0);
    ASSERT_EQ(rig.Window.Messages.size(), 1u);
    EXPECT_EQ(rig.Window.Messages[0].Text, Text(lsDownloadMessages, 20113));
    // The question closes itself after 50 seconds.
    EXPECT_EQ(rig.Window.Messages[0].Seconds, 50);
    EXPECT_EQ(rig.Window.Messages[0].ButtonTokens, "YES NO");
  }
}

// An entry saved paused asks nothing on load, and fields such as Comment survive the save and
// read.
TEST(DownloadQueue, NothingLeftRunningMeansNoStartUpQuestion) {
  TListRig rig;
  rig.Add("a", true);
  rig.List->At(0)->Comment = "kept";
  ASSERT_TRUE(rig.List->SaveToFile().Ok());
  // A second list reads the same file, so the check goes through the file and not through memory.
  auto list = rig.NewList();
  ASSERT_TRUE(list->LoadFromFile(rig.ListPath()).Ok());
  EXPECT_TRUE(rig.Window.Messages.empty());
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(list->At(0)->Comment, "kept");
}

// Adding a URL already present returns the existing entry. What happens to it depends on its
// state, on the add-paused flag and, for a finished entry, on the Yes/No answer.
TEST(DownloadQueue, AddingAnAddressAlreadyInTheListNeverMakesASecondEntry) {
  struct TCase {
    const char* Name;
    std::function<void(TListRig&, TDownloadEntry&)> Prepare;
    bool AddPaused;
    int Answer;
    TDownloadState After;
    int JobsMade;  // in total
    int Questions;
    // The expected comment is "" for finished entries because the rig's entry starts with none and
    // a finished one is not overwritten.
    const char* Comment;  // a finished download keeps its properties
  };
  const auto start = [](TListRig& rig, TDownloadEntry& e) { e.Queue(); };
  // Finish needs a running job, so the entry is queued first; that job counts as one made.
  const auto finish = [](TListRig& rig, TDownloadEntry& e) {
    e.Queue();
    rig.Finish(e);
  };
  const auto none = [](TListRig&, TDownloadEntry&) {};
  const TCase cases[] = {
      {"a paused one starts", none, false, 0, dsDownloading, 1, 0, "new"},
      {"a paused one stays paused when added for later", none, true, 0, dsPause, 0, 0, "new"},
      {"a running one goes on", start, false, 0, dsDownloading, 1, 0, "new"},
      {"a running one stops when added for later", start, true, 0, dsPause, 1, 0, "new"},
      {"a finished one downloads again on Yes", finish, false, mrYes, dsDownloading, 2, 1, ""},
      {"a finished one stays finished on No", finish, false, mrNo, dsDownloaded, 1, 1, ""},
      {"a finished one added for later is paused on Yes", finish, true, mrYes, dsPause, 1, 1, ""},
  };
  for (const TCase& c : cases) {
    TListRig rig;
    TDownloadEntry* entry = rig.Add("a.zip", true);
    c.Prepare(rig, *entry);
    rig.Window.Answer = c.Answer;
    // The third argument is the comment and the last is the add-paused flag. An empty save folder
    // here leaves the existing SaveDir as it was.
    TDownloadEntry* again =
        rig.List->Add("http://example.com/a.zip", "", "new", "", false, "", "", "", c.AddPaused);
    // Gives any stop started by the second add time to reach dsPause.
    rig.Fake.Advance(600);
    EXPECT_EQ(again, entry) << c.Name;
    EXPECT_EQ(rig.List->Count(), 1) << c.Name;
    EXPECT_EQ(entry->State, c.After) << c.Name;
    EXPECT_EQ(rig.JobsMade, c.JobsMade) << c.Name;
    EXPECT_EQ(static_cast<int>(rig.Window.Messages.size()), c.Questions) << c.Name;
    EXPECT_EQ(entry->Comment, c.Comment) << c.Name;
    EXPECT_EQ(entry->SaveDir, rig.SaveDir()) << c.Name;
  }
}

// A different URL whose file name matches an existing entry is still added, but paused and without
// a job, and the window reports a collision. IAddItemToBegin decides whether the new row is 0 or
// 2, and so which index the other entry has.
TEST(DownloadQueue, ANameAlreadyInTheListAddsTheEntryPausedAndAsks) {
  for (const bool toFront : {false, true}) {
    TListRig rig;
    rig.Options.IAddItemToBegin = toFront;
    rig.Add("dir/a.zip", true);
    rig.Add("b.zip", true);
    // The URL is on another host with another folder; the only shared part is the file name a.zip.
    TDownloadEntry* clash = rig.List->Add("http://other.org/a.zip", rig.SaveDir() + "elsewhere", "",
                                          "", false, "", "", "", false);
    ASSERT_NE(clash, nullptr);
    EXPECT_EQ(rig.List->Count(), 3);
    EXPECT_EQ(clash->State, dsPause);
    EXPECT_EQ(clash->Job, nullptr);
    EXPECT_EQ(rig.JobsMade, 0);
    const int row = toFront ? 0 : 2;
    const int other = toFront ? 2 : 0;
    ASSERT_EQ(rig.Window.Collisions.size(), 1u) << toFront;
    EXPECT_EQ(rig.Window.Collisions[0].Row, row);
    EXPECT_EQ(rig.Window.Collisions[0].OtherIndex, other);
    EXPECT_TRUE(rig.Window.Collisions[0].StartAfter);
    // The matched entry was added from dir/a.zip, so the clash is by name and not by URL.
    EXPECT_EQ(rig.List->At(other)->URL, "http://example.com/dir/a.zip");
    // Unanswered, the dialog drops the new entry.
    EXPECT_EQ(rig.Window.EntryRemovals, std::vector<int>{row});
  }
}

// Each added entry takes NextID and bumps it, starting here at 7. An empty URL adds nothing,
// returns nullptr and leaves NextID at 9.
TEST(DownloadQueue, NewEntriesTakeTheNextIDAndTheDate) {
  TListRig rig;
  rig.List->NextID = 7;
  TDownloadEntry* a = rig.Add("a.zip", true);
  // A bare host URL has no file name, so the name is derived from the host.
  TDownloadEntry* root =
      rig.List->Add("http://example.com/", "", "", "", true, "u", "p", "ref", true);
  EXPECT_EQ(a->ID, 7);
  EXPECT_EQ(root->ID, 8);
  EXPECT_EQ(rig.List->NextID, 9);
  EXPECT_EQ(a->Date, rig.Fake.Now());
  EXPECT_EQ(root->GetFileName(), "download-from-example.com");
  EXPECT_EQ(root->UseLogin, kEntryUsesLogin);
  EXPECT_TRUE(root->ParsedURL->UseLogin);
  EXPECT_EQ(root->Referer, "ref");
  EXPECT_EQ(rig.List->Add("", "", "", "", false, "", "", "", true), nullptr);
  EXPECT_EQ(rig.List->NextID, 9);
  // The last entry added, row 1, becomes the selected row.
  EXPECT_EQ(rig.Window.SelectedRow, 1);
}

// Deleting by index list removes rows 1 and 2 and skips 9 (out of range) and x (not a number). The
// rows are renumbered and the list file is rewritten without an explicit save.
TEST(DownloadQueue, DeletingSeveralRowsRemovesEachNamedEntry) {
  TListRig rig;
  for (const char* name : {"a", "b", "c", "d"})
    rig.Add(name, true);
  for (int i : {1, 2}) {
    // Setting FileName to the full path gives each entry a partial file and a finished file on
    // disk to test against.
    rig.List->At(i)->FileName = rig.List->At(i)->GetFullPath();
    TListRig::WriteFile(rig.List->At(i)->FileName + kPartialSuffix, "part");
    TListRig::WriteFile(rig.List->At(i)->FileName, "done");
  }
  rig.List->DeleteSelected("1 2 9 x ", false);
  EXPECT_EQ(Names(*rig.List), (std::vector<std::string>{"a", "d"}));
  EXPECT_EQ(rig.List->At(1)->RowIndex, 1);
  for (const char* name : {"b", "c"}) {
    // The partial download file is removed with the entry.
    EXPECT_FALSE(fs::exists(rig.Folder / (std::string(name) + kPartialSuffix))) << name;
    EXPECT_TRUE(fs::exists(rig.Folder / name)) << name;  // downloaded files stay
  }
  auto saved = rig.NewList();
  ASSERT_TRUE(saved->LoadFromFile(rig.ListPath(), true).Ok());
  EXPECT_EQ(Names(*saved), (std::vector<std::string>{"a", "d"}));
}

// With the downloaded-only flag, row 0 is skipped although selected. DeleteAt ignores an index
// past the end and renumbers RowIndex after a real removal.
TEST(DownloadQueue, DeletingOnlyDownloadedOnesAndOneAtATime) {
  TListRig rig;
  for (const char* name : {"a", "b", "c"})
    rig.Add(name, true);
  rig.List->At(1)->State = dsDownloaded;
  rig.List->DeleteSelected("0 1 ", true);
  EXPECT_EQ(Names(*rig.List), (std::vector<std::string>{"a", "c"}));
  rig.List->DeleteAt(5);
  EXPECT_EQ(rig.List->Count(), 2);
  rig.List->DeleteAt(0);
  EXPECT_EQ(Names(*rig.List), std::vector<std::string>{"c"});
  EXPECT_EQ(rig.List->At(0)->RowIndex, 0);
}

// SortByColumn sorts ascending and sets SortKey to column + 1; sorting the same column again sorts
// descending with the negated key. SortByDate takes the direction directly and leaves -20 when
// descending.
TEST(DownloadQueue, SortsByEveryKeyAndFlipsOnTheSameColumn) {
  TListRig rig;
  // Three entries whose values rank differently in every column.
  struct TValues {
    const char* Name;
    TDownloadState State;
    std::int64_t Size;
    double TimeLeft;
    std::int64_t Speed;
    const char* Comment;
    TDateTime Date;
  };
  // Sizes 30/10/20 sort as c, a, b; speeds 5/1/9 as c, b, a; comments y/x/z as c, b, a; dates
  // 3/1/2 as c, a, b.
  const TValues values[] = {
      {"b", dsDownloaded, 30, 0.2, 5, "y", 3},
      {"c", dsWaiting, 10, 0.3, 1, "x", 1},
      {"a", dsError, 20, 0.1, 9, "z", 2},
  };
  for (const TValues& v : values)
    rig.Add(v.Name, true);
  for (const TValues& v : values) {
    TDownloadEntry* e = rig.List->FindByURL(std::string("http://example.com/") + v.Name);
    e->State = v.State;
    e->Size = v.Size;
    e->TimeLeft = v.TimeLeft;
    e->Speed = v.Speed;
    e->Comment = v.Comment;
    e->Date = v.Date;
  }
  struct TCase {
    int Column;  // -1: by date
    std::vector<std::string> Ascending;
  };
  const TCase cases[] = {
      {0, {"a", "b", "c"}}, {1, {"b", "a", "c"}}, {2, {"c", "a", "b"}},  {3, {"a", "b", "c"}},
      {4, {"c", "b", "a"}}, {5, {"c", "b", "a"}}, {-1, {"c", "a", "b"}},
  };
  for (const TCase& c : cases) {
    // The descending order is the ascending one reversed, since no two entries tie in any column.
    std::vector<std::string> descending(c.Ascending.rbegin(), c.Ascending.rend());
    if (c.Column < 0) {
      // The date case runs last, so the list ends sorted by date descending: b, a, c.
      rig.List->SortByDate(false);
      EXPECT_EQ(Names(*rig.List), c.Ascending);
      rig.List->SortByDate(true);
      EXPECT_EQ(Names(*rig.List), descending);
      EXPECT_EQ(rig.List->SortKey, -20);
      continue;
    }
    rig.List->SortByColumn(c.Column);
    EXPECT_EQ(rig.List->SortKey, c.Column + 1);
    EXPECT_EQ(Names(*rig.List), c.Ascending) << c.Column;
    rig.List->SortByColumn(c.Column);
    EXPECT_EQ(rig.List->SortKey, -(c.Column + 1));
    EXPECT_EQ(Names(*rig.List), descending) << c.Column;
  }
  // The order is the list's own: the file keeps it.
  auto saved = rig.NewList();
  ASSERT_TRUE(saved->LoadFromFile(rig.ListPath(), true).Ok());
  // The file was written by the sorts themselves, since no save was called.
  EXPECT_EQ(Names(*saved), (std::vector<std::string>{"b", "a", "c"}));
}

// The window hears of the end of the queue only once no download is left running. Adding without
// the paused flag starts each entry at once.
TEST(DownloadQueue, TheEndOfTheQueueIsReportedWhenTheLastDownloadEnds) {
  TListRig rig;
  TDownloadEntry* a = rig.Add("a");
  TDownloadEntry* b = rig.Add("b");
  rig.Finish(*a);
  EXPECT_EQ(rig.Window.QueueFinishedCalls, 0);  // b still runs
  rig.Finish(*b);
  EXPECT_EQ(rig.Window.QueueFinishedCalls, 1);
  EXPECT_TRUE(fs::exists(rig.Folder / "a"));
}

// A download that ends by pausing leaves nothing busy, yet no end of the queue is reported.
TEST(DownloadQueue, PausingTheLastDownloadIsNoEndOfTheQueue) {
  TListRig rig;
  TDownloadEntry* c = rig.Add("c");
  rig.Fake.Advance(600);
  c->Stop();
  rig.Fake.Advance(600);
  EXPECT_EQ(c->State, dsPause);
  EXPECT_EQ(rig.List->CountBusy(), 0);
  EXPECT_EQ(rig.Window.QueueFinishedCalls, 0);
}

// StopAll(true) puts the list on hold and pauses waiting entries as well as running ones. The
// running job is marked as waiting for a dial-up, and tray animation is turned off.
TEST(DownloadQueue, StopAllHoldsTheQueueAndStopsWaitingOnesToo) {
  TListRig rig;
  rig.Options.MaxNumberSimultaneouslyDownloads = 1;
  rig.Add("a");
  rig.Add("b");
  ASSERT_EQ(States(*rig.List), (std::vector<TDownloadState>{dsDownloading, dsWaiting}));
  rig.Window.TrayAnimation = true;
  rig.List->StopAll(true);
  rig.Fake.Advance(600);
  EXPECT_EQ(States(*rig.List), (std::vector<TDownloadState>{dsPause, dsPause}));
  EXPECT_TRUE(rig.List->Hold);
  EXPECT_TRUE(rig.List->At(0)->Job->WaitingForDialUp);
  EXPECT_FALSE(rig.Window.TrayAnimation);

  // Only the marked one is queued again by the reconnect offer.
  rig.List->Hold = false;
  // With the hold lifted, QueueAll(false, true) queues only the entry whose job carries the
  // dial-up mark.
  rig.List->QueueAll(false, true);
  EXPECT_EQ(States(*rig.List), (std::vector<TDownloadState>{dsDownloading, dsPause}));
}

// Stopping several rows holds the queue while they stop and releases it after the last one. The
// waiting third row then takes a freed slot.
TEST(DownloadQueue, StoppingSelectedRowsReleasesTheQueueAtTheLastOne) {
  TListRig rig;
  rig.Options.MaxNumberSimultaneouslyDownloads = 2;
  for (const char* name : {"a", "b", "c"})
    rig.Add(name);
  rig.List->StopSelected("0 1 ");
  rig.Fake.Advance(600);
  EXPECT_FALSE(rig.List->Hold);
  // The stop of the last one let the waiting third start.
  EXPECT_EQ(States(*rig.List), (std::vector<TDownloadState>{dsPause, dsPause, dsDownloading}));
}

// ContinueDialUpMarked resumes only marked jobs and clears their mark. With MaxNumberSections at
// 2, the resumed job opens a second section. ClearDialUpMarks clears the marks by stopping every
// download and holding the queue.
TEST(DownloadQueue, DialUpMarksAreContinuedOrClearedWithAStop) {
  TListRig rig;
  rig.Options.MaxNumberSections = 2;
  TDownloadEntry* a = rig.Add("a");
  TDownloadEntry* b = rig.Add("b");
  rig.Fake.Advance(600);
  TTestDownloadJob* marked = TListRig::JobOf(*a);
  TTestDownloadJob* other = TListRig::JobOf(*b);
  ASSERT_EQ(marked->SectionCount(), 1);
  marked->WaitingForDialUp = true;
  rig.List->ContinueDialUpMarked();
  rig.Fake.Advance(600);
  EXPECT_FALSE(marked->WaitingForDialUp);
  EXPECT_EQ(marked->SectionCount(), 2);  // the connection is up: the job asks for more
  EXPECT_EQ(other->SectionCount(), 1);

  other->WaitingForDialUp = true;
  rig.List->ClearDialUpMarks();
  rig.Fake.Advance(600);
  EXPECT_FALSE(other->WaitingForDialUp);
  EXPECT_EQ(States(*rig.List), (std::vector<TDownloadState>{dsPause, dsPause}));
  EXPECT_TRUE(rig.List->Hold);
}

// Redownloading a finished entry deletes any partial file left beside it and makes a fresh job,
// the second one in this test.
TEST(DownloadQueue, DownloadingAgainStartsOverWithoutTheOldPartialFile) {
  TListRig rig;
  TDownloadEntry* a = rig.Add("a");
  rig.Finish(*a, "first");
  ASSERT_EQ(a->State, dsDownloaded);
  TListRig::WriteFile(a->FileName + kPartialSuffix, "stale");
  rig.List->RedownloadSelected("0 ");
  EXPECT_FALSE(fs::exists(a->FileName + kPartialSuffix));
  EXPECT_EQ(a->State, dsDownloading);
  EXPECT_EQ(rig.JobsMade, 2);
}

// ToggleScheduled flips the mark on each row, so the finished row loses its mark. The change is
// written to the list file at once. QueueAll(true, false) starts the scheduled entries, including
// the one marked after an error.
TEST(DownloadQueue, ScheduleMarks) {
  TListRig rig;
  rig.Add("a", true);
  rig.Add("b", true);
  rig.List->At(1)->State = dsDownloaded;
  rig.List->At(1)->Sheduled = true;
  rig.List->ToggleScheduled(0);
  rig.List->ToggleScheduled(1);
  EXPECT_TRUE(rig.List->At(0)->Sheduled);
  EXPECT_FALSE(rig.List->At(1)->Sheduled);
  EXPECT_TRUE(rig.List->HasScheduled);
  EXPECT_NE(TListRig::ReadFile(rig.ListPath()).find("<Sheduled>1</Sheduled>"), std::string::npos);

  rig.List->At(1)->State = dsError;
  rig.List->At(1)->Sheduled = true;
  rig.List->QueueAll(true, false);
  EXPECT_EQ(States(*rig.List), (std::vector<TDownloadState>{dsDownloading, dsDownloading}));
  rig.List->ClearScheduled();
  EXPECT_FALSE(rig.List->At(0)->Sheduled || rig.List->At(1)->Sheduled);
}

// Destroying the list saves it, dropping downloaded entries when IAutomaticallyDeleteDownloaded is
// set.
TEST(DownloadQueue, ClosingRemovesFinishedEntriesWhenSetAndSaves) {
  TListRig rig;
  rig.Options.IAutomaticallyDeleteDownloaded = true;
  rig.Add("a", true);
  rig.Add("b", true);
  rig.List->At(0)->State = dsDownloaded;
  // Resetting the pointer destroys the list, and that alone must save it.
  rig.List.reset();
  auto saved = rig.NewList();
  ASSERT_TRUE(saved->LoadFromFile(rig.ListPath(), true).Ok());
  EXPECT_EQ(Names(*saved), std::vector<std::string>{"b"});
}

// Removal on close follows the option both ways. The downloaded file keeps its "data" content,
// which Finish writes by default.
TEST(DownloadQueue, ClosingRemovesFinishedEntriesOnlyWhenSetAndKeepsTheirFiles) {
  for (const bool remove : {false, true}) {
    SCOPED_TRACE(remove);
    TListRig rig;
    rig.Options.IAutomaticallyDeleteDownloaded = remove;
    rig.Finish(*rig.Add("done.zip"));
    rig.Add("paused.zip", true);
    ASSERT_EQ(rig.List->At(0)->State, dsDownloaded);
    const fs::path file = rig.List->At(0)->FileName;
    rig.List.reset();
    auto saved = rig.NewList();
    ASSERT_TRUE(saved->LoadFromFile(rig.ListPath(), true).Ok());
    const std::vector<std::string> left = remove
                                              ? std::vector<std::string>{"paused.zip"}
                                              : std::vector<std::string>{"done.zip", "paused.zip"};
    EXPECT_EQ(Names(*saved), left);
    EXPECT_EQ(TListRig::ReadFile(file), "data");  // the downloaded file stays
  }
}

// GetHosts replaces the vector's old contents with the distinct hosts. Hosts differing only in
// case count once, keeping the first spelling, and the order ignores case: a.example before
// B.example. CountBusy counts both waiting and pausing entries.
TEST(DownloadQueue, CountsHostsAndIndexLists) {
  TListRig rig;
  for (const char* url : {"http://B.example/x", "ftp://a.example/y", "http://b.EXAMPLE/z"})
    rig.List->Add(url, "", "", "", false, "", "", "", true);
  rig.List->At(0)->State = dsWaiting;
  rig.List->At(1)->State = dsPausing;
  std::vector<std::string> hosts{"stale"};
  rig.List->GetHosts(hosts);
  EXPECT_EQ(hosts, (std::vector<std::string>{"a.example", "B.example"}));
  EXPECT_EQ(rig.List->CountBusy(), 2);
  EXPECT_EQ(rig.List->CountWaiting(), 1);
  EXPECT_EQ(rig.List->CountPaused(), 1);
  EXPECT_EQ(rig.List->CountActive(), 0);
  EXPECT_EQ(MakeIndexList({1, 12}), "1 12 ");
  // ParseIndexList drops the non-number x and the extra space but keeps -1.
  EXPECT_EQ(ParseIndexList("3 x 5  -1 7"), (std::vector<int>{3, 5, -1, 7}));
}

}  // namespace

namespace {

// Builds a browser context with one session cookie for example.com and a user agent, both derived
// from value so each hand-off can be told apart.
TBrowserContext SessionContext(const std::string& value) {
  TCookie cookie;
  cookie.Domain = "example.com";
  cookie.Path = "/";
  cookie.Name = "session";
  cookie.Value = value;
  TBrowserContext context;
  context.UserAgent = "BrowserAgent/" + value;
  context.Cookies = {cookie};
  return context;
}

// The browser's cookies live with the entry for this run only: the list file holds the mark
// that they came, never them, and a list read again offers none and says they were lost.
TEST(DownloadQueue, BrowserContextStaysInMemoryAndARestartMarksItLost) {
  TListRig rig;
  TDownloadEntry* entry = rig.List->Add("http://example.com/a.zip", rig.SaveDir(), "", "", false,
                                        "", "", "", true, SessionContext("cookiesecret1"));
  ASSERT_NE(entry, nullptr);
  TDownloadEntry* plain = rig.Add("b.zip", true);
  const TBrowserContext given = entry->BrowserContext();
  ASSERT_EQ(given.Cookies.size(), 1u);
  EXPECT_EQ(given.Cookies[0].Value, "cookiesecret1");
  EXPECT_EQ(given.UserAgent, "BrowserAgent/cookiesecret1");
  EXPECT_FALSE(given.CookiesLost);
  EXPECT_FALSE(plain->BrowserContext().CookiesLost);

  // A second hand-off of the same address brings the browser's cookies of now.
  EXPECT_EQ(rig.List->Add("http://example.com/a.zip", "", "", "", false, "", "", "", true,
                          SessionContext("cookiesecret2")),
            entry);
  EXPECT_EQ(entry->BrowserContext().Cookies.at(0).Value, "cookiesecret2");

  ASSERT_TRUE(rig.List->SaveToFile().Ok());
  const std::string file = TListRig::ReadFile(rig.ListPath());
  EXPECT_EQ(file.find("cookiesecret"), std::string::npos);
  EXPECT_EQ(file.find("BrowserAgent"), std::string::npos);
  // The mark goes with the entry that had cookies, not with the other.
  const std::size_t mark = file.find("<BrowserCookies>1</BrowserCookies>");
  ASSERT_NE(mark, std::string::npos);
  // The first and last matches coincide, so exactly one entry carries the mark.
  EXPECT_EQ(mark, file.rfind("<BrowserCookies>1</BrowserCookies>"));
  // The mark comes before the second entry's URL, so it belongs to the first entry.
  EXPECT_LT(mark, file.find("b.zip</URL>"));

  auto restarted = rig.NewList();
  // A fresh load restores only the mark, so the context comes back empty and flagged as lost.
  ASSERT_TRUE(restarted->LoadFromFile(rig.ListPath()).Ok());
  ASSERT_EQ(restarted->Count(), 2);
  const TBrowserContext after = restarted->At(0)->BrowserContext();
  EXPECT_TRUE(after.Cookies.empty());
  EXPECT_TRUE(after.UserAgent.empty());
  EXPECT_TRUE(after.CookiesLost);
  EXPECT_FALSE(restarted->At(1)->BrowserContext().CookiesLost);

  // Handed over again, it has cookies once more and nothing is lost.
  restarted->At(0)->TakeBrowserContext(SessionContext("cookiesecret3"));
  EXPECT_FALSE(restarted->At(0)->BrowserContext().CookiesLost);
}

}  // namespace
