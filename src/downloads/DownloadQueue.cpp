/*
 * Keeps the download list: it owns the entries in row order, loads and saves them through the list
 * file, starts waiting entries up to the simultaneous limit, and carries out the user's commands
 * on rows. Commands name rows by an index list of space-separated numbers, act through each
 * entry's own commands (Queue, Stop, StartJob) or through its job, and then mostly run
 * ProcessQueue, SaveToFile and a ListObserver refresh. Each entry's RowIndex is kept equal to its
 * position by RenumberRows after an insertion, removal or sort. Hold and MeteredHold keep
 * ProcessQueue from starting jobs, and DownloadRan lets a pass that finds nothing busy report the
 * queue finished.
 */
#include "downloads/DownloadQueue.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include "base/Language.h"
#include "base/Platform.h"
#include "base/Text.h"
#include "downloads/ListObserver.h"
#include "downloads/ProgramOptions.h"
#include "downloads/SaveFailure.h"
#include "downloads/SessionServices.h"
#include "downloads/UserPrompts.h"
#include "engine/DownloadJob.h"
#include "engine/URL.h"

namespace fs = std::filesystem;

namespace {

// PartialFileName may come from the job while FileName is unset, and may be empty; an empty name
// or a failed removal is ignored.
void RemovePartialFile(const TDownloadEntry& entry) {
  const std::string partial = entry.PartialFileName();
  std::error_code error;
  if (!partial.empty()) fs::remove(partial, error);
}

// The states of an entry that has a job running, starting or stopping; CountBusy is zero only when
// none is in any of them.
bool Busy(TDownloadState state) {
  return state == dsPausing || state == dsDownloading || state == dsErroring || state == dsWaiting;
}

// Order of the state column: finished first, running last.
int StateRank(TDownloadState state) {
  switch (state) {
    case dsDownloaded:
      return 0;
    case dsError:
      return 1;
    case dsErroring:
      return 2;
    case dsPause:
      return 3;
    case dsPausing:
      return 4;
    case dsWaiting:
      return 5;
    case dsDownloading:
      return 6;
  }
  // Reached only by a value outside the listed enumerators, which then sorts after the running
  // ones.
  return 7;
}

// Three-way comparison reduced to -1, 0 or 1, so that Compare can flip the direction by negating
// it.
template <typename T>
int Sign(T a, T b) {
  return a > b ? 1 : (a < b ? -1 : 0);
}

// Locale-aware and case-sensitive, by the collation the program runs with.
int CollateCompare(const std::string& a, const std::string& b) {
  // Only the sign of strcoll is kept, so that negating it in Compare stays a plain flip.
  const int result = std::strcoll(a.c_str(), b.c_str());
  return result > 0 ? 1 : (result < 0 ? -1 : 0);
}

// Byte-wise lowering in the current C locale; GetHosts uses it as the key for finding duplicates
// and for sorting.
std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// Builds the text that ParseIndexList reads: {2, 5} gives "2 5 ", with a trailing blank.
std::string MakeIndexList(const std::vector<int>& indices) {
  std::string list;
  for (const int index : indices)
    list += std::to_string(index) + ' ';
  return list;
}

// Splits on single blanks and keeps each token that ParseInt32 gives a value for. For "2 5 ": the
// token "2" ends at 1, "5" ends at 3, and pos becomes 4, the size, so the loop stops.
std::vector<int> ParseIndexList(std::string_view indices) {
  std::vector<int> result;
  std::size_t pos = 0;
  while (pos < indices.size()) {
    // When no blank is left, find gives npos, and min clamps it to the size so that the last token
    // runs to the end.
    const std::size_t end = std::min(indices.find(' ', pos), indices.size());
    const std::string_view token = indices.substr(pos, end - pos);
    if (const std::optional<std::int32_t> value = ParseInt32(token)) result.push_back(*value);
    pos = end + 1;
  }
  return result;
}

TDownloadQueue::TDownloadQueue(TProgramOptions* options) : Options(options) {}

TDownloadQueue::~TDownloadQueue() {
  // The deletion passes noSave, so that the single save below writes the result.
  if (Options != nullptr && Options->IAutomaticallyDeleteDownloaded) DeleteDownloaded(true);
  SaveToFile();
  // Entries go one by one from the back, so that none is left referring to a freed one.
  while (!Entries.empty())
    Entries.pop_back();
}

// ---------------------------------------------------------------------------------------
// File

TListFileResult TDownloadQueue::LoadFromFile(const std::string& path, bool startingUp) {
  std::string text;
  TListFileResult result = LoadListFileBytes(path, text);
  // An unreadable file returns before anything is cleared, so the list in memory stays as it was.
  if (result.Status == TListFileStatus::Unreadable) return result;

  HasScheduled = false;
  Entries.clear();
  NextID = 1;
  // Set before reading, so that every later save without a path goes to this file.
  ListFileName = path;
  ReadListFileText(text, *this);

  if (Options != nullptr && Options->ISortByDateWhenAppStart)
    SortByDate(Options->IAddItemToBegin);
  else
    ListObserver().RefreshList();
  if (!Entries.empty()) {
    const bool first = Options != nullptr && Options->IAddItemToBegin;
    // Selects the end of the list where new entries are added: the first row when they go to the
    // front, else the last.
    ListObserver().SelectRow(first ? 0 : Count() - 1);
  }
  // At startup no queue pass runs here; otherwise askToResume lets the user decide on entries left
  // running or waiting.
  if (!startingUp) ProcessQueue(true);
  return result;
}

TListFileResult TDownloadQueue::SaveToFile(const std::string& path) {
  // An empty path keeps the current ListFileName.
  if (!path.empty()) ListFileName = path;
  const std::optional<std::string> text = BuildListFileText(*this);
  // When the text cannot be built, the file is not touched and no failure is reported; only the
  // result tells it.
  if (!text)
    return {TListFileStatus::Inconsistent,
            "the list holds an entry that cannot be stored; " + ListFileName + " was kept"};
  // Most saves follow a change the user made; one that fails must not pass unnoticed.
  TListFileResult result = StoreListFileBytes(ListFileName, *text);
  if (result.Status == TListFileStatus::Unwritable) {
    const std::string prefix = ListFileName + ": ";
    // Strips a leading "path: " from the message so that the report does not name the file twice:
    // "/x/list: disk full" passes on "disk full".
    const bool named = result.Message.compare(0, prefix.size(), prefix) == 0;
    ReportSaveFailure(ListFileName, named ? result.Message.substr(prefix.size()) : result.Message);
  }
  return result;
}

// ---------------------------------------------------------------------------------------
// Adding and finding

std::unique_ptr<TDownloadEntry> TDownloadQueue::MakeEntry(std::int32_t rowIndex) {
  auto entry = std::make_unique<TDownloadEntry>(rowIndex, false, Options, this);
  // Each entry makes its jobs with the list's factory.
  entry->JobFactory = JobFactory;
  return entry;
}

TDownloadEntry* TDownloadQueue::Add(const std::string& url, const std::string& saveDir,
                                    const std::string& comment, const std::string& saveAs,
                                    bool useLogin, const std::string& user,
                                    const std::string& password, const std::string& referer,
                                    bool addPaused, const TBrowserContext& browser) {
  // An entry counts as coming from the browser when it brings cookies or a user agent.
  const bool fromBrowser = !browser.Cookies.empty() || !browser.UserAgent.empty();
  if (TDownloadEntry* existing = FindByURL(url)) {
    TDownloadEntry& e = *existing;
    // The browser's cookies of now are worth more than those of an earlier hand-off.
    if (fromBrowser) e.TakeBrowserContext(browser);
    // A finished download keeps its properties, except the program's own update.
    if (e.State != dsDownloaded || comment.find("Tarvex") != std::string::npos)
      e.SetProperties(url, saveDir, comment, saveAs, useLogin, user, password);

    bool showProgress = false;
    // A paused or failed entry is queued again; one that is downloading is stopped when the new
    // add asks for pause.
    if ((e.State == dsPause || e.State == dsError) && !addPaused) {
      showProgress = true;
      e.Queue();
    } else if (e.State == dsDownloading && addPaused) {
      showProgress = true;
      e.Stop();
    } else if (e.State == dsDownloaded) {
      // An offered update is downloaded again without asking, unless it is added paused; otherwise
      // the question's text depends on addPaused.
      bool again = !addPaused && SessionServices().IsOfferedUpdate(url);
      if (!again) {
        const int text = addPaused ? 20115 : 20114;
        again = UserPrompts().ShowMessageBox(miQuestion, Text(lsGeneralMessages, 13054), "YES",
                                             "YES NO", 30, Text(lsDownloadMessages, text)) == mrYes;
      }
      if (again) {
        showProgress = true;
        // The old job and its partial file go, so that the download starts again from zero.
        e.Job.reset();
        RemovePartialFile(e);
        if (addPaused)
          e.SetState(dsPause, dssReceiving, 0);
        else
          e.Queue();
      }
    } else if (e.State == dsDownloading) {
      showProgress = true;
    }
    if (showProgress && !addPaused) e.ShowProgressForm();
    return existing;
  }

  // An entry without an address could never be saved, and would keep the list from saving;
  // one whose address holds markup would write it into the list file.
  if (!IsStorableAddress(url)) return nullptr;
  // Keeps the SaveDir rule of a trailing "/": "dl" becomes "dl/".
  const std::string folder = !saveDir.empty() && saveDir.back() != '/' ? saveDir + '/' : saveDir;
  std::unique_ptr<TDownloadEntry> entry;
  const std::int32_t id = NextID;
  try {
    entry = MakeEntry(Count());
    entry->ID = id;
    // IDs stay non-negative: a negative one could never be saved.
    if (NextID < std::numeric_limits<std::int32_t>::max()) ++NextID;
    entry->Comment = comment;
    entry->SaveDir = folder;
    entry->SaveAs = saveAs;
    entry->Referer = referer;
    entry->UseLogin = useLogin ? kEntryUsesLogin : 0;
    entry->User = user;
    entry->Password = password;
    entry->SetURL(url);
    if (fromBrowser) entry->TakeBrowserContext(browser);
    entry->Date = Platform().Now();
  } catch (...) {
    // A failure while setting up hands the ID back, so that none is used up.
    NextID = id;
    return nullptr;
  }

  const bool front = Options != nullptr && Options->IAddItemToBegin;
  // Looked up before insertion, so the new entry cannot find itself.
  int collision = FindByFileName(entry->GetFileName(), nullptr);
  // An entry whose file name clashes stays paused until the user answers the file-exists dialog.
  entry->State = (collision >= 0 || addPaused) ? dsPause : dsWaiting;
  TDownloadEntry* added = entry.get();
  if (front) {
    Entries.insert(Entries.begin(), std::move(entry));
    // Inserting in front moves the clashing entry down one row.
    if (collision >= 0) ++collision;
  } else {
    Entries.push_back(std::move(entry));
  }
  RenumberRows();
  const int row = added->RowIndex;

  // A clash skips the queue pass, so that the new entry cannot start before the dialog.
  if (collision < 0) ProcessQueue(false);

  // Insertion in front moves every row, so the whole list is refreshed; an append changes only its
  // own row.
  if (front)
    ListObserver().RefreshList();
  else
    ListObserver().RefreshRow(row);
  ListObserver().SelectRow(added->RowIndex);
  SaveToFile();

  // startAfter is true unless the entry was added paused.
  if (collision >= 0) added->ShowFileExistsDialog(added->RowIndex, collision, !addPaused);
  return added;
}

TDownloadEntry* TDownloadQueue::FindByURL(const std::string& url) {
  // Exact text comparison; the first match is returned.
  for (auto& entry : Entries)
    if (entry->URL == url) return entry.get();
  return nullptr;
}

int TDownloadQueue::FindByFileName(const std::string& name, const TDownloadEntry* except) {
  for (int i = 0; i < Count(); ++i)
    if (Entries[i].get() != except && Entries[i]->GetFileName() == name) return i;
  return -1;
}

void TDownloadQueue::GetHosts(std::vector<std::string>& strings) {
  strings.clear();
  std::vector<std::string> keys;
  for (const auto& entry : Entries) {
    if (!entry->ParsedURL) continue;
    const std::string& host = entry->ParsedURL->Host;
    const std::string key = Lower(host);
    // A host is kept once, in the spelling of its first entry, however its case varies; entries
    // without a parsed address are skipped.
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(key);
    strings.push_back(host);
  }
  std::sort(strings.begin(), strings.end(),
            [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
}

TDownloadEntry* TDownloadQueue::At(int index) {
  // Returns nullptr for an index outside the list, so that an index list naming rows that have
  // since gone is skipped.
  return index >= 0 && index < Count() ? Entries[index].get() : nullptr;
}

int TDownloadQueue::IndexOf(const TDownloadEntry* entry) const {
  for (int i = 0; i < Count(); ++i)
    if (Entries[i].get() == entry) return i;
  return -1;
}

void TDownloadQueue::RenumberRows() {
  for (int i = 0; i < Count(); ++i)
    Entries[i]->RowIndex = i;
}

// ---------------------------------------------------------------------------------------
// Counts

int TDownloadQueue::CountActive() const {
  return static_cast<int>(std::count_if(Entries.begin(), Entries.end(), [](const auto& e) {
    // A dsDownloading entry without a job does not count: entries read from the list file in that
    // state are started against the limit by the resume pass.
    return e->State == dsDownloading && e->Job != nullptr;
  }));
}

int TDownloadQueue::CountBusy() const {
  return static_cast<int>(
      std::count_if(Entries.begin(), Entries.end(), [](const auto& e) { return Busy(e->State); }));
}

int TDownloadQueue::CountDownloaded() const {
  return static_cast<int>(std::count_if(Entries.begin(), Entries.end(),
                                        [](const auto& e) { return e->State == dsDownloaded; }));
}

int TDownloadQueue::CountPaused() const {
  return static_cast<int>(std::count_if(Entries.begin(), Entries.end(),
                                        [](const auto& e) { return e->State == dsPause; }));
}

int TDownloadQueue::CountWaiting() const {
  return static_cast<int>(std::count_if(Entries.begin(), Entries.end(),
                                        [](const auto& e) { return e->State == dsWaiting; }));
}

std::int64_t TDownloadQueue::TotalSpeed() const {
  std::int64_t total = 0;
  for (const auto& entry : Entries)
    if (entry->State == dsDownloading) total += entry->Speed;
  return total;
}

// ---------------------------------------------------------------------------------------
// Queue

int TDownloadQueue::SimultaneousLimit() const {
  // Without options the limit is 0, and ProcessQueue starts nothing.
  return Options != nullptr ? Options->MaxNumberSimultaneouslyDownloads : 0;
}

void TDownloadQueue::ProcessQueue(bool askToResume) {
  // Starting a job can run a nested pass (a job that fails at once reports an error), so
  // the passes below walk by index and look at each entry's state when they reach it.
  if (!Hold) {
    if (askToResume) {
      const bool leftOver = std::any_of(Entries.begin(), Entries.end(), [](const auto& e) {
        return e->State == dsDownloading || e->State == dsWaiting;
      });
      // Declining pauses every leftover entry and returns before the finished check.
      if (leftOver &&
          UserPrompts().ShowMessageBox(miQuestion, Text(lsGeneralMessages, 13054), "YES", "YES NO",
                                       50, Text(lsDownloadMessages, 20113)) != mrYes) {
        for (auto& entry : Entries)
          if (entry->State == dsDownloading || entry->State == dsWaiting) entry->State = dsPause;
        return;
      }
      // Entries left downloading restart while there is room; the rest are paused. Then the
      // waiting ones follow in row order.
      for (std::size_t i = 0; i < Entries.size(); ++i) {
        TDownloadEntry& entry = *Entries[i];
        if (entry.State != dsDownloading) continue;
        if (CountActive() < SimultaneousLimit())
          entry.StartJob();
        else
          entry.State = dsPause;
      }
    }
    // MeteredHold stops only the pass over waiting entries; the resume pass above still runs.
    for (std::size_t i = 0; i < Entries.size() && !MeteredHold; ++i) {
      if (Entries[i]->State != dsWaiting) continue;
      // Returns as soon as the limit is reached, which also skips the finished check while
      // something is active.
      if (CountActive() >= SimultaneousLimit()) return;
      Entries[i]->StartJob();
    }
  }
  // Runs even under Hold, so that stopping the last download can still report the queue finished.
  if (DownloadRan && CountBusy() == 0) ListObserver().QueueFinished();
}

void TDownloadQueue::Requeue(TDownloadEntry& entry) {
  // With a job, the state goes through the job, which then reports it to the entry; without one,
  // the entry takes it directly.
  if (entry.Job)
    entry.Job->SetState(dsWaiting);
  else
    entry.SetState(dsWaiting, 0, 0);
}

void TDownloadQueue::QueueAll(bool onlyScheduled, bool onlyDialUpMarked) {
  for (std::size_t i = 0; i < Entries.size(); ++i) {
    TDownloadEntry& entry = *Entries[i];
    // Scheduled mode takes scheduled entries that are paused or failed; otherwise every paused
    // entry. Dial-up mode narrows either to jobs waiting for a dial-up.
    bool qualifies = onlyScheduled
                         ? entry.Sheduled && (entry.State == dsPause || entry.State == dsError)
                         : entry.State == dsPause;
    if (onlyDialUpMarked) qualifies = qualifies && entry.Job && entry.Job->WaitingForDialUp;
    if (qualifies) Requeue(entry);
  }
  ProcessQueue(false);
}

void TDownloadQueue::QueueSelected(std::string_view indices) {
  for (const int index : ParseIndexList(indices)) {
    TDownloadEntry* entry = At(index);
    // Only paused or failed rows are queued; the others are left alone.
    if (entry != nullptr && (entry->State == dsPause || entry->State == dsError)) Requeue(*entry);
  }
  ProcessQueue(false);
}

void TDownloadQueue::RedownloadSelected(std::string_view indices) {
  for (const int index : ParseIndexList(indices)) {
    TDownloadEntry* entry = At(index);
    // Only downloaded rows are restarted, from an empty partial file.
    if (entry == nullptr || entry->State != dsDownloaded) continue;
    entry->Job.reset();
    RemovePartialFile(*entry);
    entry->Queue();
  }
}

void TDownloadQueue::StopAll(bool markForDialUp) {
  for (std::size_t i = 0; i < Entries.size(); ++i) {
    TDownloadEntry& entry = *Entries[i];
    if (entry.State != dsDownloading && entry.State != dsWaiting) continue;
    // Hold is set only when something is stopped, so that the queue passes the stops cause start
    // nothing new; it is not cleared here.
    Hold = true;
    if (markForDialUp && entry.Job) entry.Job->WaitingForDialUp = true;
    entry.Stop();
  }
  ListObserver().SetTrayAnimating(false);
}

void TDownloadQueue::StopSelected(std::string_view indices) {
  // Hold stays on during the earlier stops, so that none of them starts the next waiting download.
  Hold = true;
  const std::vector<int> list = ParseIndexList(indices);
  for (std::size_t k = 0; k < list.size(); ++k) {
    TDownloadEntry* entry = At(list[k]);
    if (entry == nullptr || (entry->State != dsDownloading && entry->State != dsWaiting)) continue;
    // The last stop lets the queue go on.
    if (k + 1 == list.size()) Hold = false;
    entry->Stop();
  }
}

void TDownloadQueue::ClearDialUpMarks() {
  for (auto& entry : Entries)
    if (entry->Job) entry->Job->CancelDialUpWait();
  // After the dial-up waits are cancelled, every running or waiting entry is stopped.
  StopAll(false);
}

void TDownloadQueue::ContinueDialUpMarked() {
  for (std::size_t i = 0; i < Entries.size(); ++i) {
    try {
      TDownloadJob* job = Entries[i]->Job.get();
      if (job != nullptr && job->WaitingForDialUp) job->DialUpConnected();
    } catch (...) {
      // One job that cannot go on must not keep the others waiting.
    }
  }
}

void TDownloadQueue::ToggleScheduled(int index) {
  TDownloadEntry* entry = At(index);
  if (entry == nullptr) return;
  // A downloaded entry is always unscheduled; others flip.
  entry->Sheduled = entry->State == dsDownloaded ? false : !entry->Sheduled;
  SaveToFile();
  ListObserver().RefreshRow(index);
}

void TDownloadQueue::ClearScheduled() {
  // Clears the marks in memory only; nothing is saved here.
  for (auto& entry : Entries)
    entry->Sheduled = false;
}

// ---------------------------------------------------------------------------------------
// Deletion

void TDownloadQueue::RemoveEntryAt(int index) {
  // The entry leaves the list before its job shuts down, so nothing reached through the list meets
  // it half destroyed.
  std::unique_ptr<TDownloadEntry> entry = std::move(Entries[index]);
  Entries.erase(Entries.begin() + index);
  RemovePartialFile(*entry);
  const std::string partial = entry->PartialFileName();
  // The job may still write to the partial file until it is destroyed with its entry.
  entry.reset();
  std::error_code error;
  if (!partial.empty()) fs::remove(partial, error);
}

void TDownloadQueue::DeleteAt(int index) {
  if (At(index) != nullptr) RemoveEntryAt(index);
  RenumberRows();
  SaveToFile();
  ListObserver().RefreshList();
}

void TDownloadQueue::DeleteSelected(std::string_view indices, bool onlyDownloaded) {
  // Marks first, removal after: the indices name rows as they were before any removal.
  std::vector<bool> marked(Entries.size(), false);
  for (const int index : ParseIndexList(indices)) {
    TDownloadEntry* entry = At(index);
    if (entry == nullptr || (onlyDownloaded && entry->State != dsDownloaded)) continue;
    RemovePartialFile(*entry);
    // marked is sized before any removal, and At has already checked the index against it.
    marked[index] = true;
  }
  // Back to front, so that each removal leaves the lower indices valid.
  for (int i = Count() - 1; i >= 0; --i)
    if (marked[i]) RemoveEntryAt(i);
  RenumberRows();
  SaveToFile();
  ListObserver().RefreshList();
}

void TDownloadQueue::DeleteDownloaded(bool noSave) {
  // Downloaded entries are dropped without removing any partial file.
  for (int i = Count() - 1; i >= 0; --i)
    if (Entries[i]->State == dsDownloaded) Entries.erase(Entries.begin() + i);
  RenumberRows();
  if (noSave) return;
  SaveToFile();
  ListObserver().RefreshList();
}

// ---------------------------------------------------------------------------------------
// Sorting

int TDownloadQueue::Compare(TDownloadEntry& a, TDownloadEntry& b) const {
  int result = 0;
  // The absolute value of SortKey is the column plus one (20 for the date), and its sign is the
  // direction. An unknown key compares every pair as equal.
  switch (SortKey < 0 ? -SortKey : SortKey) {
    case 1:
      result = CollateCompare(a.GetFileName(), b.GetFileName());
      break;
    case 2:
      result = Sign(StateRank(a.State), StateRank(b.State));
      break;
    case 3:
      result = Sign(a.Size, b.Size);
      break;
    case 4:
      result = Sign(a.TimeLeft, b.TimeLeft);
      break;
    case 5:
      result = Sign(a.Speed, b.Speed);
      break;
    case 6:
      result = CollateCompare(a.Comment, b.Comment);
      break;
    case 20:
      result = Sign(a.Date, b.Date);
      break;
    default:
      break;
  }
  return SortKey < 0 ? -result : result;
}

void TDownloadQueue::Sort() {
  // std::sort is not stable, so entries that compare equal may change their order.
  std::sort(Entries.begin(), Entries.end(),
            [this](const auto& a, const auto& b) { return Compare(*a, *b) < 0; });
  RenumberRows();
}

void TDownloadQueue::SortByColumn(int column) {
  // Clicking the same column flips the direction: column 2 gives key 3, a second click gives -3.
  if ((SortKey < 0 ? -SortKey : SortKey) == column + 1)
    SortKey = -SortKey;
  else
    SortKey = column + 1;
  Sort();
  SaveToFile();
  ListObserver().RefreshList();
}

void TDownloadQueue::SortByDate(bool descending) {
  // Descending is -20, which puts the newest date first.
  SortKey = descending ? -20 : 20;
  Sort();
  SaveToFile();
  ListObserver().RefreshList();
}

void TDownloadQueue::ApplyLanguage() {
  for (auto& entry : Entries) {
    // A failure in one entry is ignored, so that the others still take the new language.
    try {
      entry->ApplyLanguage();
    } catch (...) {
    }
  }
}
