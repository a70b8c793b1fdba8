/*
 * Keeps up to four top-level windows for each download entry in a map keyed by the entry's
 * address, creates each window on first request, places it over the main window and routes updates
 * to it. Because the fields are QPointers, they become null when a window is deleted elsewhere,
 * and the next Show call then makes a new window. The lookups return null when no window exists.
 * Release makes a departing entry's windows let go of it, hides them and schedules their deletion.
 * It also records them in released_, so that FreeAll can delete any that are still pending when no
 * event loop will run again.
 */
#include "gui/EntryWindowRegistry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "base/Platform.h"
#include "downloads/DownloadEntry.h"
#include "gui/DownloadCompleteDialog.h"
#include "gui/FileExistsDialog.h"
#include "gui/LoginDialog.h"
#include "gui/ProgressWindow.h"

namespace {

// While downloading, the caption of the sub-phase; otherwise the state's caption.
std::string EntryStatusText(const TDownloadEntry& entry) {
  return entry.State == dsDownloading ? PhaseCaption(entry.SubState) : StateCaption(entry.State);
}

// A window without an owner appears where the main window is, or mid-screen when that is
// hidden.
void PlaceOver(QWidget& window, const QWidget& main) {
  // The window is sized first so that frameGeometry holds its final size before it is centred.
  window.adjustSize();
  // If the main window is hidden or its geometry is empty, the primary screen's free area is used;
  // with no screen the window keeps its position.
  QRect area = main.isVisible() ? main.frameGeometry() : QRect();
  if (area.isEmpty()) {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
      area = screen->availableGeometry();
  }
  if (area.isEmpty()) return;
  QRect place = window.frameGeometry();
  // The centres are matched: a 400×200 window over an 800×600 main window at (100,100) gets its
  // top-left corner near (300,300).
  place.moveCenter(area.center());
  window.move(place.topLeft());
}

}  // namespace

TEntryWindowRegistry::TEntryWindowRegistry(const QWidget& main) : main_(main) {}

// Frees every window, including those still waiting for deferred deletion.
TEntryWindowRegistry::~TEntryWindowRegistry() {
  FreeAll();
}

// operator[] inserts an empty record on first use. The read-only lookups go through FindWindows
// instead, so that they do not add records.
TEntryWindowRegistry::TEntryWindows& TEntryWindowRegistry::WindowsOf(const TDownloadEntry& entry) {
  return windows_[&entry];
}

const TEntryWindowRegistry::TEntryWindows* TEntryWindowRegistry::FindWindows(
    const TDownloadEntry& entry) const {
  const auto found = windows_.find(&entry);
  return found == windows_.end() ? nullptr : &found->second;
}

TProgressWindow* TEntryWindowRegistry::ProgressOf(const TDownloadEntry& entry) const {
  const TEntryWindows* windows = FindWindows(entry);
  return windows != nullptr ? windows->Progress.data() : nullptr;
}

TLoginDialog* TEntryWindowRegistry::LoginOf(const TDownloadEntry& entry) const {
  const TEntryWindows* windows = FindWindows(entry);
  return windows != nullptr ? windows->Login.data() : nullptr;
}

TFileExistsDialog* TEntryWindowRegistry::FileExistsOf(const TDownloadEntry& entry) const {
  const TEntryWindows* windows = FindWindows(entry);
  return windows != nullptr ? windows->FileExists.data() : nullptr;
}

TDownloadCompleteDialog* TEntryWindowRegistry::CompleteOf(const TDownloadEntry& entry) const {
  const TEntryWindows* windows = FindWindows(entry);
  return windows != nullptr ? windows->Complete.data() : nullptr;
}

// The window is bound to the entry only when the entry has an owner list or is an update check.
// Placement happens only for a new window, so a reused one stays where the user left it.
void TEntryWindowRegistry::ShowProgress(TDownloadEntry& entry, const std::string& logFolder) {
  TEntryWindows& windows = WindowsOf(entry);
  if (windows.Progress.isNull()) {
    windows.Progress = new TProgressWindow(logFolder);
    if (entry.Owner != nullptr || entry.IsUpdateCheck) windows.Progress->SetEntry(&entry);
    PlaceOver(*windows.Progress, main_);
  }
  TProgressWindow& form = *windows.Progress;
  form.ShowAll(EntryStatusText(entry));
  // A minimised window is restored, and then it is raised and activated to bring it forward.
  if (form.isMinimized())
    form.showNormal();
  else
    form.show();
  form.raise();
  form.activateWindow();
}

bool TEntryWindowRegistry::ProgressVisible(const TDownloadEntry& entry) const {
  const TProgressWindow* form = ProgressOf(entry);
  return form != nullptr && form->isVisible();
}

// An entry with no progress window ignores updates. Each part refreshes only its own area of the
// window, and ppAll redraws all of it.
void TEntryWindowRegistry::UpdateProgress(TDownloadEntry& entry, TListObserver::TProgressPart part,
                                          const std::string& statusText) {
  TProgressWindow* form = ProgressOf(entry);
  if (form == nullptr) return;
  switch (part) {
    case TListObserver::ppStatus:
      form->SetState(static_cast<int>(entry.State), statusText);
      break;
    case TListObserver::ppFileName:
      form->ShowFileName();
      break;
    case TListObserver::ppProgress:
      form->ProgressChanged();
      break;
    case TListObserver::ppResumeMode:
      form->SetResumeMode(entry.ResumeMode);
      break;
    case TListObserver::ppURL:
      form->ShowURL();
      break;
    case TListObserver::ppAll:
      form->ShowAll(statusText);
      break;
  }
}

void TEntryWindowRegistry::AddProgressLogLine(TDownloadEntry& entry, const std::string& line) {
  if (TProgressWindow* form = ProgressOf(entry)) form->AddLogLine(line);
}

void TEntryWindowRegistry::CloseProgress(TDownloadEntry& entry) {
  if (TProgressWindow* form = ProgressOf(entry)) form->close();
}

// The completion dialog is reused if it exists and is not placed over the main window.
void TEntryWindowRegistry::ShowComplete(TDownloadEntry& entry, const std::string& name,
                                        const std::string& path, std::int64_t size,
                                        const std::string& url) {
  TEntryWindows& windows = WindowsOf(entry);
  if (windows.Complete.isNull()) windows.Complete = new TDownloadCompleteDialog;
  windows.Complete->ShowComplete(&entry, name, size, url, path);
}

void TEntryWindowRegistry::ShowLogin(TDownloadEntry& entry, const std::string& message) {
  TEntryWindows& windows = WindowsOf(entry);
  if (windows.Login.isNull()) {
    windows.Login = new TLoginDialog;
    PlaceOver(*windows.Login, main_);
  }
  windows.Login->ShowLogin(&entry, message);
}

void TEntryWindowRegistry::ShowFileExists(TDownloadEntry& entry, int row, int otherIndex,
                                          bool startAfter) {
  TEntryWindows& windows = WindowsOf(entry);
  if (windows.FileExists.isNull()) {
    windows.FileExists = new TFileExistsDialog;
    PlaceOver(*windows.FileExists, main_);
  }
  // Already asking: that question covers this clash too.
  if (windows.FileExists->isVisible()) return;
  windows.FileExists->Prepare(row, otherIndex, startAfter, &entry);
  // The question is modal and the clash may be found inside a socket or timer handler of the
  // entry's own job: it is asked once that handler has returned, so that nothing the user
  // does meanwhile (dropping the entry, say) frees code that waits below the dialog.
  QPointer<TFileExistsDialog> dialog = windows.FileExists;
  // The QPointer copy turns a dialog deleted before the posted call runs into a no-op, and
  // Detached() skips one whose entry was released meanwhile.
  Platform().Post([dialog] {
    if (!dialog.isNull() && !dialog->Detached()) dialog->Run();
  });
}

// Goes through WindowsOf, so this adds an empty record for an entry that has no windows yet.
void TEntryWindowRegistry::ApplyLanguage(TDownloadEntry& entry) {
  TEntryWindows& windows = WindowsOf(entry);
  if (!windows.Progress.isNull()) windows.Progress->ApplyLanguage();
  if (!windows.Login.isNull()) windows.Login->ApplyLanguage();
  if (!windows.FileExists.isNull()) windows.FileExists->ApplyLanguage();
  if (!windows.Complete.isNull()) windows.Complete->ApplyLanguage();
}

void TEntryWindowRegistry::ReleaseWindows(TEntryWindows& windows) {
  // The entry is going, perhaps from inside one of these windows' own handlers or modal
  // loops: they let go of it now and are deleted once control is back in the event loop.
  if (!windows.Progress.isNull()) windows.Progress->Detach();
  if (!windows.Login.isNull()) windows.Login->Detach();
  if (!windows.FileExists.isNull()) windows.FileExists->Detach();
  if (!windows.Complete.isNull()) windows.Complete->Detach();
  // The pointers are copied after Detach, and each live window is hidden, given to deleteLater and
  // kept in released_.
  const QPointer<QWidget> all[] = {windows.Progress.data(), windows.Login.data(),
                                   windows.FileExists.data(), windows.Complete.data()};
  for (const QPointer<QWidget>& window : all) {
    if (window.isNull()) continue;
    window->hide();
    window->deleteLater();
    released_.push_back(window);
  }
}

// An unknown entry does nothing. Pruning at this point keeps released_ limited to the windows
// whose deletion is still pending.
void TEntryWindowRegistry::Release(const TDownloadEntry& entry) {
  const auto found = windows_.find(&entry);
  if (found == windows_.end()) return;
  ReleaseWindows(found->second);
  windows_.erase(found);
  // Those already deleted by the event loop leave the list.
  std::erase_if(released_, [](const QPointer<QWidget>& window) { return window.isNull(); });
}

// Every record is released first, so each window drops its entry before any is deleted; after
// that, a released window that is already gone has a null pointer, and deleting null does nothing.
void TEntryWindowRegistry::FreeAll() {
  for (auto& [entry, windows] : windows_)
    ReleaseWindows(windows);
  windows_.clear();
  // At the program's end no event loop may run again to carry out the deferred deletions.
  for (QPointer<QWidget>& window : released_)
    delete window.data();
  released_.clear();
}
