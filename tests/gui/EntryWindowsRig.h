#pragma once

// What the tests of an entry's own windows stand on: the real main window over a throwaway
// program folder (both shipped languages, an empty list, logs/), settings under which nothing
// starts by itself and no window opens by itself, jobs that speak no protocol, and the
// message boxes answered and recorded.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QString>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "GuiRig.h"
#include "MainWindowRig.h"
#include "downloads/DownloadQueue.h"
#include "downloads/MainWindow.h"
#include "fakes/TestDownloadJob.h"
#include "gui/MainForm.h"
#include "gui/MessageDialog.h"
#include "gui/ProgressWindow.h"

struct TShownMessage {
  std::string Caption;
  std::string Text;
};

// Prepares the program folder and settings of a main window; the window is made by the rig.
inline void PrepareProgramFolder(const std::filesystem::path& folder, TRegistryStore& store,
                                 bool completeDialog) {
  namespace fs = std::filesystem;
  fs::create_directories(folder / "Languages");
  fs::create_directories(folder / "save");
  for (const char* name : {"English.lng", "Russian.lng"})
    fs::copy_file(SourceFile(std::string("data/Languages/") + name), folder / "Languages" / name,
                  fs::copy_options::overwrite_existing);
  TProgramOptions options(nullptr, &store);
  options.SetDefaults();
  // The check for a new version would reach for the product's site: tests stay on loopback.
  options.UseAutoFU = false;
  options.IShowAddDialog = false;
  options.IShowProgressWindowOnBegin = false;
  options.ShowDownloadCompleteDialog = completeDialog;
  options.URLClipboardMonitoring = false;
  options.LaunchOnStartup = false;
  options.DefaultSaveFolder = (folder / "save").string() + "/";
  options.Save();
}

class TEntryWindowsRig {
 public:
  TEntryWindowsRig() {
    MainWindowTestApplication();
    PrepareProgramFolder(Folder.Path(), Fake.Store, true);
    {
      TProgramOptions options(nullptr, &Fake.Store);
      options.Load();
      options.MaxNumberSimultaneouslyDownloads = 0;  // queued entries stay waiting
      options.Save();
    }
    SetMessageAnswerHook([this](const QString& caption, const QString& text) {
      Messages.push_back({caption.toStdString(), text.toStdString()});
      return static_cast<int>(mrOk);
    });
    Form = std::make_unique<TMainForm>();
    SetMainWindow(Form.get());
    EXPECT_TRUE(Form->FormCreate(Folder.Path().string() + "/", {}));
    List().JobFactory = [](TJobOwner& entry, const TURL&) {
      return std::make_unique<TTestDownloadJob>(&entry);
    };
  }
  ~TEntryWindowsRig() {
    SetMessageAnswerHook(nullptr);
    SetSaveLogHook(nullptr);
    Form.reset();
    SetMainWindow(&Fake.Window);
  }
  TEntryWindowsRig(const TEntryWindowsRig&) = delete;
  TEntryWindowsRig& operator=(const TEntryWindowsRig&) = delete;

  TDownloadQueue& List() { return *Form->DownloadList(); }
  std::string SaveDir() const { return (Folder.Path() / "save").string() + "/"; }
  // A new paused entry of the list.
  TDownloadEntry& Add(const std::string& url, bool paused = true) {
    TDownloadEntry* entry = List().Add(url, SaveDir(), "", "", false, "", "", "", paused);
    EXPECT_NE(entry, nullptr);
    return *entry;
  }
  // Carries out the deletions that windows of gone entries asked for.
  static void RunDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  TFakePlatform Fake;
  TTempFolder Folder;
  std::unique_ptr<TMainForm> Form;
  std::vector<TShownMessage> Messages;
};
