#pragma once

#include <functional>
#include <string>

#include "app/HeadlessMainWindow.h"

class TConsole;

// The main window of the console program: it answers like the headless window (every
// message box at once with its default button), except for replacing a user's file, and
// tells the user on the console what it was asked.
class TConsoleWindow : public THeadlessMainWindow {
 public:
  explicit TConsoleWindow(TConsole& console);

  // --- TUserPrompts ---
  void ShowLoginDialog(TDownloadEntry& entry, const std::string& message) override;
  void ShowFileExistsDialog(TDownloadEntry& entry, int row, int otherIndex,
                            bool startAfter) override;
  // A user's file is never replaced without a yes from the user: on a terminal the user is
  // asked; otherwise the download is saved under a free name beside it.
  TExistingFileChoice SettleExistingFile(TDownloadEntry& entry, const std::string& target,
                                         const std::string& asideName) override;

  // --- TListObserver ---
  void QueueFinished() override;

  // --- TSessionServices ---
  void RequestEntryRemoval(int index) override;

  // Asks a yes-or-no question on the terminal; true for yes. Empty when there is no
  // terminal to ask on.
  std::function<bool(const std::string& question)> AskYesNo;

  // Drops the entry at index later, outside the code that asked.
  std::function<void(int index)> OnEntryRemoval;
  // The queue has nothing busy left: the run is about to end.
  std::function<void()> OnQueueFinished;

 private:
  TConsole& console_;
};
