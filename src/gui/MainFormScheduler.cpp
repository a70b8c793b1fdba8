// The scheduler's wiring: its timer, its toolbar button and the scheduled mark of entries.

#include "gui/MainForm.h"

#include <QAction>

#include "downloads/DownloadEntry.h"
#include "downloads/DownloadQueue.h"
#include "downloads/ProgramOptions.h"
#include "gui/MainFormHelpers.h"
#include "gui/Pictures.h"
#include "gui/settings/SettingsDialog.h"

using mainform::Q;

void TMainForm::ArmScheduler() {
  sheduler_.Arm();
  if (created_ && !destroyed_ && loop_.TickCount() > 0) loop_.EnsureRunning();
  ScheduleActionUpdate();
}

void TMainForm::UpdateShedulerAction() {
  QAction* action = findChild<QAction*>("ShedulerAction");
  if (action == nullptr) return;
  action->setEnabled(true);
  // The hint first: a once-schedule it finds past switches off, and the button follows.
  const QString hint = Q(sheduler_.Hint(action->text().toStdString())).replace("\r\n", "\n");
  const TShedulerButton button = sheduler_.Button();
  action->setChecked(button.Checked);
  action->setToolTip(hint);
  action->setStatusTip(hint.section('\n', 0, 0));
  static const char* const pictures[] = {"x-office-calendar", "scheduler-on", "scheduler-running"};
  const QString picture = pictures[button.Image - siIdle];
  if (action->property("picture").toString() != picture) {
    action->setProperty("picture", picture);
    action->setIcon(ActionIcon(picture));
  }
}

void TMainForm::ToggleScheduled() {
  if (!list_) return;
  const bool hadScheduled = list_->HasScheduled;
  for (const int row : SelectedRows()) {
    TDownloadEntry* entry = list_->At(row);
    if (entry != nullptr && entry->State != dsDownloaded) list_->ToggleScheduled(row);
  }
  UpdateActions();
  // The first mark leads the user to where the start time is set.
  if (!hadScheduled && options_ && !options_->UseStartShedule)
    OpenOptionsDialog(TSettingsDialog::pgSchedule);
}
