#pragma once

// What the desktop program's tests stand on: one QApplication (offscreen), the fake platform
// with its virtual clock, the English texts, and lists whose entries a test writes directly.

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <memory>
#include <string>

#include "base/Language.h"
#include "downloads/DownloadEntry.h"
#include "downloads/DownloadQueue.h"
#include "downloads/ProgramOptions.h"
#include "fakes/FakePlatform.h"
#include "fakes/TestPaths.h"

inline QApplication& MainWindowTestApplication() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static int argc = 1;
  static char name[] = "tests_gui";
  static char* argv[] = {name, nullptr};
  // Never destroyed: at exit Qt's own statics may already be gone, and tearing the
  // application down after them crashes.
  static QApplication* application = new QApplication(argc, argv);
  return *application;
}

inline std::string SourceFile(const std::string& relative) {
  return (std::filesystem::path(TVX_SOURCE_DIR) / relative).string();
}

// One row of a test list.
struct TRow {
  const char* Name;
  TDownloadState State;
  std::int64_t Size = 0;
  std::int64_t Downloaded = 0;
  bool Scheduled = false;
  std::uint8_t Resume = 0;
  std::int64_t Speed = 0;
  double TimeLeft = 0;
};

class TGuiRig {
 public:
  TGuiRig() {
    MainWindowTestApplication();
    EXPECT_TRUE(Language.LoadLanguage(SourceFile("data/Languages/English.lng")));
    SetCurrentLanguage(&Language);
    Options.SetDefaults();
    // Nothing starts by itself: entries stay as the test writes them.
    Options.MaxNumberSimultaneouslyDownloads = 0;
    List = std::make_unique<TDownloadQueue>(&Options);
    List->ListFileName = Folder / "list.xml";
  }
  ~TGuiRig() {
    List.reset();
    SetCurrentLanguage(nullptr);
  }
  TGuiRig(const TGuiRig&) = delete;
  TGuiRig& operator=(const TGuiRig&) = delete;

  TDownloadEntry& AddRow(const TRow& row) {
    auto entry = List->MakeEntry(List->Count());
    entry->ID = ++lastID_;
    entry->URL = std::string("http://127.0.0.1/") + row.Name;
    entry->SaveAs = row.Name;
    entry->SaveDir = Folder.Path().string() + "/";
    entry->State = row.State;
    entry->Size = row.Size;
    entry->DownloadedSize = row.Downloaded;
    entry->Sheduled = row.Scheduled;
    entry->ResumeMode = row.Resume;
    entry->Speed = row.Speed;
    entry->TimeLeft = row.TimeLeft;
    List->Entries.push_back(std::move(entry));
    return *List->Entries.back();
  }

  TFakePlatform Fake;
  TLanguage Language;
  TProgramOptions Options{nullptr, &Fake.Store};
  TTempFolder Folder;
  std::unique_ptr<TDownloadQueue> List;

 private:
  int lastID_ = 0;
};
