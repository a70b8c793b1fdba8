#pragma once

// The main window on a program folder of its own: both shipped languages, a list of a few
// entries and the settings of a second run in the fake platform's store.

#include <QAction>
#include <QItemSelectionModel>
#include <QTableView>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "MainWindowRig.h"
#include "app/HeadlessMainWindow.h"
#include "base/ProgramRegistry.h"
#include "downloads/ProgramOptions.h"
#include "gui/DownloadListModel.h"
#include "gui/MainForm.h"
#include "gui/MessageDialog.h"

// A main window whose questions run out their countdown: each is answered by its default
// button, as the message box does when its time is up.
class TTimingOutForm : public TMainForm {
 public:
  int ShowMessageBoxEx(TMessageIcon icon, const std::string& caption, bool& flag,
                       const std::string& checkText, const std::string& defaultTokens,
                       const std::string& buttonTokens, int seconds,
                       const std::string& text) override {
    Seconds.push_back(seconds);
    return DefaultButtonResult(defaultTokens);
  }
  std::vector<int> Seconds;
};

// A main window that takes itself for an installed program.
class TInstalledForm : public TMainForm {
 protected:
  bool Installed() const override { return true; }
};

// A program folder with both shipped languages and a list of a few entries.
struct TFormRig {
  enum TKind { Plain, TimingOut, InstalledProgram };
  explicit TFormRig(bool timingOut = false) : TFormRig(timingOut ? TimingOut : Plain) {}
  explicit TFormRig(TKind kind) {
    MainWindowTestApplication();
    const std::filesystem::path folder = Folder.Path();
    std::filesystem::create_directories(folder / "Languages");
    std::filesystem::create_directories(folder / "lists");
    for (const char* name : {"English.lng", "Russian.lng"})
      std::filesystem::copy_file(SourceFile(std::string("data/Languages/") + name),
                                 folder / "Languages" / name);
    std::ofstream(folder / "lists" / "default.xml") << R"(<?xml version="1.0" encoding="UTF-8"?>
<DownloadList NextID="4">
 <DownloadFile><ID>1</ID><URL>http://127.0.0.1/a.zip</URL><State>0</State><Size>100</Size><DownloadedSize>50</DownloadedSize><SaveDir>/tmp/</SaveDir></DownloadFile>
 <DownloadFile><ID>2</ID><URL>http://127.0.0.1/b.zip</URL><State>2</State><Size>10</Size><DownloadedSize>10</DownloadedSize><SaveDir>/tmp/</SaveDir></DownloadFile>
 <DownloadFile><ID>3</ID><URL>http://127.0.0.1/c.zip</URL><State>4</State><Size>10</Size><SaveDir>/tmp/</SaveDir></DownloadFile>
</DownloadList>
)";
    // The settings of a second run, so that the settings' defaults are not in play.
    TProgramOptions options(nullptr, &Fake.Store);
    options.SetDefaults();
    // The check for a new version would reach for the product's site: tests stay on loopback.
    options.UseAutoFU = false;
    options.MaxNumberSimultaneouslyDownloads = 0;  // nothing starts by itself
    options.IShowAddDialog = false;
    options.DefaultSaveFolder = folder.string() + "/";
    options.URLClipboardMonitoring = true;
    options.Save();
    if (kind == TimingOut)
      Form = std::make_unique<TTimingOutForm>();
    else if (kind == InstalledProgram)
      Form = std::make_unique<TInstalledForm>();
    else
      Form = std::make_unique<TMainForm>();
    SetMainWindow(Form.get());
  }
  ~TFormRig() {
    SetMessageAnswerHook(nullptr);
    Form.reset();
    SetMainWindow(&Fake.Window);
  }

  bool Create(std::vector<std::string> args = {}) {
    return Form->FormCreate(Folder.Path().string() + "/", args);
  }
  TProgramRegistry Registry() { return TProgramRegistry("Tarvex", &Fake.Store); }
  // No settings at all: the store of a user who never ran the program.
  void ForgetSettings() {
    constexpr std::string_view key = "\\Software\\Orvel\\Tarvex";
    for (const std::string& name : Fake.Store.ValueNames(TRegistryRoot::CurrentUser, key))
      Fake.Store.DeleteValue(TRegistryRoot::CurrentUser, key, name);
  }
  QAction* Action(const char* name) { return Form->findChild<QAction*>(name); }
  void Select(std::initializer_list<int> rows) {
    Form->ListView()->clearSelection();
    for (int row : rows)
      Form->ListView()->selectionModel()->select(
          Form->Model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Form->UpdateActions();
  }
  std::string ListFileText() {
    std::ifstream in(Folder.Path() / "lists" / "default.xml");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  TFakePlatform Fake;
  TTempFolder Folder;
  std::unique_ptr<TMainForm> Form;
};
