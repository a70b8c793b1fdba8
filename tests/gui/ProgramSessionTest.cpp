/*
 * Tests for TProgramSession on a fake platform with an empty settings store and a temporary
 * folder. TSessionRig builds the session from TSessionRules. Its desktop flag turns on prompts,
 * folder creation, the site list and recovery of an unreadable list; the console tool gets none of
 * these. Each test calls LoadOptions before anything that reads the folder or the options.
 */
#include "app/ProgramSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/Language.h"
#include "downloads/DownloadQueue.h"
#include "downloads/ProgramOptions.h"
#include "downloads/SitePasswordList.h"
#include "fakes/FakePlatform.h"
#include "fakes/TestPaths.h"

namespace fs = std::filesystem;

namespace {

constexpr auto kUser = TRegistryRoot::CurrentUser;
// The key under the current user that Stored reads from the fake store.
constexpr std::string_view kKey = "\\Software\\Orvel\\Tarvex";

struct TSessionRig {
  explicit TSessionRig(bool desktop) {
    TSessionRules rules;
    rules.Folder = Folder.Path().string();  // without the closing "/"
    rules.Prompts = desktop ? &Platform.Window : nullptr;
    rules.MakeFolders = desktop;
    rules.MakeSiteList = desktop;
    rules.RecoverUnreadableList = desktop;
    Session = std::make_unique<TProgramSession>(std::move(rules));
  }
  std::string Stored(std::string_view name) { return Platform.Store.ReadString(kUser, kKey, name); }

  TFakePlatform Platform;
  TTempFolder Folder;
  std::unique_ptr<TProgramSession> Session;
};

// The desktop program's rules and the console tool's, on a new user's empty store.
TEST(ProgramSession, ANewUserGetsFoldersASiteListAndAnOfferOnlyFromTheDesktopProgram) {
  for (const bool desktop : {true, false}) {
    SCOPED_TRACE(desktop ? "desktop" : "console");
    TSessionRig rig(desktop);
    rig.Session->LoadOptions();
    rig.Session->LoadSites();
    const std::string folder = rig.Folder.Path().string() + "/";
    // Folder() ends with "/" although the rules gave the folder without one.
    EXPECT_EQ(rig.Session->Folder(), folder);
    // The desktop program makes temp, lists and logs and offers autostart once; the console tool
    // makes none and offers nothing.
    for (const char* made : {"temp", "lists", "logs"})
      EXPECT_EQ(fs::is_directory(folder + made), desktop) << made;
    EXPECT_EQ(rig.Platform.Window.AutoStartOffers, desktop ? 1 : 0);
    const std::string siteList = rig.Stored("SLFileName");
    if (desktop) {
      ASSERT_NE(rig.Session->Sites(), nullptr);
      // The site list's path, stored under SLFileName, lies in the folder and ends in .SPL.
      EXPECT_EQ(fs::path(siteList).parent_path().string() + "/", folder);
      EXPECT_EQ(fs::path(siteList).extension(), ".SPL");
    } else {
      EXPECT_EQ(rig.Session->Sites(), nullptr);
      EXPECT_EQ(siteList, "");
    }
  }
}

TEST(ProgramSession, TheListFileIsTheGivenOneElseTheStoredOneElseTheDefault) {
  TSessionRig rig(false);
  rig.Session->LoadOptions();
  const std::string folder = rig.Session->Folder();
  // With nothing stored or given, the list is lists/default.xml under the folder.
  EXPECT_EQ(rig.Session->ChooseListFile(), folder + "lists/default.xml");
  // A stored choice counts only while its file is there.
  rig.Session->Options()->Registry.WriteValue("DefaultDownloadList", folder + "mine.xml");
  EXPECT_EQ(rig.Session->ChooseListFile(), folder + "lists/default.xml");
  // Creating the file, even empty, lets the stored choice win.
  std::ofstream(folder + "mine.xml") << "";
  EXPECT_EQ(rig.Session->ChooseListFile(), folder + "mine.xml");

  TSessionRules given;
  given.Folder = folder;
  given.ListFile = "sub/../given.xml";
  TProgramSession session(given);
  session.LoadOptions();
  // A given list file wins over both. A relative one is resolved against the current directory
  // with "sub/.." folded away.
  EXPECT_EQ(session.ChooseListFile(), (fs::current_path() / "given.xml").string());
}

TEST(ProgramSession, AnUnreadableListIsReplacedByAnEmptyOneOnlyOnTheDesktop) {
  for (const bool desktop : {true, false}) {
    SCOPED_TRACE(desktop ? "desktop" : "console");
    TSessionRig rig(desktop);
    rig.Session->LoadOptions();
    const std::string folder = rig.Session->Folder();
    // A folder where the list file should be: it exists but cannot be read.
    fs::create_directories(folder + "lists/default.xml");
    const std::string file = rig.Session->ChooseListFile();
    // The lock is taken first; LoadList then reports the directory as Unreadable.
    ASSERT_EQ(rig.Session->LockList(file), TListFileLock::TStatus::Locked);
    TDownloadQueue list(rig.Session->Options());
    const TListFileResult result = rig.Session->LoadList(list, file);
    EXPECT_EQ(result.Status, TListFileStatus::Unreadable);
    const std::string recovered = folder + "lists/recovered.xml";
    // Only on the desktop is the list moved to lists/recovered.xml, and the held lock follows it
    // there. The console keeps the chosen name.
    EXPECT_EQ(list.ListFileName == recovered, desktop) << list.ListFileName;
    EXPECT_TRUE(rig.Session->ListLock().Locked());
    EXPECT_EQ(rig.Session->ListLock().LockFileName().find("recovered") != std::string::npos,
              desktop)
        << rig.Session->ListLock().LockFileName();
    list.ListFileName = folder + "dropped.xml";  // where the list saves itself as it goes
  }
}

TEST(ProgramSession, ALanguageThatDoesNotLoadFallsBackToEnglishAndIsInstalled) {
  TSessionRig rig(false);
  rig.Session->LoadOptions();
  rig.Session->Options()->Language = "Nowhere";
  // "Nowhere" does not load, so the option is rewritten to English and that language becomes the
  // current one.
  rig.Session->LoadLanguage();
  EXPECT_EQ(rig.Session->Options()->Language, "English");
  const TLanguage* loaded = rig.Session->Language();
  EXPECT_EQ(&CurrentLanguage(), loaded);
  // Destroying the session uninstalls its language, so the current language is no longer that
  // object.
  rig.Session.reset();
  EXPECT_NE(&CurrentLanguage(), loaded);
}

}  // namespace
