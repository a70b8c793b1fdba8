/*
 * Computes the main window's command states from a TActionInputs snapshot without touching any
 * window. EvaluateActions counts entries for the captions, drops selected rows the list no longer
 * has, and tests the remaining selection with the Startable, Pausable and Downloaded predicates;
 * EvaluateSchedule settles the schedule command. The *Indices functions use the same predicates to
 * build the index strings that the commands act on.
 */
#include "app/MainActions.h"

#include <filesystem>
#include <functional>

#include "downloads/DownloadEntry.h"
#include "downloads/DownloadQueue.h"

namespace {

using TEntryTest = std::function<bool(const TDownloadEntry&)>;

bool Startable(const TDownloadEntry& e) {
  // Entries in error can be started again, like paused ones.
  return e.State == dsPause || e.State == dsError;
}
bool Pausable(const TDownloadEntry& e) {
  return e.State == dsDownloading || e.State == dsWaiting;
}
bool Downloaded(const TDownloadEntry& e) {
  return e.State == dsDownloaded;
}

// Walks the selection and stops at the first entry that qualifies.
bool AnySelected(TDownloadQueue& list, const std::vector<int>& selection, const TEntryTest& test) {
  for (const int row : selection) {
    const TDownloadEntry* entry = list.At(row);
    if (entry != nullptr && test(*entry)) return true;
  }
  return false;
}

std::string SelectedIndices(TDownloadQueue& list, const std::vector<int>& selection,
                            const TEntryTest& test) {
  std::vector<int> rows;
  for (const int row : selection) {
    const TDownloadEntry* entry = list.At(row);
    // Matching rows keep their selection order.
    if (entry != nullptr && test(*entry)) rows.push_back(row);
  }
  return MakeIndexList(rows);
}

// The scheduled mark's command: all selected entries that can carry the mark must agree.
void EvaluateSchedule(TDownloadQueue& list, const std::vector<int>& selection,
                      TActionStates& states) {
  bool seen = false;
  bool reference = false;
  bool anyMarked = false;
  for (const int row : selection) {
    const TDownloadEntry* entry = list.At(row);
    if (entry == nullptr) continue;
    // Downloaded entries count toward the check mark but are left out of the agreement test.
    anyMarked = anyMarked || entry->Sheduled;
    if (entry->State == dsDownloaded) continue;
    if (!seen) {
      seen = true;
      reference = entry->Sheduled;
    } else if (entry->Sheduled != reference) {
      // Example: two unfinished entries, one marked and one not, disable the command and clear its
      // mark.
      states.Schedule = false;
      states.ScheduleChecked = false;
      return;
    }
  }
  // If only downloaded entries are selected, nothing can take the mark: the command is off, yet it
  // shows checked when any of them is marked.
  states.Schedule = seen;
  states.ScheduleChecked = anyMarked;
}

}  // namespace

std::string EntryFilePath(TDownloadEntry& entry) {
  // FileName is used when set; otherwise GetFullPath gives the path.
  return entry.FileName.empty() ? entry.GetFullPath() : entry.FileName;
}

std::string CountedCaption(const std::string& caption, int count) {
  // For example, ("Start all", 3) gives "Start all (3)"; a count of 0 or less leaves the caption
  // unchanged.
  return count >= 1 ? caption + " (" + std::to_string(count) + ")" : caption;
}

TActionStates EvaluateActions(const TActionInputs& in) {
  TActionStates s;
  // An open About or Options dialog disables the Add, Options and About commands and the
  // show/minimize command. The add dialog blocks only the first three.
  const bool dialogs = in.AboutVisible || in.OptionsVisible;
  s.Add = !dialogs && !in.AddDialogVisible;
  s.Options = s.Add;
  s.About = s.Add;
  s.ShowMinimize = !dialogs;

  // The counts are taken before the null-list return, so the captions are set even without a list,
  // and then carry no number.
  const int paused = in.List != nullptr ? in.List->CountPaused() : 0;
  const int busy = in.List != nullptr ? in.List->CountBusy() : 0;
  const int downloaded = in.List != nullptr ? in.List->CountDownloaded() : 0;
  s.StartAllCaption = CountedCaption(in.StartAllCaption, paused);
  s.StartAllHint = CountedCaption(in.StartAllHint, paused);
  s.StopAllCaption = CountedCaption(in.StopAllCaption, busy);
  s.StopAllHint = CountedCaption(in.StopAllHint, busy);
  s.DeleteAllDownloadedCaption = CountedCaption(in.DeleteAllDownloadedCaption, downloaded);
  if (in.List == nullptr) return s;

  TDownloadQueue& list = *in.List;
  s.StartAll = paused >= 1;
  // Stop all stays off while the list is held.
  s.StopAll = busy >= 1 && !list.Hold;
  s.DeleteAllDownloaded = downloaded >= 1;
  s.SortByDateAdded = list.Count() > 0;

  // Rows beyond the list (a view not yet refreshed) count as no selection.
  std::vector<int> selection;
  for (const int row : in.Selection)
    if (list.At(row) != nullptr) selection.push_back(row);
  const bool one = selection.size() == 1;
  s.Start = AnySelected(list, selection, Startable);
  s.Pause = AnySelected(list, selection, Pausable);
  s.Redownload = AnySelected(list, selection, Downloaded);
  s.Delete = !selection.empty();
  s.CopyURL = one;
  s.Properties = one;
  // selection.front() always has an entry, because rows without one were filtered out above.
  s.OpenFile = one && in.MainWindowActive && Downloaded(*list.At(selection.front()));
  s.OpenFolder = s.OpenFile;
  if (one && in.ScannerUsable && Downloaded(*list.At(selection.front()))) {
    std::error_code error;
    // Checks the disk, so the scan command is off when a downloaded file has been moved or
    // deleted.
    s.AntiVirus = std::filesystem::exists(EntryFilePath(*list.At(selection.front())), error);
  }
  EvaluateSchedule(list, selection, s);
  return s;
}

std::string StartableIndices(TDownloadQueue& list, const std::vector<int>& selection) {
  return SelectedIndices(list, selection, Startable);
}

std::string PausableIndices(TDownloadQueue& list, const std::vector<int>& selection) {
  return SelectedIndices(list, selection, Pausable);
}

std::string DownloadedIndices(TDownloadQueue& list, const std::vector<int>& selection) {
  return SelectedIndices(list, selection, Downloaded);
}
