#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "MainWindowRig.h"
#include "app/DialUp.h"
#include "engine/DownloadJob.h"
#include "gui/DialUpWindow.h"
#include "gui/MainForm.h"

namespace fs = std::filesystem;

namespace {

// A main window over a list of two paused downloads from a server that takes connections and
// never answers, on a computer whose only way out is the dial-up connection "Modem".
struct TDialUpFormRig {
  explicit TDialUpFormRig(bool nmcliPresent = true) {
    MainWindowTestApplication();
    Fake.DialUpIsAvailable = nmcliPresent;
    Fake.Connected = false;
    Fake.Hold("127.0.0.1", 80);
    const fs::path folder = Folder.Path();
    fs::create_directories(folder / "Languages");
    fs::create_directories(folder / "lists");
    fs::copy_file(SourceFile("data/Languages/English.lng"), folder / "Languages" / "English.lng");
    std::ofstream(folder / "lists" / "default.xml")
        << R"(<?xml version="1.0" encoding="UTF-8"?>
<DownloadList NextID="3">
 <DownloadFile><ID>1</ID><URL>http://127.0.0.1/a.zip</URL><State>0</State><SaveDir>)"
        << folder.string() << R"(/</SaveDir></DownloadFile>
 <DownloadFile><ID>2</ID><URL>http://127.0.0.1/b.zip</URL><State>0</State><SaveDir>)"
        << folder.string() << R"(/</SaveDir></DownloadFile>
</DownloadList>
)";
    TProgramOptions options(nullptr, &Fake.Store);
    options.SetDefaults();
    // The check for a new version would reach for the product's site: tests stay on loopback.
    options.UseAutoFU = false;
    options.Language = "English";
    options.MaxNumberSimultaneouslyDownloads = 2;
    options.UseDialUp = true;
    options.DialUpConnectionName = "Modem";
    options.DialUpNumberRedials = 2;
    options.DialUpPauseBetweenRedial = 5;
    options.Save();
    Form = std::make_unique<TMainForm>();
    SetMainWindow(Form.get());
    EXPECT_TRUE(Form->FormCreate(folder.string() + "/", {}));
  }
  ~TDialUpFormRig() {
    Form.reset();
    SetMainWindow(&Fake.Window);
  }

  TDownloadEntry& Entry(int index) { return *Form->DownloadList()->Entries[index]; }
  TDownloadJob* Job(int index) { return Entry(index).Job.get(); }
  void StartAll() {
    Form->DownloadList()->QueueAll(false, false);
    Fake.ProcessEvents();
  }
  void Play(int state, int errorCode = 0, const std::string& message = {}) {
    ASSERT_FALSE(Fake.Dials.empty());
    Fake.Dials.back().Progress({state, errorCode, message});
  }

  TFakePlatform Fake;
  TTempFolder Folder;
  std::unique_ptr<TMainForm> Form;
};

TEST(MainFormDialUp, WithoutNmcliDialUpIsSwitchedOffAndDownloadsUseTheNetworkAsItIs) {
  TDialUpFormRig rig(false);
  EXPECT_EQ(rig.Form->Ras(), nullptr);
  EXPECT_FALSE(rig.Form->Options()->UseDialUp);
  EXPECT_FALSE(rig.Form->StartDialUp());
  rig.Form->Options()->UseDialUp = true;  // as if the setting were on again: still no wrapper
  rig.StartAll();
  rig.Fake.Advance(1000);
  EXPECT_TRUE(rig.Fake.Dials.empty());
  EXPECT_EQ(rig.Form->DialUpForm(), nullptr);
  ASSERT_NE(rig.Job(0), nullptr);
  EXPECT_FALSE(rig.Job(0)->WaitingForDialUp);
  EXPECT_EQ(rig.Job(0)->ActiveSections, 1);
}

TEST(MainFormDialUp, InitDialUpMakesOneWrapperWhenTheSystemCanDial) {
  TDialUpFormRig rig;
  TDialUp* ras = rig.Form->Ras();
  ASSERT_NE(ras, nullptr);
  EXPECT_TRUE(rig.Form->Options()->UseDialUp);
  rig.Form->InitDialUp();
  EXPECT_EQ(rig.Form->Ras(), ras);
}

TEST(MainFormDialUp, DownloadsWaitForTheConnectionAndStartWhenItIsUp) {
  TDialUpFormRig rig;
  rig.StartAll();
  // Both jobs asked; one dial runs.
  ASSERT_EQ(rig.Fake.Dials.size(), 1u);
  EXPECT_EQ(rig.Fake.Dials[0].Entry, "Modem");
  TDialUpWindow* window = rig.Form->DialUpForm();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->MaxAttempts(), 2);
  for (int i : {0, 1}) {
    ASSERT_NE(rig.Job(i), nullptr);
    EXPECT_TRUE(rig.Job(i)->WaitingForDialUp);
  }
  rig.Fake.Advance(3000);
  EXPECT_EQ(rig.Job(0)->ActiveSections, 0);  // no connection is tried meanwhile
  EXPECT_EQ(rig.Job(1)->ActiveSections, 0);

  rig.Play(0);
  rig.Fake.Connected = true;
  rig.Play(8192);
  EXPECT_FALSE(window->isVisible());
  rig.Fake.Advance(1000);
  for (int i : {0, 1}) {
    EXPECT_FALSE(rig.Job(i)->WaitingForDialUp);
    EXPECT_EQ(rig.Job(i)->ActiveSections, 1);
    EXPECT_EQ(rig.Entry(i).State, dsDownloading);
  }
  EXPECT_EQ(rig.Fake.Dials.size(), 1u);
}

TEST(MainFormDialUp, GivingUpStopsAllDownloadsAndTheNextRequestDialsAgain) {
  TDialUpFormRig rig;
  rig.StartAll();
  rig.Play(8193, 4, "Error: Connection activation failed.");
  rig.Fake.Advance(5000);
  ASSERT_EQ(rig.Fake.Dials.size(), 2u);
  rig.Play(8193, 4, "Error: Connection activation failed.");
  TDialUpWindow* window = rig.Form->DialUpForm();
  EXPECT_TRUE(window->GaveUp());
  EXPECT_TRUE(window->isVisible());  // the user reads why
  rig.Fake.Advance(60000);
  EXPECT_EQ(rig.Fake.Dials.size(), 2u);
  for (int i : {0, 1}) {
    EXPECT_EQ(rig.Entry(i).State, dsPause);
    if (rig.Job(i) != nullptr) {
      EXPECT_FALSE(rig.Job(i)->WaitingForDialUp);
    }
  }

  // Started again while the window still shows the failure: a new dial, not a job left
  // waiting for none.
  rig.Form->DownloadList()->Hold = false;
  rig.StartAll();
  EXPECT_EQ(rig.Fake.Dials.size(), 3u);
  EXPECT_FALSE(window->GaveUp());
  EXPECT_EQ(window->Attempts(), 0);
}

TEST(MainFormDialUp, CancelFromTheWindowStopsAllDownloads) {
  TDialUpFormRig rig;
  rig.Form->Options()->DialUpUseNumberRedialsNotLimited = true;
  rig.StartAll();
  EXPECT_EQ(rig.Form->DialUpForm()->MaxAttempts(), TDialUpWindow::kUnlimitedAttempts);
  rig.Play(0);
  QTest::mouseClick(rig.Form->DialUpForm()->findChild<QPushButton*>("CancelSpeedButton"),
                    Qt::LeftButton);
  EXPECT_EQ(rig.Fake.HangUps, std::vector<std::string>{"Modem"});
  rig.Fake.Advance(60000);
  EXPECT_EQ(rig.Fake.Dials.size(), 1u);
  for (int i : {0, 1})
    EXPECT_EQ(rig.Entry(i).State, dsPause);
}

}  // namespace
