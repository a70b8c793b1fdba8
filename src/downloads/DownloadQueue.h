#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "downloads/DownloadEntry.h"
#include "downloads/ListFileFormat.h"

class TProgramOptions;

// The rows the bulk commands act on: each index in decimal followed by one blank.
std::string MakeIndexList(const std::vector<int>& indices);
// The indices of such a string in order; a token that is no index is skipped.
std::vector<int> ParseIndexList(std::string_view indices);

// The queue of downloads: the ordered entries the main window shows row by row, the choice
// of the next download to start, and the bulk commands. It owns its entries and keeps the
// list file in step with them.
class TDownloadQueue {
 public:
  // options (not owned) must outlive the list: its destruction still reads them.
  explicit TDownloadQueue(TProgramOptions* options);
  // Removes finished entries when the settings say so, saves, then destroys the entries.
  ~TDownloadQueue();
  TDownloadQueue(const TDownloadQueue&) = delete;
  TDownloadQueue& operator=(const TDownloadQueue&) = delete;

  // --- File ---
  // Replaces the entries by the file's. A missing file gives an empty list; a file that
  // exists but cannot be read changes nothing and is reported. With startingUp the queue
  // pass with the resume question is left to the caller.
  TListFileResult LoadFromFile(const std::string& path, bool startingUp = false);
  // Writes the list to path (which becomes ListFileName) or to ListFileName.
  TListFileResult SaveToFile(const std::string& path = {});

  // --- Adding and finding ---
  // Merges with the entry of the same URL or makes a new one; returns that entry, or null
  // when a new one could not be made. A browser's context that carries something replaces
  // the entry's before it starts.
  TDownloadEntry* Add(const std::string& url, const std::string& saveDir,
                      const std::string& comment, const std::string& saveAs, bool useLogin,
                      const std::string& user, const std::string& password,
                      const std::string& referer, bool addPaused,
                      const TBrowserContext& browser = {});
  TDownloadEntry* FindByURL(const std::string& url);
  // Index of the first entry other than except whose file name is name, or -1.
  int FindByFileName(const std::string& name, const TDownloadEntry* except);
  // The hosts of all entries, each once and sorted, case ignored in both.
  void GetHosts(std::vector<std::string>& strings);
  int Count() const { return static_cast<int>(Entries.size()); }
  // Null for an index outside the list.
  TDownloadEntry* At(int index);
  int IndexOf(const TDownloadEntry* entry) const;

  // --- Counts ---
  int CountActive() const;  // downloading with a job
  int CountBusy() const;    // pausing, downloading, erroring or waiting
  int CountDownloaded() const;
  int CountPaused() const;
  int CountWaiting() const;
  std::int64_t TotalSpeed() const;

  // --- Queue and bulk commands ---
  // The only place downloads start from the queue.
  void ProcessQueue(bool askToResume);
  void QueueAll(bool onlyScheduled, bool onlyDialUpMarked);
  void QueueSelected(std::string_view indices);
  void RedownloadSelected(std::string_view indices);
  void StopAll(bool markForDialUp);
  void StopSelected(std::string_view indices);
  void ClearDialUpMarks();
  void ContinueDialUpMarked();
  void ToggleScheduled(int index);
  void ClearScheduled();

  // --- Deletion (downloaded files stay on disk; partial files go) ---
  void DeleteAt(int index);
  void DeleteSelected(std::string_view indices, bool onlyDownloaded);
  void DeleteDownloaded(bool noSave);

  // --- Sorting ---
  void SortByColumn(int column);
  void SortByDate(bool descending);
  void ApplyLanguage();

  // A new entry bound to this list (not yet in it).
  std::unique_ptr<TDownloadEntry> MakeEntry(std::int32_t rowIndex);
  // Gives every entry its position as RowIndex.
  void RenumberRows();

  std::int32_t NextID = 0;
  std::vector<std::unique_ptr<TDownloadEntry>> Entries;
  std::string ListFileName = "default.idl";
  std::int32_t SortKey = 0;  // 1..6 the columns, 20 date added; negative descending
  bool Hold = false;
  // Waiting downloads stay waiting while the connection is metered and the settings say so
  // (see TNetworkReaction); unlike Hold, no command of the user's clears it.
  bool MeteredHold = false;
  bool DownloadRan = false;
  bool HasScheduled = false;
  TProgramOptions* Options;  // not owned
  TJobFactory JobFactory;    // given to every entry; empty: CreateProtocolJob

 private:
  int Compare(TDownloadEntry& a, TDownloadEntry& b) const;
  void Sort();
  void Requeue(TDownloadEntry& entry);
  void RemoveEntryAt(int index);
  int SimultaneousLimit() const;
};
