// Each download's windows, kept in TEntryWindowRegistry, and the desktop notice of a download
// that ended while the window was hidden.

#include "gui/MainForm.h"

#include <QSystemTrayIcon>

#include "downloads/DownloadEntry.h"
#include "gui/AddDownloadDialog.h"
#include "gui/EntryWindowRegistry.h"
#include "gui/MainFormHelpers.h"

using mainform::Q;

// Each lookup goes to the window registry by entry. The returned pointer is whatever the registry
// holds for that entry, and may be null.
TProgressWindow* TMainForm::ProgressFormOf(const TDownloadEntry& entry) const {
  return entryWindows_.ProgressOf(entry);
}

TLoginDialog* TMainForm::LoginDialogOf(const TDownloadEntry& entry) const {
  return entryWindows_.LoginOf(entry);
}

TFileExistsDialog* TMainForm::FileExistsDialogOf(const TDownloadEntry& entry) const {
  return entryWindows_.FileExistsOf(entry);
}

TDownloadCompleteDialog* TMainForm::CompleteDialogOf(const TDownloadEntry& entry) const {
  return entryWindows_.CompleteOf(entry);
}

void TMainForm::ShowProgressForm(TDownloadEntry& entry) {
  // Progress windows get the "logs/" folder beside the program as their log place. exeDir_ is
  // expected to end with a separator, because the two parts are joined directly.
  entryWindows_.ShowProgress(entry, exeDir_ + "logs/");
}

bool TMainForm::ProgressFormVisible(const TDownloadEntry& entry) {
  return entryWindows_.ProgressVisible(entry);
}

void TMainForm::UpdateProgressForm(TDownloadEntry& entry, TProgressPart part,
                                   const std::string& statusText) {
  entryWindows_.UpdateProgress(entry, part, statusText);
}

void TMainForm::AddProgressLogLine(TDownloadEntry& entry, const std::string& line) {
  entryWindows_.AddProgressLogLine(entry, line);
}

void TMainForm::CloseProgressForm(TDownloadEntry& entry) {
  entryWindows_.CloseProgress(entry);
}

void TMainForm::ShowCompleteDialog(TDownloadEntry& entry, const std::string& name,
                                   const std::string& path, std::int64_t size,
                                   const std::string& url) {
  entryWindows_.ShowComplete(entry, name, path, size, url);
}

void TMainForm::ShowLoginDialog(TDownloadEntry& entry, const std::string& message) {
  entryWindows_.ShowLogin(entry, message);
}

void TMainForm::ShowFileExistsDialog(TDownloadEntry& entry, int row, int otherIndex,
                                     bool startAfter) {
  entryWindows_.ShowFileExists(entry, row, otherIndex, startAfter);
}

void TMainForm::ApplyEntryLanguage(TDownloadEntry& entry) {
  entryWindows_.ApplyLanguage(entry);
}

void TMainForm::EntryDestroyed(TDownloadEntry& entry) {
  // The entry's last seen state is dropped with its windows. A later NotifyFinished for the same
  // ID then counts as a first sighting, and raises no notice.
  lastStates_.erase(entry.ID);
  entryWindows_.Release(entry);
}

void TMainForm::ShowPropertiesDialog(TDownloadEntry& entry) {
  // No properties dialog opens while the add-download dialog is missing, which is the case between
  // FreeList and CreateAddDialogs. The entry's own address, referer, save path and comment fill
  // it.
  if (fileInfo_ != nullptr)
    fileInfo_->ShowFileInfo(false, &entry, entry.URL, entry.Referer, entry.SaveAs, false, 0,
                            entry.Comment);
}

// A notice fires only on a real change into Downloaded or Error. The first call for an ID only
// records the state. For example, Downloading seen before and Downloaded now gives changed true
// and a notice. A second call that still sees Downloaded gives changed false and no notice.
void TMainForm::NotifyFinished(TDownloadEntry& entry) {
  const int state = static_cast<int>(entry.State);
  const auto seen = lastStates_.find(entry.ID);
  const bool changed = seen != lastStates_.end() && seen->second != state;
  lastStates_[entry.ID] = state;
  if (!changed || (entry.State != dsDownloaded && entry.State != dsError)) return;
  // While the window is shown and not minimized, the user sees the row change, so no notice is
  // made. The new state has already been recorded above either way.
  if (isVisible() && !isMinimized()) return;
  const std::string title = StateCaption(entry.State);
  const std::string text = entry.GetFileName();
  // Every notice is kept as "state: file name" in Notifications, even when the tray cannot show
  // it.
  Notifications.push_back(title + ": " + text);
  // A tray balloon is shown only when a tray icon exists and the system has a tray that supports
  // messages. A finished download shows as information and an error as a warning.
  if (tray_ != nullptr && QSystemTrayIcon::isSystemTrayAvailable() &&
      QSystemTrayIcon::supportsMessages())
    tray_->showMessage(
        Q(title), Q(text),
        entry.State == dsDownloaded ? QSystemTrayIcon::Information : QSystemTrayIcon::Warning);
}
