/*
 * Runs the program's periodic work from one platform timer and builds the notices shown before
 * power-off, hang-up and quit. Other code sets the pending flags or the removal request, through
 * QueueFinished or RequestEntryRemoval, and wakes the timer. Each Tick then shows notices, removes
 * the requested entry, finishes an autorun start, samples the speed graph and runs the schedule
 * checks through std::function hooks, any of which may be empty. RunNoticeAction performs a
 * notice's action, and the tick count is kept in the timer's Tag.
 */
#include "app/MainLoop.h"

#include <charconv>

#include "base/Language.h"
#include "base/Platform.h"
#include "base/ProgramRegistry.h"
#include "base/ProgramTitle.h"
#include "base/SystemActions.h"
#include "base/TextFormat.h"
#include "base/Timer.h"
#include "downloads/DownloadEntry.h"
#include "downloads/DownloadQueue.h"
#include "downloads/ProgramOptions.h"
#include "downloads/UserPrompts.h"

namespace {

TNotice MakeNotice(int textNumber, int action, int seconds) {
  TNotice notice;
  notice.TextNumber = textNumber;
  notice.Caption = Text(lsUserMessages, 14058);
  notice.Text = Text(lsUserMessages, textNumber);
  notice.Action = action;
  notice.Seconds = seconds;
  return notice;
}

}  // namespace

TNotice PowerOffNotice(bool bySchedule) {
  // A scheduled notice counts down 10 seconds; a user-armed one counts down 60.
  return MakeNotice(bySchedule ? 14059 : 14060, naPowerOff, bySchedule ? 10 : 60);
}

TNotice HangUpNotice(bool bySchedule, bool scheduledQuit) {
  if (!bySchedule) return MakeNotice(14063, naHangUp, 60);
  // There are three forms: manual with 60 seconds, scheduled with an exit after the hang-up, and
  // scheduled hang-up alone.
  return scheduledQuit ? MakeNotice(14061, naHangUpAndExit, 10) : MakeNotice(14062, naHangUp, 10);
}

TNotice QuitNotice(bool bySchedule) {
  TNotice notice = MakeNotice(14065, naExit, bySchedule ? 10 : 60);
  notice.Caption = Text(lsUserMessages, 14064) + " " + kProgramTitle;
  // The program title fills the text's placeholder.
  notice.Text = FillPlaceholders(notice.Text, kProgramTitle);
  return notice;
}

void RunNoticeAction(int action, const std::function<void()>& exitProgram) {
  switch (action) {
    case naPowerOff:
      ShutDownComputer();
      break;
    case naHangUp:
      HangUpAllConnections();
      break;
    case naHangUpAndExit:
      HangUpAllConnections();
      // exitProgram may be empty; the hang-up happens either way.
      if (exitProgram) exitProgram();
      break;
    case naExit:
      if (exitProgram) exitProgram();
      break;
    // Unknown actions do nothing.
    default:
      break;
  }
}

TMainLoop::TMainLoop() : timer_(Platform().CreateTimer()) {
  timer_->SetInterval(kFirstTickMs);
  // The timer is not enabled yet; Start does that.
  timer_->OnTimer = [this] { Tick(); };
}

TMainLoop::~TMainLoop() {
  timer_->SetEnabled(false);
  // Cleared so that the timer can no longer call Tick on a destroyed object.
  timer_->OnTimer = nullptr;
}

void TMainLoop::Start(bool autorun) {
  Autorun = autorun;
  AutorunPending = autorun;
  TotalSpeed = 0;
  // An autorun start waits its own first interval before the window is shown minimized.
  timer_->SetInterval(autorun ? kAutorunFirstTickMs : kFirstTickMs);
  timer_->SetEnabled(true);
}

void TMainLoop::Stop() {
  timer_->SetEnabled(false);
}

bool TMainLoop::Running() const {
  return timer_->Enabled();
}

int TMainLoop::TickCount() const {
  return timer_->Tag;
}

void TMainLoop::EnsureRunning() {
  if (!timer_->Enabled()) timer_->SetEnabled(true);
}

void TMainLoop::Tick() {
  ShowPendingNotices();
  RemoveRequestedEntry();
  // Runs once after Start(true): the main form is allowed to show and is then minimized.
  if (AutorunPending) {
    if (AllowShowMainForm) AllowShowMainForm();
    AutorunPending = false;
    if (ShowMinimize) ShowMinimize();
  }
  if (List != nullptr && List->Hold && StopAllUpdate) StopAllUpdate();

  // Tag counts ticks from 1, so the first tick has tag 1.
  const int tag = ++timer_->Tag;
  // Keeps the modulo away from a zero or negative width. For example, width 100 and tag 250 put
  // the sample in column 50.
  const int width = GraphWidth > 0 ? GraphWidth : 1;
  if (AddSample) AddSample(TotalSpeed, tag % width);
  // The speed total starts over every seventh tick.
  if (tag % 7 == 0) TotalSpeed = 0;

  // Every fourth tick, a tray animation is stopped if no download is active.
  if (tag % 4 == 0 && TrayAnimating && TrayAnimating() && List != nullptr &&
      List->CountActive() == 0 && SetTrayAnimating)
    SetTrayAnimating(false);

  try {
    if (CheckScheduleStart) CheckScheduleStart();
    if (CheckScheduleStop) CheckScheduleStop();
  } catch (...) {
    // the scheduler's tests catch their own errors; a stray one must not stop the loop
  }
  // After the first tick, the interval switches to the regular one.
  timer_->SetInterval(kTickMs);
  // Window state is restored once, on the first tick, and never for an autorun start.
  if (tag == 1 && !Autorun) RestoreWindowState();
}

void TMainLoop::ShowPendingNotices() {
  if (ShutDownPending) {
    // Power off wins: a hang-up armed at the same moment would be pointless.
    ShutDownPending = false;
    HangUpPending = false;
    if (ShowNotice) ShowNotice(PowerOffNotice(PendingBySchedule));
    // The flag is cleared after each notice, so the next armed notice starts as a manual one.
    PendingBySchedule = false;
  } else if (HangUpPending) {
    HangUpPending = false;
    const bool quit = Options != nullptr && Options->SheduledQuit;
    if (ShowNotice) ShowNotice(HangUpNotice(PendingBySchedule, quit));
    PendingBySchedule = false;
  }
  // Independent of the branch above, so a quit notice can be shown in the same tick.
  if (QuitPending) {
    QuitPending = false;
    if (ShowNotice) ShowNotice(QuitNotice(PendingBySchedule));
    PendingBySchedule = false;
  }
}

void TMainLoop::RemoveRequestedEntry() {
  if (EntryToRemove < 0) return;
  const TDownloadEntry* wanted = EntryToRemoveData;
  // The request is cleared first, so a failure below does not repeat it on every tick.
  EntryToRemove = -1;
  EntryToRemoveData = nullptr;
  try {
    if (List == nullptr || wanted == nullptr) return;
    // IndexOf finds the entry wherever it has moved since the request.
    const int index = List->IndexOf(wanted);
    // A new entry made where a removed one was could have its address: the name must match.
    if (index >= 0 && List->At(index)->GetFileName() == EntryToRemoveName) List->DeleteAt(index);
  } catch (...) {
    // the request is dropped whatever happened
  }
}

void TMainLoop::RestoreWindowState() {
  if (Registry == nullptr || !ApplyWindowState) return;
  try {
    const std::string text = Registry->ReadValue("MainFormWindowState");
    int state = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), state);
    // The whole text must be an integer: "2" passes, while "2x", " 1" and "" do not.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return;
    // Only the values 0 to 2 are applied.
    if (state >= 0 && state <= 2) ApplyWindowState(state);
  } catch (...) {
    // an unreadable value leaves the window as it is
  }
}

void TMainLoop::QueueFinished() {
  if (SetTrayAnimating && TrayAnimating && TrayAnimating()) SetTrayAnimating(false);
  if (AutoShutDown) {
    ShutDownPending = true;
    // Wakes the timer so that the notice shows on its next tick.
    EnsureRunning();
  }
  if (AutoHangUp) {
    HangUpPending = true;
    EnsureRunning();
  }
  if (SheduledRun && StopScheduledDownloads) StopScheduledDownloads();
}

void TMainLoop::RequestEntryRemoval(int index) {
  // Only one request is held at a time; a new one replaces any not yet handled.
  EntryToRemove = index;
  EntryToRemoveData = nullptr;
  EntryToRemoveName.clear();
  // An index outside the list records no entry, and the next tick drops the request.
  if (List != nullptr && index >= 0 && index < List->Count()) {
    TDownloadEntry* entry = List->At(index);
    EntryToRemoveData = entry;
    if (entry != nullptr) EntryToRemoveName = entry->GetFileName();
  }
  EnsureRunning();
}

void TMainLoop::SocketError(const std::string& message) {
  // Only a scheduled run over dial-up offers a retry.
  const bool dialUpRun = SheduledRun && Options != nullptr && Options->UseDialUp;
  if (List != nullptr) List->StopAll(dialUpRun);
  const std::string caption = Text(lsUserMessages, 14051);
  if (dialUpRun) {
    const int answer =
        UserPrompts().ShowMessageBox(miQuestion, caption, "YES", "YES NO", 30,
                                     FillPlaceholders(Text(lsUserMessages, 14052), message));
    // Yes queues all entries again; No leaves them stopped.
    if (answer == mrYes && List != nullptr) List->QueueAll(false, true);
    return;
  }
  UserPrompts().ShowMessageBox(miError, caption, "OK", "OK", 30,
                               FillPlaceholders(Text(lsUserMessages, 14053), message));
}
