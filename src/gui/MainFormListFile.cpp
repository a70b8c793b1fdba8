// The list file: making, locking, loading and freeing the program's list, and the New, Open and
// Save As commands.

#include "gui/MainForm.h"

#include <QFileDialog>
#include <QFileInfo>

#include <cstdio>

#include "app/NetworkReaction.h"
#include "app/ProgramSession.h"
#include "base/Language.h"
#include "base/ProgramRegistry.h"
#include "base/TextFormat.h"
#include "downloads/DownloadQueue.h"
#include "gui/AddDownloadDialog.h"
#include "gui/AddDownloadDialogPool.h"
#include "gui/DownloadListModel.h"
#include "gui/MainFormHelpers.h"
#include "gui/SiteManagerDialog.h"

using mainform::FolderOf;
using mainform::Q;

// The order matters. The list must exist before the model, the loop and the site form are given
// its pointer, and before CreateAddDialogs copies that pointer into the dialogs' context.
// ConnectNetwork comes last, once everything that uses the list is in place.
void TMainForm::CreateList() {
  list_ = std::make_unique<TDownloadQueue>(options_);
  model_->SetList(list_.get());
  loop_.List = list_.get();
  if (sitePasswordForm_ != nullptr) sitePasswordForm_->SetDownloadList(list_.get());
  CreateAddDialogs();
  ConnectNetwork();
}

void TMainForm::CreateAddDialogs() {
  // The context carries the list, options, sites and temp folder as they are now. It is made again
  // for each new list, because the list pointer changes.
  TFileInfoContext context;
  context.List = list_.get();
  context.Options = options_;
  context.Sites = sites_;
  context.TempDir = tempDir_;
  fileInfo_ = new TAddDownloadDialog(this, context);
  fileInfo_->setObjectName("FileInfoForm");
  // The single properties dialog and the pool of add dialogs share the same context, so both work
  // on the current list.
  pool_ = std::make_unique<TAddDownloadDialogPool>(this, context);
}

// The add-download dialogs work on one list: they go with it.
void TMainForm::FreeList() {
  // The network watcher and the dialogs go before the list. None of them is left holding a pointer
  // to the freed queue. The model, the loop and the site form are given null before list_ is
  // reset, for the same reason.
  network_.reset();
  if (pool_) pool_->FreeAll();
  pool_.reset();
  delete fileInfo_;
  fileInfo_ = nullptr;
  model_->SetList(nullptr);
  loop_.List = nullptr;
  if (sitePasswordForm_ != nullptr) sitePasswordForm_->SetDownloadList(nullptr);
  list_.reset();
  // Last seen states belong to the old list's entries, so they are cleared. The new list's first
  // notices start fresh.
  lastStates_.clear();
}

bool TMainForm::LockListFile(const std::string& path) {
  // Anything but Locked counts as failure. The lock's message is then written to stderr and shown
  // in an error box that closes itself after 30 seconds.
  if (session_->LockList(path) == TListFileLock::TStatus::Locked) return true;
  const std::string& message = session_->ListLock().Message();
  std::fprintf(stderr, "tvx: %s\n", message.c_str());
  ShowMessageBox(miError, Text(lsGeneralMessages, 13053), "OK", "OK", 30, message);
  return false;
}

void TMainForm::LoadDownloadList(const std::string& chosen) {
  // LoadList handles every outcome itself. Here only a failure other than a missing file is
  // written to stderr; a missing file is passed over quietly.
  const TListFileResult result = session_->LoadList(*list_, chosen);
  // Still unreadable: the session put an empty list in its place.
  if (!result.Ok() && result.Status != TListFileStatus::Missing)
    std::fprintf(stderr, "tvx: %s\n", result.Message.c_str());
  // Resets the date-sort state for the newly loaded list.
  sortByDateTag_ = 0;
}

void TMainForm::NewList() {
  if (!list_) return;
  // Any answer but Yes, including the box timing out after 30 seconds, cancels the command before
  // the file dialog opens. The message names the current list file.
  if (ShowMessageBox(miQuestion, Text(lsGeneralMessages, 13054), "YES", "YES NO", 30,
                     FillPlaceholders(Text(lsUserMessages, 14054), list_->ListFileName)) != mrYes)
    return;
  const QString name = QFileDialog::getSaveFileName(
      this, QString(), Q(FolderOf(list_->ListFileName)), "Download list (*.xml)");
  if (name.isEmpty()) return;
  std::string file = name.toStdString();
  // ".xml" is added only when the chosen name has no suffix. "jobs" becomes "jobs.xml", while
  // "jobs.txt" is kept as typed.
  if (QFileInfo(name).suffix().isEmpty()) file += ".xml";
  SwitchToList(file, true);
}

void TMainForm::OpenList() {
  if (!list_) return;
  if (ShowMessageBox(miQuestion, Text(lsGeneralMessages, 13054), "YES", "YES NO", 30,
                     FillPlaceholders(Text(lsUserMessages, 14055), list_->ListFileName)) != mrYes)
    return;
  const QString name = QFileDialog::getOpenFileName(
      this, QString(), Q(FolderOf(list_->ListFileName)), "Download lists (*.xml)");
  if (name.isEmpty()) return;
  const std::string file = name.toStdString();
  std::string text;
  // A file that cannot be read is dropped without a message. One that reads but lacks a
  // "<DownloadList" tag gets an error box, and the current list stays.
  if (!LoadListFileBytes(file, text).Ok()) return;
  if (text.find("<DownloadList") == std::string::npos) {
    ShowMessageBox(miError, Text(lsGeneralMessages, 13053), "OK", "OK", 30,
                   Text(lsUserMessages, 14056));
    return;
  }
  SwitchToList(file, false);
}

// The new file is locked before anything is freed. If the lock fails, the previous file is locked
// again so the current list keeps its lock, and nothing else changes.
void TMainForm::SwitchToList(const std::string& file, bool startEmpty) {
  const std::string previous = list_->ListFileName;
  if (!LockListFile(file)) {
    session_->LockList(previous);
    return;
  }
  // The old list, its dialogs and its network watcher go, and a fresh list with new dialogs is
  // built, before the file is read.
  FreeList();
  CreateList();
  // A new list overwrites whatever the chosen file held before it is read back.
  if (startEmpty) list_->SaveToFile(file);
  list_->LoadFromFile(file);
  loop_.List = list_.get();
  // The file becomes the default list stored in the settings, and UpdateActions sets the commands
  // for the new list.
  registry_->WriteValue("DefaultDownloadList", file);
  UpdateActions();
}

void TMainForm::SaveListAs() {
  if (!list_) return;
  const QString name = QFileDialog::getSaveFileName(this, QString(), Q(list_->ListFileName),
                                                    "Download list (*.xml)");
  if (name.isEmpty()) return;
  std::string file = name.toStdString();
  if (QFileInfo(name).suffix().isEmpty()) file += ".xml";
  // The current file name is kept so the lock can go back to it when the new file cannot be locked
  // or written.
  const std::string previous = list_->ListFileName;
  if (!LockListFile(file)) {
    session_->LockList(previous);
    return;
  }
  // The new file becomes the default list only when saving to it succeeds. Otherwise the lock goes
  // back to the previous file.
  if (list_->SaveToFile(file).Ok())
    registry_->WriteValue("DefaultDownloadList", file);
  else
    session_->LockList(previous);
}
