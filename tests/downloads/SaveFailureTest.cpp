/*
 * Checks that failed saves of three kinds of file (a history file, the scrambled site password
 * list and the download list) reach the user as a single error message. That message names the
 * file and gives the system's reason, and every failing save call also reports the failure to its
 * caller. The fixture loads the English language file so the compared texts are real ones. Each
 * save runs inside WithoutFileModeOverride after the folder has been locked.
 */
#include "downloads/SaveFailure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/History.h"
#include "base/Language.h"
#include "downloads/DownloadQueue.h"
#include "downloads/ProgramOptions.h"
#include "downloads/SitePasswordList.h"
#include "fakes/FakePlatform.h"
#include "fakes/TestPaths.h"
#include "fakes/WithoutFileModeOverride.h"

namespace fs = std::filesystem;

namespace {

// Files of the program saved into a folder of mode 0555: each failure reaches the user once,
// naming the file, and the caller learns of it.
class SaveFailure : public ::testing::Test {
 protected:
  // The language must be set before any save, because the messages the tests compare are built
  // from its texts.
  SaveFailure() {
    language.LoadLanguage((SourceDir() / "data" / "Languages" / "English.lng").string());
    SetCurrentLanguage(&language);
  }
  // Members are destroyed after this body runs, so owner rights come back before TTempFolder's own
  // destructor deals with the folder.
  ~SaveFailure() override {
    fs::permissions(folder.Path(), fs::perms::owner_all);
    SetCurrentLanguage(nullptr);
  }
  // Leaves the owner only read and search rights, so no file can be created or replaced in the
  // folder.
  void MakeReadOnly() {
    fs::permissions(folder.Path(), fs::perms::owner_read | fs::perms::owner_exec);
  }

  TFakePlatform platform;
  TLanguage language;
  TTempFolder folder;
};

TEST_F(SaveFailure, AHistoryThatCannotBeSavedIsReportedOncePerFile) {
  MakeReadOnly();
  const std::string path = HistoryFileName(folder.Path().string(), "URLs");
  bool first = true;
  bool second = true;
  WithoutFileModeOverride([&] {
    // Both saves of the same history file fail, yet only one message appears, so a second failure
    // of the same file is not reported again.
    first = SaveHistoryReported(folder.Path().string(), "URLs", "http://a.example/x", 20);
    second = SaveHistoryReported(folder.Path().string(), "URLs", "http://b.example/y", 20);
  });
  EXPECT_FALSE(first);
  EXPECT_FALSE(second);
  ASSERT_EQ(platform.Window.Messages.size(), 1u);
  EXPECT_EQ(platform.Window.Messages[0].Icon, miError);
  EXPECT_EQ(platform.Window.Messages[0].Text, path + " could not be saved: Permission denied");
}

TEST_F(SaveFailure, ASiteFileThatCannotBeSavedIsReportedAndKnownToBeBehind) {
  // The list is built before the folder is locked, so only the save that AddSite performs meets
  // the locked folder.
  TSitePasswordList sites(folder / "4321.SPL");
  MakeReadOnly();
  bool added = false;
  WithoutFileModeOverride([&] { added = sites.AddSite("files.example", "u", 0, "", "p"); });
  EXPECT_TRUE(added);  // the list has it; the file does not
  // The entry is in memory but not on disk, and FileUpToDate reports that gap.
  EXPECT_FALSE(sites.FileUpToDate());
  ASSERT_EQ(platform.Window.Messages.size(), 1u);
  EXPECT_EQ(platform.Window.Messages[0].Text,
            (folder / "4321.SPL") + " could not be saved: Permission denied");
}

TEST_F(SaveFailure, AListThatCannotBeSavedIsReportedAndTheCallerLearnsOfIt) {
  TProgramOptions options{nullptr, &platform.Store};
  TDownloadQueue list(&options);
  const std::string path = folder / "Downloads.lst";
  // The list is pointed at a file inside the temp folder before locking, so SaveToFile writes only
  // there.
  list.ListFileName = path;
  MakeReadOnly();
  TListFileResult saved;
  WithoutFileModeOverride([&] { saved = list.SaveToFile(); });
  // The result object carries the failure back to the caller even though the message has already
  // been shown.
  EXPECT_FALSE(saved.Ok());
  ASSERT_EQ(platform.Window.Messages.size(), 1u);
  EXPECT_EQ(platform.Window.Messages[0].Text, path + " could not be saved: Permission denied");
}

}  // namespace
