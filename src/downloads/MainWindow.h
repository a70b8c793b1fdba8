#pragma once

#include <cstdint>
#include <string>

class TDownloadEntry;
class TSitePasswordList;

// Icons of the program's message box.
enum TMessageIcon { miError = 1, miInformation = 2, miQuestion = 3 };

// Results of the program's message box.
enum TMessageResult { mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// The core's only way to the main window. The Qt main window implements it; the headless
// implementation serves the console tool and the tests.
class TMainWindow {
 public:
  virtual ~TMainWindow() = default;

  // A modal message. Buttons and the default are given by the tokens "OK", "YES", "NO",
  // "CANCEL"; after `seconds` (0 = never) the default button answers by itself.
  virtual int ShowMessageBox(TMessageIcon icon, const std::string& caption,
                             const std::string& defaultTokens, const std::string& buttonTokens,
                             int seconds, const std::string& text) = 0;
  // The same with a check box ("don't ask again") bound to flag.
  virtual int ShowMessageBoxEx(TMessageIcon icon, const std::string& caption, bool& flag,
                               const std::string& checkText, const std::string& defaultTokens,
                               const std::string& buttonTokens, int seconds,
                               const std::string& text) = 0;

  // A finished download is about to take the name of an existing file, target. efAsk: the
  // entry asks with the message box whether to replace it. A main window that can show no
  // message box (a console run without a terminal) settles it itself: efReplace; efKeep
  // (the download stays in its partial file, as when the question is answered No); or
  // efSaveAside to keep the file and save the download as asideName, a name free beside it
  // ("" when there is none, which counts as efKeep).
  enum TExistingFileChoice { efAsk, efReplace, efKeep, efSaveAside };
  virtual TExistingFileChoice SettleExistingFile(TDownloadEntry& entry, const std::string& target,
                                                 const std::string& asideName) {
    return efAsk;
  }

  // Registers or unregisters the program to start with the desktop session.
  virtual void SetAutoStart(bool on) = 0;
  // A new user's settings were just made (start with the session is off): the window may
  // offer, once, to switch it on; it never switches it on by itself.
  virtual void OfferAutoStart() {}

  // --- The download list's view ---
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
  // Drops the list entry at index on the next tick of the main timer, so that the entry is
  // freed only after the code that asked for it has returned.
  virtual void RequestEntryRemoval(int index) = 0;
  // A scheduled run is in progress (no progress or completion windows then).
  virtual bool ScheduledRunInProgress() = 0;
  // Runs the virus scanner on a finished file.
  virtual void RunVirusScan(const std::string& fileName) = 0;
  // Dials the dial-up connection for a job that needs it; false when there is no dial-up.
  virtual bool StartDialUp() = 0;
  // The site manager's list, or null when there is none.
  virtual TSitePasswordList* SiteList() = 0;

  // --- The update check's download ---
  // True when url is the new version that the last update check offered.
  virtual bool IsOfferedUpdate(const std::string& url) = 0;
  // The version file is complete; the main window reads it.
  virtual void UpdateCheckDownloaded(TDownloadEntry& entry) = 0;
  virtual void HideUpdateWindow() = 0;

  // --- The windows of one list entry, each made on first use and kept until the entry
  // goes (EntryDestroyed). The windows read the entry when they paint. ---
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
  virtual void ShowCompleteDialog(TDownloadEntry& entry, const std::string& name,
                                  const std::string& path, std::int64_t size,
                                  const std::string& url) = 0;
  // Non-modal; its OK calls the entry's SetLogin.
  virtual void ShowLoginDialog(TDownloadEntry& entry, const std::string& message) = 0;
  // Modal; row is the entry's position, otherIndex that of the entry with the same name.
  virtual void ShowFileExistsDialog(TDownloadEntry& entry, int row, int otherIndex,
                                    bool startAfter) = 0;
  virtual void ShowPropertiesDialog(TDownloadEntry& entry) = 0;
  virtual void ApplyEntryLanguage(TDownloadEntry& entry) = 0;
  // Frees the entry's windows; the entry is being destroyed.
  virtual void EntryDestroyed(TDownloadEntry& entry) = 0;
};

// The main window in use; set at start (or per test).
TMainWindow& MainWindow();
void SetMainWindow(TMainWindow* window);
