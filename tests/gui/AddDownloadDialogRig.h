#pragma once

// The add-download dialog's tests: the fake platform, the English texts, settings in memory,
// a temporary program folder (temp/ for the histories, save/ as the default save folder) and
// a real download list whose jobs speak no protocol.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "app/HeadlessMainWindow.h"
#include "base/Language.h"
#include "downloads/DownloadQueue.h"
#include "downloads/ProgramOptions.h"
#include "fakes/FakePlatform.h"
#include "fakes/TestDownloadJob.h"
#include "fakes/TestPaths.h"
#include "gui/AddDownloadDialog.h"
#include "gui/GuiRig.h"

// Answers message boxes from a queue of answers, then with the default button.
class TQueuedAnswerWindow : public THeadlessMainWindow {
 public:
  int ShowMessageBox(TMessageIcon icon, const std::string& caption,
                     const std::string& defaultTokens, const std::string& buttonTokens, int seconds,
                     const std::string& text) override {
    const int byDefault = THeadlessMainWindow::ShowMessageBox(icon, caption, defaultTokens,
                                                              buttonTokens, seconds, text);
    if (Answers.empty()) return byDefault;
    const int answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  // The real name-collision dialog is modal: OnFileExists stands in for what happens while
  // it is open.
  void ShowFileExistsDialog(TDownloadEntry& entry, int row, int otherIndex,
                            bool startAfter) override {
    Collisions.push_back({row, otherIndex, startAfter});
    if (OnFileExists) OnFileExists();
  }
  std::deque<int> Answers;
  std::function<void()> OnFileExists;
};

class TFileInfoRig : public ::testing::Test {
 protected:
  TFileInfoRig() {
    GuiApplication();
    EXPECT_TRUE(Language.LoadLanguage((SourceDir() / "data/Languages/English.lng").string()));
    SetCurrentLanguage(&Language);
    SetMainWindow(&Window);
    Options.SetDefaults();
    Options.MaxNumberSections = 1;
    std::filesystem::create_directories(SaveDir());
    std::filesystem::create_directories(Folder / "temp");
    Options.DefaultSaveFolder = SaveDir();
    Options.IShowAddDialog = true;
    List = NewList();
    Context.List = List.get();
    Context.Options = &Options;
    Context.TempDir = Folder / "temp";
  }
  ~TFileInfoRig() override {
    List.reset();
    SetMainWindow(&Fake.Window);
    SetCurrentLanguage(nullptr);
  }

  std::unique_ptr<TDownloadQueue> NewList() {
    auto list = std::make_unique<TDownloadQueue>(&Options);
    list->ListFileName = Folder / ("list" + std::to_string(lists_++) + ".xml");
    list->JobFactory = [](TJobOwner& entry, const TURL&) {
      return std::make_unique<TTestDownloadJob>(&entry);
    };
    return list;
  }

  std::string SaveDir() const { return Folder / "save"; }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  TFakePlatform Fake;
  TQueuedAnswerWindow Window;
  TLanguage Language;
  TProgramOptions Options{nullptr, &Fake.Store};
  TTempFolder Folder;
  std::unique_ptr<TDownloadQueue> List;
  TFileInfoContext Context;

 private:
  int lists_ = 0;
};
