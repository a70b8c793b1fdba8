/*
 * Fits the headless main window to the console: message boxes become "caption: text" lines on the
 * console. Most overrides let THeadlessMainWindow act first and then report on the console or call
 * a callback the owner sets. SettleExistingFile decides on its own, with the AskYesNo callback.
 */
#include "programs/tvxget/ConsoleWindow.h"

#include "downloads/DownloadEntry.h"
#include "programs/tvxget/Console.h"

TConsoleWindow::TConsoleWindow(TConsole& console) : console_(console) {
  OnMessage = [this](const TMessage& message) {
    console_.Print(message.Caption + ": " + message.Text);
  };
}

void TConsoleWindow::RequestEntryRemoval(int index) {
  THeadlessMainWindow::RequestEntryRemoval(index);
  // The callback may be empty, because the session clears it before teardown.
  if (OnEntryRemoval) OnEntryRemoval(index);
}

void TConsoleWindow::QueueFinished() {
  THeadlessMainWindow::QueueFinished();
  if (OnQueueFinished) OnQueueFinished();
}

void TConsoleWindow::ShowLoginDialog(TDownloadEntry& entry, const std::string& message) {
  THeadlessMainWindow::ShowLoginDialog(entry, message);
  console_.Print("tvxget: " + entry.GetURLText() + ": the server asks for a login" +
                 (message.empty() ? "" : " (" + message + ")") +
                 "; give it in the address as user:password@host");
}

TUserPrompts::TExistingFileChoice TConsoleWindow::SettleExistingFile(TDownloadEntry& entry,
                                                                     const std::string& target,
                                                                     const std::string& asideName) {
  // Without AskYesNo, or on a no, the file is kept. An empty asideName means no free name was
  // found, so the download stays under its partial name; otherwise it is saved under asideName.
  if (AskYesNo && AskYesNo("tvxget: " + target + " exists; replace it? [y/N] ")) return efReplace;
  if (asideName.empty()) {
    console_.Print("tvxget: " + target + " exists and is kept; no free name was found, the " +
                   "download stays in " + entry.PartialFileName());
    return efKeep;
  }
  console_.Print("tvxget: " + target + " exists and is kept; the download is saved as " +
                 asideName + " beside it");
  return efSaveAside;
}

void TConsoleWindow::ShowFileExistsDialog(TDownloadEntry& entry, int row, int otherIndex,
                                          bool startAfter) {
  console_.Print("tvxget: " + entry.URL + ": another download of the list is named " +
                 entry.GetFileName() + "; this one is dropped");
  THeadlessMainWindow::ShowFileExistsDialog(entry, row, otherIndex, startAfter);
}
