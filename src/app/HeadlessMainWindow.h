#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "downloads/MainWindow.h"

// The main window of the console tool and the tests: every message box is answered at once
// with its default button, and every call is recorded so that a caller can be checked.
class THeadlessMainWindow : public TMainWindow {
 public:
  struct TMessage {
    TMessageIcon Icon;
    std::string Caption;
    std::string DefaultTokens;
    std::string ButtonTokens;
    int Seconds;
    std::string Text;
  };

  // --- TUserPrompts ---
  int ShowMessageBox(TMessageIcon icon, const std::string& caption,
                     const std::string& defaultTokens, const std::string& buttonTokens, int seconds,
                     const std::string& text) override;
  int ShowMessageBoxEx(TMessageIcon icon, const std::string& caption, bool& flag,
                       const std::string& checkText, const std::string& defaultTokens,
                       const std::string& buttonTokens, int seconds,
                       const std::string& text) override;
  void OfferAutoStart() override { ++AutoStartOffers; }
  // There are no windows: the completion and properties windows are only recorded, the login
  // dialog is left unanswered (the download stays stopped) and the name-collision dialog
  // answers with its default, which drops the new entry.
  void ShowCompleteDialog(TDownloadEntry& entry, const std::string& name, const std::string& path,
                          std::int64_t size, const std::string& url) override;
  void ShowLoginDialog(TDownloadEntry& entry, const std::string& message) override;
  void ShowFileExistsDialog(TDownloadEntry& entry, int row, int otherIndex,
                            bool startAfter) override;
  void ShowPropertiesDialog(TDownloadEntry& entry) override { ++PropertiesDialogs; }

  // --- TListObserver ---
  // Not recorded: tvxget runs on this window, and a row is refreshed for every chunk a
  // download receives.
  void RefreshRow(int row) override {}
  void RefreshList() override { ++ListRefreshes; }
  void SelectRow(int row) override { SelectedRow = row; }
  void SetTotalSpeed(std::int64_t speed) override { TotalSpeed = speed; }
  bool TrayAnimating() override { return TrayAnimation; }
  void SetTrayAnimating(bool on) override { TrayAnimation = on; }
  void DownloadReceiving() override { ++DownloadReceivingCalls; }
  void QueueFinished() override { ++QueueFinishedCalls; }
  // A progress window is never visible.
  void ShowProgressForm(TDownloadEntry& entry) override { ++ProgressFormShows; }
  bool ProgressFormVisible(const TDownloadEntry& entry) override { return false; }
  void UpdateProgressForm(TDownloadEntry& entry, TProgressPart part,
                          const std::string& statusText) override {}
  void AddProgressLogLine(TDownloadEntry& entry, const std::string& line) override {}
  void CloseProgressForm(TDownloadEntry& entry) override {}
  void ApplyEntryLanguage(TDownloadEntry& entry) override {}
  void EntryDestroyed(TDownloadEntry& entry) override {}

  // --- TSessionServices ---
  TSitePasswordList* SiteList() override { return Sites; }
  bool StartDialUp() override { return false; }
  void RunVirusScan(const std::string& fileName) override { VirusScans.push_back(fileName); }
  void SetAutoStart(bool on) override { AutoStartCalls.push_back(on); }
  bool ScheduledRunInProgress() override { return ScheduledRun; }
  // Only recorded: whoever holds the list drops the entry (there is no main timer here).
  void RequestEntryRemoval(int index) override { EntryRemovals.push_back(index); }
  bool IsOfferedUpdate(const std::string& url) override {
    return !OfferedUpdateURL.empty() && url == OfferedUpdateURL;
  }
  void UpdateCheckDownloaded(TDownloadEntry& entry) override { ++UpdateChecksDownloaded; }
  void HideUpdateWindow() override { ++UpdateWindowHides; }

  struct TCompletion {
    std::string Name;
    std::string Path;
    std::int64_t Size;
    std::string URL;
  };
  struct TCollision {
    int Row;
    int OtherIndex;
    bool StartAfter;
  };

  // Called for every message box, e.g. to print it; may be empty.
  std::function<void(const TMessage&)> OnMessage;
  std::vector<TMessage> Messages;
  std::vector<bool> AutoStartCalls;  // the argument of every SetAutoStart
  int AutoStartOffers = 0;

  // What the core asked for, and what these calls answer.
  int ListRefreshes = 0;
  int SelectedRow = -1;
  std::int64_t TotalSpeed = 0;
  bool TrayAnimation = false;
  int DownloadReceivingCalls = 0;
  int QueueFinishedCalls = 0;
  std::vector<int> EntryRemovals;
  bool ScheduledRun = false;
  std::vector<std::string> VirusScans;
  TSitePasswordList* Sites = nullptr;  // not owned
  std::string OfferedUpdateURL;
  int UpdateChecksDownloaded = 0;
  int UpdateWindowHides = 0;
  int ProgressFormShows = 0;
  std::vector<TCompletion> Completions;
  std::vector<std::string> LoginRequests;  // the message of each
  std::vector<TCollision> Collisions;
  int PropertiesDialogs = 0;
};

// The result a default-button token stands for ("OK" when the token names none).
int DefaultButtonResult(const std::string& defaultTokens);
