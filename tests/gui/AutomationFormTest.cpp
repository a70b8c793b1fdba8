/*
 * Exercises the main window's automation commands: power off and hang up when the queue runs dry,
 * the virus scan command, the scheduler button, and the schedule that the main loop starts.
 * TAutomationRig builds a program folder with the English texts and a two-entry list, saves
 * options so nothing starts on its own, makes a TMainForm the main window, and records the text of
 * each message it asks while answering OK. Each test calls Create to run FormCreate on that
 * folder, drives actions by object name and advances TFakePlatform's clock to make timers fire.
 * Results are read from the form, its options, the store and the platform's records.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MainWindowRig.h"
#include "app/HeadlessMainWindow.h"
#include "base/ProgramRegistry.h"
#include "gui/MainForm.h"
#include "gui/MessageDialog.h"

namespace fs = std::filesystem;

namespace {

// A program folder with the English texts and a list of a downloaded entry whose file is on
// disk and a scheduled paused one; the settings are those of a second run.
struct TAutomationRig {
  TAutomationRig() {
    MainWindowTestApplication();
    const fs::path folder = Folder.Path();
    fs::create_directories(folder / "Languages");
    fs::create_directories(folder / "lists");
    fs::copy_file(SourceFile("data/Languages/English.lng"), folder / "Languages/English.lng");
    std::ofstream(folder / "done file.zip") << "data";
    std::ofstream(folder / "lists" / "default.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DownloadList NextID=\"3\">\n"
           " <DownloadFile><ID>1</ID><URL>http://127.0.0.1/done%20file.zip</URL><State>2</State>"
           "<Size>4</Size><DownloadedSize>4</DownloadedSize><SaveDir>"
        << folder.string() << "/</SaveDir><FileName>" << (folder / "done file.zip").string()
        << "</FileName></DownloadFile>\n"
           " <DownloadFile><ID>2</ID><URL>http://127.0.0.1/later.zip</URL><State>0</State>"
           "<Sheduled>1</Sheduled><SaveDir>"
        << folder.string() << "/</SaveDir></DownloadFile>\n</DownloadList>\n";
    // The options are saved to the store before the form exists, so FormCreate loads these values.
    TProgramOptions options(nullptr, &Fake.Store);
    options.SetDefaults();
    // The check for a new version would reach for the product's site: tests stay on loopback.
    options.UseAutoFU = false;
    options.MaxNumberSimultaneouslyDownloads = 0;  // nothing starts by itself
    options.UseStartShedule = false;
    options.UseStopShedule = false;
    options.Save();
    Fake.ActiveConnectionList = {"modem"};
    Form = std::make_unique<TMainForm>();
    SetMainWindow(Form.get());
    // Each question the form asks is recorded and answered OK, so no dialog waits for a user.
    SetMessageAnswerHook([this](const QString&, const QString& text) {
      Asked.push_back(text.toStdString());
      return static_cast<int>(mrOk);
    });
  }
  // The hook captures this rig, so it is cleared first. The form is destroyed before the main
  // window goes back to the platform's own window.
  ~TAutomationRig() {
    SetMessageAnswerHook(nullptr);
    Form.reset();
    SetMainWindow(&Fake.Window);
  }

  // The folder is passed with a trailing separator.
  void Create() { ASSERT_TRUE(Form->FormCreate(Folder.Path().string() + "/", {})); }
  QAction* Action(const char* name) { return Form->findChild<QAction*>(name); }
  std::string Stored(const char* name) {
    return TProgramRegistry("Tarvex", &Fake.Store).ReadValue(name);
  }
  // Enabling of the actions is worked out in UpdateActions, so it is called after the row changes.
  void Select(int row) {
    Form->ListView()->clearSelection();
    Form->ListView()->selectRow(row);
    Form->UpdateActions();
  }
  // A scanner that exists and may run; it is never started here (the fake records it).
  std::string Scanner() {
    const fs::path script = Folder / "scanner";
    std::ofstream(script) << "#!/bin/sh\nexit 0\n";
    chmod(script.c_str(), 0700);
    return script.string();
  }

  TFakePlatform Fake;
  TTempFolder Folder;
  std::unique_ptr<TMainForm> Form;
  std::vector<std::string> Asked;
};

// After QueueFinished nothing happens for 59 s; by 64 s the countdown has acted. With both marks
// set only the power-off is requested. The marks stay set after acting.
TEST(AutomationForm, TheQueueRunningDryPowersOffOrHangsUpThroughThePlatformAfterTheCountdown) {
  const struct {
    const char* Name;
    bool ShutDown, HangUp;
    std::size_t PowerOffs, HangUps;
  } cases[] = {
      {"neither", false, false, 0, 0},
      {"power off", true, false, 1, 0},
      {"hang up", false, true, 0, 1},
      {"both: power off only", true, true, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TAutomationRig rig;
    rig.Create();
    if (c.ShutDown) rig.Action("AutoShutDownAction")->trigger();
    if (c.HangUp) rig.Action("AutoHangUpAction")->trigger();
    EXPECT_EQ(rig.Stored("AutoShutDown"), c.ShutDown ? "1" : "0");
    EXPECT_EQ(rig.Stored("AutoHangUp"), c.HangUp ? "1" : "0");
    // Clock advances made before QueueFinished do not count toward the countdown, which starts at
    // the call.
    rig.Fake.Advance(1200);
    rig.Form->QueueFinished();
    rig.Fake.Advance(59000);
    EXPECT_TRUE(rig.Fake.PowerOffRequests.empty());  // the countdown is still running
    EXPECT_TRUE(rig.Fake.HangUps.empty());
    rig.Fake.Advance(5000);  // the last second shows "(0)", the next tick acts
    EXPECT_EQ(rig.Fake.PowerOffRequests.size(), c.PowerOffs);
    EXPECT_EQ(rig.Fake.HangUps.size(), c.HangUps);
    // The marks stay: the next queue that runs dry fires them again.
    EXPECT_EQ(rig.Action("AutoShutDownAction")->isChecked(), c.ShutDown);
  }
}

// Without dial-up the hang-up action is refused with one message, and the option, the check mark
// and the stored value all stay off. With dial-up it turns on silently and is saved.
TEST(AutomationForm, AutoHangUpWithoutDialUpIsRefusedWith14066AndNotSaved) {
  for (const bool dialUp : {true, false}) {
    SCOPED_TRACE(dialUp);
    TAutomationRig rig;
    rig.Fake.DialUpIsAvailable = dialUp;
    rig.Create();
    rig.Action("AutoHangUpAction")->trigger();
    rig.Form->UpdateActions();
    EXPECT_EQ(rig.Form->Options()->AutoHangUp, dialUp);
    EXPECT_EQ(rig.Action("AutoHangUpAction")->isChecked(), dialUp);
    EXPECT_EQ(rig.Stored("AutoHangUp"), dialUp ? "1" : "0");
    if (dialUp) {
      EXPECT_TRUE(rig.Asked.empty());
    } else {
      ASSERT_EQ(rig.Asked.size(), 1u);
      EXPECT_EQ(rig.Asked[0], Text(lsUserMessages, 14066));
    }
  }
}

// The command needs a set scanner that can run and a selected row whose file is downloaded and
// still on disk. The quoted part of the parameters reaches the scanner unquoted. RunVirusScan
// follows the same rules, so after the file is removed it starts nothing, and the count stays at
// 2.
TEST(AutomationForm, TheScanCommandNeedsOneDownloadedFileAndAUsableScanner) {
  TAutomationRig rig;
  rig.Create();
  rig.Select(0);
  EXPECT_FALSE(rig.Action("AntiVirusAction")->isEnabled());  // no scanner set
  rig.Form->Options()->AntivirusFileName = rig.Scanner();
  rig.Form->Options()->AntivirusFileNameParameters = "--move=\"/q dir\" [FileName]";
  rig.Select(1);
  EXPECT_FALSE(rig.Action("AntiVirusAction")->isEnabled());  // not downloaded
  rig.Select(0);
  ASSERT_TRUE(rig.Action("AntiVirusAction")->isEnabled());
  rig.Action("AntiVirusAction")->trigger();
  const std::string file = rig.Folder / "done file.zip";
  ASSERT_EQ(rig.Fake.StartedPrograms.size(), 1u);
  EXPECT_EQ(rig.Fake.StartedPrograms[0].Program, rig.Folder / "scanner");
  EXPECT_EQ(rig.Fake.StartedPrograms[0].Arguments,
            (std::vector<std::string>{"--move=/q dir", file}));
  // A finished download goes the same way.
  rig.Form->RunVirusScan(file);
  EXPECT_EQ(rig.Fake.StartedPrograms.size(), 2u);
  fs::remove(file);
  rig.Form->UpdateActions();
  EXPECT_FALSE(rig.Action("AntiVirusAction")->isEnabled());  // the file is gone
  rig.Form->RunVirusScan(file);
  EXPECT_EQ(rig.Fake.StartedPrograms.size(), 2u);
}

// The command flips the option and its check mark in memory. The store still holds "0", so the
// change is not saved.
TEST(AutomationForm, TheScanOnCompletionCommandChangesTheSettingInMemoryOnly) {
  TAutomationRig rig;
  rig.Create();
  rig.Form->Options()->AntivirusFileName = rig.Scanner();
  rig.Action("AntiVirusCheckWhenDownloadAction")->trigger();
  EXPECT_TRUE(rig.Form->Options()->UseAntivirusCheckingWhenDownload);
  EXPECT_TRUE(rig.Action("AntiVirusCheckWhenDownloadAction")->isChecked());
  EXPECT_EQ(rig.Stored("UseAntivirusCheckingWhenDownload"), "0");
  rig.Action("AntiVirusCheckWhenDownloadAction")->trigger();
  EXPECT_FALSE(rig.Form->Options()->UseAntivirusCheckingWhenDownload);
  EXPECT_FALSE(rig.Action("AntiVirusCheckWhenDownloadAction")->isChecked());
}

TEST(AutomationForm, TheSchedulerButtonIsPressedWhileAScheduleIsOnAndItsHintSaysWhat) {
  TAutomationRig rig;
  rig.Create();
  QAction* action = rig.Action("ShedulerAction");
  auto* button = qobject_cast<QToolButton*>(
      rig.Form->findChild<QToolBar*>("ToolBar")->widgetForAction(action));
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(action->isEnabled());
  EXPECT_FALSE(button->isChecked());
  EXPECT_EQ(action->toolTip(), "Scheduler");

  TProgramOptions& options = *rig.Form->Options();
  options.UseStopShedule = true;
  // 18.5 hours as a fraction of a day. The tooltip shows it as 18:30:00.
  options.SheduleStopTime = 18.5 / 24;
  options.SheduledQuit = true;
  rig.Form->UpdateActions();
  EXPECT_TRUE(button->isChecked());
  EXPECT_EQ(action->toolTip(), "Schedule:\nStop at 18:30:00\nThen exit the program");
  EXPECT_EQ(action->property("picture").toString(), "scheduler-on");
  // A schedule that is running changes the button's picture from "scheduler-on" to
  // "scheduler-running".
  rig.Form->Loop().SheduledRun = true;
  rig.Form->UpdateActions();
  EXPECT_EQ(action->property("picture").toString(), "scheduler-running");
}

TEST(AutomationForm, TheMainLoopStartsTheScheduledEntriesOfTheArmedSchedule) {
  TAutomationRig rig;
  TProgramOptions options(nullptr, &rig.Fake.Store);
  options.Load();
  options.UseStartShedule = true;
  options.SheduleMode = 2;
  const TDateTime now = TFakePlatform::StartTime();
  // Today's time of day at start plus 5 seconds as a day fraction, so the start falls 5 s after
  // the clock begins.
  options.SheduleStartTime = now - std::floor(now) + 5.0 / 86400;
  options.Save();
  rig.Create();
  EXPECT_FALSE(rig.Form->ScheduledRunInProgress());
  // At 4 s the scheduled row is still paused. At 6 s the loop has started the run, the row is
  // waiting, and the downloaded row is untouched.
  rig.Fake.Advance(4000);
  EXPECT_EQ(rig.Form->DownloadList()->At(1)->State, dsPause);
  rig.Fake.Advance(2000);
  EXPECT_TRUE(rig.Form->ScheduledRunInProgress());
  EXPECT_EQ(rig.Form->DownloadList()->At(1)->State, dsWaiting);
  EXPECT_EQ(rig.Form->DownloadList()->At(0)->State, dsDownloaded);
}

}  // namespace
