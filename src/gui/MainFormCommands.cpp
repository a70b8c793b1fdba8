// The list's commands and the keys of the list view.

#include "gui/MainForm.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTableView>

#include "app/Antivirus.h"
#include "app/MainActions.h"
#include "base/Language.h"
#include "base/Platform.h"
#include "base/SystemActions.h"
#include "downloads/DownloadEntry.h"
#include "downloads/DownloadQueue.h"
#include "downloads/ProgramOptions.h"
#include "gui/AddDownloadDialog.h"
#include "gui/ClipboardMonitor.h"
#include "gui/DownloadListModel.h"
#include "gui/MainFormHelpers.h"
#include "gui/settings/SettingsDialog.h"

using mainform::Q;

// Handles the list view's keys and drops onto its viewport. Returning true stops the event; every
// other event goes on to QMainWindow's filter.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == listView_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Enter works like a double click: a downloaded entry's file opens, and any other entry shows
    // its progress window.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      ListDoubleClicked();
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      ShowMinimizeExecute();
      return true;
    }
  }
  // Delete acts on the key's release and ignores auto-repeat, so holding the key deletes, and
  // asks, only once.
  if (watched == listView_ && event->type() == QEvent::KeyRelease &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
      !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
    DeleteSelected();
    return true;
  }
  if (watched == listView_ && event->type() == QEvent::FocusOut) {
    auto* focus = static_cast<QFocusEvent*>(event);
    // A context menu or a dialog of our own keeps the selection it works on.
    if (focus->reason() != Qt::PopupFocusReason && focus->reason() != Qt::ActiveWindowFocusReason)
      ScheduleActionUpdate();
  }
  // Drags arrive at the viewport, not the view. A drag is accepted only when DroppedURLs finds at
  // least one address in its data, so other drags are refused.
  if (watched == listView_->viewport()) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (drag->mimeData() != nullptr && !DroppedURLs(*drag->mimeData()).empty()) {
        drag->acceptProposedAction();
        return true;
      }
    } else if (event->type() == QEvent::Drop) {
      // Every drop that gets this far is accepted; AddDropped decides which of its data become
      // downloads.
      auto* drop = static_cast<QDropEvent*>(event);
      AddDropped(drop->mimeData());
      drop->acceptProposedAction();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::AddDownload() {
  // Opens the shared add-download dialog with empty fields. While fileInfo_ is null, the command
  // does nothing.
  if (fileInfo_ != nullptr) fileInfo_->ShowFileInfo(false, nullptr, "", "", "", true, 0, "");
}

void TMainForm::StartSelected() {
  if (!list_) return;
  // Only the selected rows that StartableIndices lets through are queued. UpdateActions then
  // refreshes which commands are enabled.
  list_->QueueSelected(StartableIndices(*list_, SelectedRows()));
  UpdateActions();
}

void TMainForm::PauseSelected() {
  if (!list_) return;
  list_->StopSelected(PausableIndices(*list_, SelectedRows()));
  UpdateActions();
}

void TMainForm::StartAll() {
  if (!list_) return;
  list_->QueueAll(false, false);
  UpdateActions();
}

void TMainForm::StopAll() {
  if (!list_) return;
  list_->StopAll(false);
  UpdateActions();
}

void TMainForm::StopAllUpdate() {
  // Clears the list's Hold flag and does nothing else to the list. The actions are refreshed even
  // when there is no list.
  if (list_) list_->Hold = false;
  UpdateActions();
}

void TMainForm::CopyURL() {
  const std::vector<int> rows = SelectedRows();
  // Acts only when exactly one row is selected and both the list and the clipboard monitor exist.
  if (!list_ || rows.size() != 1 || clipboard_ == nullptr) return;
  if (TDownloadEntry* entry = list_->At(rows.front())) clipboard_->CopyOwnText(Q(entry->URL));
}

void TMainForm::OpenFile() {
  const std::vector<int> rows = SelectedRows();
  // Works only while this window is the active one, and only on a single selected entry that is
  // downloaded.
  if (!list_ || rows.size() != 1 || !isActiveWindow()) return;
  TDownloadEntry* entry = list_->At(rows.front());
  if (entry != nullptr && entry->State == dsDownloaded) OpenDownloadedFile(entry->FileName);
}

void TMainForm::OpenFolder() {
  const std::vector<int> rows = SelectedRows();
  if (!list_ || rows.size() != 1) return;
  TDownloadEntry* entry = list_->At(rows.front());
  if (entry != nullptr && entry->State == dsDownloaded)
    Platform().ShowInFileManager(entry->FileName);
}

void TMainForm::Redownload() {
  if (list_) list_->RedownloadSelected(DownloadedIndices(*list_, SelectedRows()));
  UpdateActions();
}

void TMainForm::Properties() {
  const std::vector<int> rows = SelectedRows();
  if (!list_ || rows.size() != 1) return;
  if (TDownloadEntry* entry = list_->At(rows.front())) ShowPropertiesDialog(*entry);
}

void TMainForm::DeleteSelected() {
  if (!list_ || !options_) return;
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  if (options_->IAskWhenDelete) {
    // One selected row gets message 14080; two or more get 14081.
    const int text = rows.size() < 2 ? 14080 : 14081;
    // IAskWhenDelete is passed as the box's check flag (check text 14082), so the user can switch
    // off this question from the box itself. Any answer other than Yes leaves the list unchanged.
    const int answer = ShowMessageBoxEx(miQuestion, Text(lsGeneralMessages, 13054),
                                        options_->IAskWhenDelete, Text(lsUserMessages, 14082),
                                        "YES", "YES NO", 30, Text(lsUserMessages, text));
    if (answer != mrYes) return;
  }
  // The selection is cleared first, so none stays on rows that the delete removes.
  listView_->clearSelection();
  list_->DeleteSelected(MakeIndexList(rows), false);
  UpdateActions();
}

void TMainForm::DeleteAllDownloaded() {
  if (!list_) return;
  if (ShowMessageBox(miQuestion, Text(lsGeneralMessages, 13054), "YES", "YES NO", 30,
                     Text(lsUserMessages, 14057)) != mrYes)
    return;
  listView_->clearSelection();
  list_->DeleteDownloaded(false);
  UpdateActions();
}

void TMainForm::SortByDateAdded(bool byUser) {
  if (!list_ || !options_) return;
  // Example: with IAddItemToBegin set and sortByDateTag_ 0, 0 ^ 1 = 1 gives descending; with the
  // tag at 1, 1 ^ 1 = 0 gives ascending. After the sort, a user's call turns a tag of 0 into 1,
  // and any call turns a tag of 1 back into 0. So a second click by the user reverses the order,
  // and a call not made by the user restores the default order.
  const bool descending = (sortByDateTag_ ^ (options_->IAddItemToBegin ? 1 : 0)) == 1;
  list_->SortByDate(descending);
  sortByDateTag_ = sortByDateTag_ == 0 && byUser ? 1 : 0;
}

void TMainForm::HeaderClicked(int column) {
  if (!list_) return;
  list_->SortByColumn(column);
  // The model shows the sort mark only after the list has been sorted by the clicked column.
  model_->ShowSortMark();
}

void TMainForm::ListDoubleClicked() {
  const std::vector<int> rows = SelectedRows();
  if (!list_ || rows.empty()) return;
  TDownloadEntry* entry = list_->At(rows.front());
  // Only the first selected row counts, whatever else is selected.
  if (entry != nullptr && entry->State == dsDownloaded)
    OpenFile();
  else if (entry != nullptr)
    entry->ShowProgressForm();
}

void TMainForm::BrowserIntegration() {
  if (!options_) return;
  // The toggle is saved at once, and UpdateActions makes the check mark follow it.
  options_->IEInt = !options_->IEInt;
  options_->Save();
  UpdateActions();
}

void TMainForm::AutoShutDownExecute() {
  if (!options_) return;
  // Reads the action's check mark. The setting and the main loop take the same value before the
  // setting is saved.
  options_->AutoShutDown = findChild<QAction*>("AutoShutDownAction")->isChecked();
  loop_.AutoShutDown = options_->AutoShutDown;
  options_->Save();
}

void TMainForm::AutoHangUpExecute() {
  if (!options_) return;
  const bool on = findChild<QAction*>("AutoHangUpAction")->isChecked();
  // When no dial-up is available, switching on is refused and nothing is saved. UpdateActions
  // brings the mark back in line with the setting before the user is told.
  if (on && !IsRasAvailable()) {
    // Nothing could be hung up: refused, and the check mark follows the setting again.
    options_->AutoHangUp = false;
    loop_.AutoHangUp = false;
    UpdateActions();
    ShowMessageBox(miInformation, Text(lsGeneralMessages, 13051), "OK", "OK", 30,
                   Text(lsUserMessages, 14066));
    return;
  }
  options_->AutoHangUp = on;
  loop_.AutoHangUp = on;
  options_->Save();
}

void TMainForm::AntiVirusCheckWhenDownloadExecute() {
  if (!options_) return;
  // Kept in memory; the next save of the settings writes it.
  options_->UseAntivirusCheckingWhenDownload = !options_->UseAntivirusCheckingWhenDownload;
  UpdateActions();
  // Switching on without a scanner program opens the settings dialog at its automation page, so
  // one can be chosen.
  if (options_->UseAntivirusCheckingWhenDownload && !ScannerProgram(*options_))
    OpenOptionsDialog(TSettingsDialog::pgAutomation);
}

void TMainForm::AntiVirusExecute() {
  const std::vector<int> rows = SelectedRows();
  if (!list_ || !options_ || rows.size() != 1) return;
  TDownloadEntry* entry = list_->At(rows.front());
  // Only a downloaded entry's file is scanned, found through EntryFilePath.
  if (entry != nullptr && entry->State == dsDownloaded)
    RunAntivirus(*options_, EntryFilePath(*entry));
}
