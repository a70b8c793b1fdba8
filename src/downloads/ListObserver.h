#pragma once

#include <cstdint>
#include <string>

class TDownloadEntry;

// What the download list and its entries tell the main window's view of them: rows that
// changed, the total speed, the tray's animation, and the progress window of each entry.
// Nothing here asks the user anything.
class TListObserver {
 public:
  virtual ~TListObserver() = default;

  // Repaints one row of the list view, or the whole view.
  virtual void RefreshRow(int row) = 0;
  virtual void RefreshList() = 0;
  // Makes the row the selected and visible one.
  virtual void SelectRow(int row) = 0;
  // The total speed of all downloads, for the status bar and the speed graph.
  virtual void SetTotalSpeed(std::int64_t speed) = 0;
  virtual bool TrayAnimating() = 0;
  virtual void SetTrayAnimating(bool on) = 0;
  // A download receives data (the automatic update check starts once per run on this).
  virtual void DownloadReceiving() = 0;
  // The queue ran dry after downloads ran: hang-up, power-off and scheduler follow-up.
  virtual void QueueFinished() = 0;

  // --- The progress window of one list entry, made on first use and kept until the entry
  // goes (EntryDestroyed). It reads the entry when it paints. ---
  // Shows, restores and brings forward the progress window.
  virtual void ShowProgressForm(TDownloadEntry& entry) = 0;
  virtual bool ProgressFormVisible(const TDownloadEntry& entry) = 0;
  // Parts of a visible progress window to show again from the entry.
  enum TProgressPart { ppStatus, ppFileName, ppProgress, ppResumeMode, ppURL, ppAll };
  // statusText is the state or phase text the entry made; used with ppStatus and ppAll.
  virtual void UpdateProgressForm(TDownloadEntry& entry, TProgressPart part,
                                  const std::string& statusText) = 0;
  virtual void AddProgressLogLine(TDownloadEntry& entry, const std::string& line) = 0;
  virtual void CloseProgressForm(TDownloadEntry& entry) = 0;
  // The language changed: the entry's windows take its texts.
  virtual void ApplyEntryLanguage(TDownloadEntry& entry) = 0;
  // Frees the entry's windows; the entry is being destroyed.
  virtual void EntryDestroyed(TDownloadEntry& entry) = 0;
};

// The list observer of the main window in use (see SetMainWindow).
TListObserver& ListObserver();
