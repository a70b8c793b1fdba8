#pragma once

// The add-download dialog's tests: the list rig (fakes/ListRig.h: the fake platform, the
// English texts, settings in memory, a real download list whose jobs speak no protocol) over
// a temporary program folder with temp/ for the histories and save/ as the default save
// folder; every list gets a file of its own, and the name-collision dialog is a stand-in for
// the real, modal one.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "fakes/ListRig.h"
#include "gui/AddDownloadDialog.h"
#include "gui/GuiRig.h"

class TFileInfoRig : public ::testing::Test {
 protected:
  TFileInfoRig() {
    GuiApplication();
    Window.ModalFileExists = true;
    std::filesystem::create_directories(SaveDir());
    std::filesystem::create_directories(Folder / "temp");
    Options.DefaultSaveFolder = SaveDir();
    Options.IShowAddDialog = true;
    List = NewList();
    Context.List = List.get();
    Context.Options = &Options;
    Context.TempDir = Folder / "temp";
  }

  std::unique_ptr<TDownloadQueue> NewList() {
    return rig_.NewList("list" + std::to_string(lists_++) + ".xml");
  }

  std::string SaveDir() const { return Folder / "save"; }

  static std::string ReadFile(const std::string& path) { return TListRig::ReadFile(path); }

 private:
  TListRig rig_;
  int lists_ = 0;

 protected:
  TFakePlatform& Fake = rig_.Fake;
  TAnsweringWindow& Window = rig_.Window;
  TLanguage& Language = rig_.Language;
  TProgramOptions& Options = rig_.Options;
  TTempFolder& Folder = rig_.Folder;
  std::unique_ptr<TDownloadQueue>& List = rig_.List;
  TFileInfoContext Context;
};
