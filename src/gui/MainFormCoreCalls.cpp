// The core's calls that are not about one download's windows: message boxes, the list
// view's rows, the queue's end, dial-up, the site list and the virus scanner.

#include "gui/MainForm.h"

#include <QTableView>

#include <cstdio>

#include "app/Antivirus.h"
#include "app/DialUp.h"
#include "base/SystemActions.h"
#include "downloads/DownloadEntry.h"
#include "downloads/DownloadQueue.h"
#include "downloads/ProgramOptions.h"
#include "downloads/SitePasswordList.h"
#include "gui/DialUpWindow.h"
#include "gui/DownloadListModel.h"
#include "gui/MainFormHelpers.h"
#include "gui/MessageDialog.h"

using mainform::Q;

// The dialog gets the main window as its parent only while that window is visible. When the window
// is hidden, for example in the tray, the box opens with no parent. The caption and text are
// converted with Q; the default and button tokens, such as "OK" or "YES NO", pass through
// unchanged.
int TMainForm::ShowMessageBox(TMessageIcon icon, const std::string& caption,
                              const std::string& defaultTokens, const std::string& buttonTokens,
                              int seconds, const std::string& text) {
  TMessageDialog box(isVisible() ? this : nullptr);
  return box.ShowModalMessage(icon, Q(caption), defaultTokens, buttonTokens, seconds, Q(text));
}

// Works like ShowMessageBox, but also shows a check box bound to flag, which the dialog can
// change.
int TMainForm::ShowMessageBoxEx(TMessageIcon icon, const std::string& caption, bool& flag,
                                const std::string& checkText, const std::string& defaultTokens,
                                const std::string& buttonTokens, int seconds,
                                const std::string& text) {
  TMessageDialog box(isVisible() ? this : nullptr);
  // The flag's value is kept before the dialog runs so that the change the user made can be seen
  // afterwards.
  const bool before = flag;
  const int answer = box.ShowModalMessageEx(icon, Q(caption), flag, Q(checkText), defaultTokens,
                                            buttonTokens, seconds, Q(text));
  // Options are saved only when the box cleared a flag that was set. A flag the box sets, or
  // leaves as it was, writes nothing, and nothing is saved when there are no options.
  if (before && !flag && options_) options_->Save();
  return answer;
}

// Redraws one row. Then the row's entry goes through NotifyFinished, which compares the entry's
// state with the one last seen for its ID. A row with no entry, or no list, skips that check.
void TMainForm::RefreshRow(int row) {
  model_->RefreshRow(row);
  if (list_) {
    if (TDownloadEntry* entry = list_->At(row)) NotifyFinished(*entry);
  }
  // The commands' enabled state is refreshed through the coalescing timer, not at once, so many
  // row refreshes in a row lead to one update.
  ScheduleActionUpdate();
}

void TMainForm::RefreshList() {
  // The cursor in use is kept so that the wait cursor shows only while the model rebuilds its
  // rows, and the earlier cursor comes back after.
  const QCursor cursor = this->cursor();
  setCursor(Qt::WaitCursor);
  model_->RefreshList();
  setCursor(cursor);
  ScheduleActionUpdate();
}

void TMainForm::SelectRow(int row) {
  // Rows outside 0 to rowCount minus 1 are ignored, so a row of -1 leaves the current selection as
  // it is.
  if (row < 0 || row >= model_->rowCount()) return;
  listView_->clearSelection();
  listView_->selectRow(row);
  // Column 0 of the row is enough for scrollTo to bring the whole row into view.
  listView_->scrollTo(model_->index(row, 0));
}

void TMainForm::SetTotalSpeed(std::int64_t speed) {
  // Only stored in the loop's state; nothing is redrawn here.
  loop_.TotalSpeed = speed;
}

// The end-of-queue chain runs in loop_, with the shut-down and hang-up choices copied in from the
// options just before. When there are no options, the loop keeps the values it already had.
void TMainForm::QueueFinished() {
  // The chain reads the commands' check marks as they are now, whoever changed them last.
  if (options_) {
    loop_.AutoShutDown = options_->AutoShutDown;
    loop_.AutoHangUp = options_->AutoHangUp;
  }
  loop_.QueueFinished();
}

void TMainForm::RequestEntryRemoval(int index) {
  loop_.RequestEntryRemoval(index);
}

bool TMainForm::ScheduledRunInProgress() {
  // Reports the loop's own flag. Nothing here sets it.
  return loop_.SheduledRun;
}

TSitePasswordList* TMainForm::SiteList() {
  return sites_;
}

void TMainForm::RunVirusScan(const std::string& fileName) {
  if (options_) RunAntivirus(*options_, fileName);
}

// Creates the dialer at most once; later calls return at once while it exists. When the system has
// no dialer, the dial-up option is turned off and a line goes to stderr. ras_ then stays empty, so
// StartDialUp returns false.
void TMainForm::InitDialUp() {
  if (ras_) return;
  if (IsRasAvailable()) {
    ras_ = std::make_unique<TDialUp>();
    return;
  }
  if (options_) options_->UseDialUp = false;
  std::fputs("tvx: dial-up is off: NetworkManager's nmcli was not found\n", stderr);
}

bool TMainForm::StartDialUp() {
  // False tells the caller that no dial was started. That happens with no dialer, with no options,
  // or with an empty connection name.
  if (!ras_ || !options_ || options_->DialUpConnectionName.empty()) return false;
  // The window and its two callbacks are made on the first dial only, and later dials reuse them.
  if (dialUpForm_ == nullptr) {
    dialUpForm_ = new TDialUpWindow(this);
    dialUpForm_->OnConnected = [this] { DialUpConnected(); };
    dialUpForm_->OnCancelWait = [this] { CancelDialUpWait(); };
  }
  // A window that shows a dial given up is no dial running: a job that asks again must not
  // wait for nothing.
  if (dialUpForm_->isVisible() && !dialUpForm_->GaveUp()) return true;
  // With the unlimited setting on, the window's own unlimited marker is passed in place of the
  // redial count.
  const int attempts = options_->DialUpUseNumberRedialsNotLimited
                           ? TDialUpWindow::kUnlimitedAttempts
                           : options_->DialUpNumberRedials;
  dialUpForm_->StartDialing(options_->DialUpConnectionName, ras_.get(),
                            options_->DialUpPauseBetweenRedial, attempts);
  return true;
}

void TMainForm::DialUpConnected() {
  // A finished connection lets the entries marked as waiting for dial-up go on.
  if (list_) list_->ContinueDialUpMarked();
}

void TMainForm::CancelDialUpWait() {
  if (!list_) return;
  // Cancelling the wait clears the dial-up marks on the entries. If clearing them throws, every
  // download is stopped instead, so no entry is left waiting for a dial that will not come.
  try {
    list_->ClearDialUpMarks();
  } catch (...) {
    // Whatever the marks did, the downloads stop.
    list_->StopAll(false);
  }
}
