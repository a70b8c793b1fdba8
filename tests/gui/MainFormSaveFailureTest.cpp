#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "fakes/StderrLog.h"
#include "fakes/TestPaths.h"
#include "fakes/WithoutFileModeOverride.h"
#include "gui/FormRig.h"
#include "gui/MainFormHelpers.h"
#include "qtplatform/HandOff.h"
#include "qtplatform/HostManifests.h"

namespace fs = std::filesystem;

namespace {

// The values the main window writes straight to the settings store, into a store that keeps
// what it has but takes nothing new: each refusal reaches the log (the message box comes once
// per run for the whole store).
TEST(MainFormSaveFailure, EveryValueTheWindowWritesReportsARefusal) {
  const struct {
    const char* Case;
    std::function<void(TFormRig&)> Before;
    std::function<void(TFormRig&)> Write;
  } cases[] = {
      {"the language", nullptr,
       [](TFormRig& rig) { EXPECT_TRUE(rig.Form->SwitchLanguage("Russian")); }},
      {"the handed-off address taken",
       [](TFormRig& rig) { rig.Registry().WriteValue("AddingURL", "http://127.0.0.1/a.iso"); },
       [](TFormRig& rig) { rig.Form->HandOffMessage(kAddUrlMessage); }},
      {"the window's place at the end", nullptr, [](TFormRig& rig) { rig.Form->FormDestroy(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    TFormRig rig;
    ASSERT_TRUE(rig.Create());
    SetMessageAnswerHook([](const QString&, const QString&) { return 1; });
    if (c.Before) c.Before(rig);
    rig.Fake.Store.RefuseChanges = true;
    const std::string log = StderrOf([&] { c.Write(rig); });
    EXPECT_NE(log.find(kSettingsNotSaved), std::string::npos) << log;
  }
}

// A host manifest that the start of the program cannot point at its host again is told to the
// user with the file and the reason.
TEST(MainFormSaveFailure, AManifestThatCannotBeRenewedIsReported) {
  TFormRig rig;  // the main window takes the message, in the language it loads
  ASSERT_TRUE(rig.Create());
  TTempFolder machine;
  const fs::path home = machine.Path() / "home";
  const fs::path manifest = home / ".config/chromium/NativeMessagingHosts" / kHostName;
  const fs::path file = manifest.string() + ".json";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << HostManifest("/old/place/tvx-browser-host", false);
  const fs::path host = machine.Path() / kHostProgram;
  std::ofstream(host) << "#!/bin/sh\n";
  QString shown;
  SetMessageAnswerHook([&](const QString&, const QString& text) {
    shown = text;
    return 1;
  });
  fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  {
    const TFileModesBindThisThread bound;  // the message box is shown on this thread
    mainform::RenewBrowserHost(TBrowserPlaces{home, home / ".config", {}}, host);
  }
  fs::permissions(file.parent_path(), fs::perms::owner_all);
  EXPECT_EQ(shown.toStdString(), file.string() + " could not be saved: " + std::strerror(EACCES));
}

}  // namespace
