#pragma once

#include <QPointer>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "downloads/ListObserver.h"

class QWidget;
class TDownloadCompleteDialog;
class TDownloadEntry;
class TFileExistsDialog;
class TLoginDialog;
class TProgressWindow;

// The windows of each download: progress, login, name clash and completion, each made on
// first use and kept until its entry goes. They have no owner window (each is a window of
// its own), so the registry frees them: when the entry goes, and at the program's end.
class TEntryWindowRegistry {
 public:
  // New windows appear over `main` (or mid-screen while it is hidden).
  explicit TEntryWindowRegistry(const QWidget& main);
  ~TEntryWindowRegistry();
  TEntryWindowRegistry(const TEntryWindowRegistry&) = delete;
  TEntryWindowRegistry& operator=(const TEntryWindowRegistry&) = delete;

  // Shows, restores and brings forward the entry's progress window; a new one writes its log
  // file into logFolder (ending in "/").
  void ShowProgress(TDownloadEntry& entry, const std::string& logFolder);
  bool ProgressVisible(const TDownloadEntry& entry) const;
  void UpdateProgress(TDownloadEntry& entry, TListObserver::TProgressPart part,
                      const std::string& statusText);
  void AddProgressLogLine(TDownloadEntry& entry, const std::string& line);
  void CloseProgress(TDownloadEntry& entry);
  void ShowComplete(TDownloadEntry& entry, const std::string& name, const std::string& path,
                    std::int64_t size, const std::string& url);
  void ShowLogin(TDownloadEntry& entry, const std::string& message);
  void ShowFileExists(TDownloadEntry& entry, int row, int otherIndex, bool startAfter);
  void ApplyLanguage(TDownloadEntry& entry);
  // The entry is being destroyed: its windows let go of it and go.
  void Release(const TDownloadEntry& entry);
  // The program's end: every window goes now.
  void FreeAll();

  // The entry's windows, null until first used.
  TProgressWindow* ProgressOf(const TDownloadEntry& entry) const;
  TLoginDialog* LoginOf(const TDownloadEntry& entry) const;
  TFileExistsDialog* FileExistsOf(const TDownloadEntry& entry) const;
  TDownloadCompleteDialog* CompleteOf(const TDownloadEntry& entry) const;

 private:
  struct TEntryWindows {
    QPointer<TProgressWindow> Progress;
    QPointer<TLoginDialog> Login;
    QPointer<TFileExistsDialog> FileExists;
    QPointer<TDownloadCompleteDialog> Complete;
  };
  TEntryWindows& WindowsOf(const TDownloadEntry& entry);
  const TEntryWindows* FindWindows(const TDownloadEntry& entry) const;
  void ReleaseWindows(TEntryWindows& windows);

  const QWidget& main_;
  std::unordered_map<const TDownloadEntry*, TEntryWindows> windows_;
  // Windows of gone entries whose deferred deletion has not run yet; freed at the end.
  std::vector<QPointer<QWidget>> released_;
};
