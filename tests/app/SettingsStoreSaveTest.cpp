#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/AutoStart.h"
#include "app/ProgramSession.h"
#include "base/IniRegistryStore.h"
#include "base/ProgramRegistry.h"
#include "downloads/ProgramOptions.h"
#include "downloads/SaveFailure.h"
#include "fakes/FakePlatform.h"
#include "fakes/StderrLog.h"
#include "fakes/TestPaths.h"

namespace {

// The store's folder is a regular file: nothing can be written there, not even by root.
TEST(SettingsStoreSave, AValueThatCannotBeWrittenIsReportedWithItsReason) {
  TTempFolder folder;
  std::ofstream(folder.Path() / "Orvel") << "a file";
  TIniRegistryStore store(folder.Path() / "Orvel");
  TProgramRegistry registry("Tarvex", &store);
  bool written = true;
  const std::string log =
      StderrOf([&] { written = WriteSettingReported(registry, "Language", "Russian"); });
  EXPECT_FALSE(written);
  EXPECT_EQ(log, kSettingsNotSaved + std::strerror(ENOTDIR) + "\n");
}

// Every value the program writes besides TProgramOptions::Save, into a store that keeps what
// it has but takes nothing new.
TEST(SettingsStoreSave, EveryWriteOutsideTheSettingsSaveReportsARefusal) {
  const struct {
    const char* Case;
    std::function<void(TProgramSession&, TProgramRegistry&)> Write;
  } cases[] = {
      {"the program's path",
       [](TProgramSession&, TProgramRegistry& registry) { EXPECT_FALSE(WriteExeFile(registry)); }},
      {"the name of a new site list",
       [](TProgramSession& session, TProgramRegistry&) { session.LoadSites(); }},
      {"the settings",
       [](TProgramSession& session, TProgramRegistry&) { session.Options()->Save(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    TFakePlatform platform;
    TTempFolder folder;
    TSessionRules rules;
    rules.Folder = folder.Path().string();
    rules.MakeSiteList = true;
    TProgramSession session(std::move(rules));
    session.LoadOptions();  // a new user's defaults are written while the store still takes them
    TProgramRegistry registry("Tarvex", &platform.Store);
    platform.Store.RefuseChanges = true;
    const std::string log = StderrOf([&] { c.Write(session, registry); });
    EXPECT_EQ(log.substr(0, kSettingsNotSaved.size()), kSettingsNotSaved) << log;
  }
}

}  // namespace
