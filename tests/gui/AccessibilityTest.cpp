// Every control of the program's windows has a name a screen reader can announce (its own
// text, the label it belongs to, or an accessible name) and is reached by the Tab key, and a
// read-only field is announced read-only, not editable. Each window is made as the main window
// makes it, with the English texts loaded.

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "EntryWindowsRig.h"
#include "GuiRig.h"
#include "downloads/SitePasswordList.h"
#include "gui/AboutDialog.h"
#include "gui/DialUpWindow.h"
#include "gui/DownloadCompleteDialog.h"
#include "gui/FileExistsDialog.h"
#include "gui/LoginDialog.h"
#include "gui/ProgressWindow.h"
#include "gui/SearchDialog.h"
#include "gui/SiteManagerDialog.h"
#include "gui/UpdateCheckWindow.h"

namespace {

TEST(Accessibility, EveryControlOfEachWindowIsNamedAndReachedByTab) {
  TEntryWindowsRig rig;
  TMainForm& main = *rig.Form;
  const std::string temp = rig.Folder.Path().string() + "/temp/";
  TSitePasswordList sites(rig.Folder.Path() / "sites.SPL");
  TFastUpdateContext update;
  update.Options = main.Options();
  update.TempDir = temp;
  update.OwnVersion = "1.0.0.0";

  struct TWindow {
    const char* Name;
    std::unique_ptr<QWidget> Widget;
  };
  std::vector<TWindow> windows;
  windows.push_back({"login", std::make_unique<TLoginDialog>(&main)});
  windows.push_back({"file exists", std::make_unique<TFileExistsDialog>(&main)});
  windows.push_back({"download complete", std::make_unique<TDownloadCompleteDialog>(&main)});
  windows.push_back({"progress", std::make_unique<TProgressWindow>(temp)});
  windows.push_back({"search", std::make_unique<TSearchDialog>(&main, main.Options(), temp)});
  windows.push_back(
      {"about", std::make_unique<TAboutDialog>(&main, "https://tarvex.example", [] {})});
  windows.push_back({"dial-up", std::make_unique<TDialUpWindow>(&main)});
  windows.push_back({"site", std::make_unique<TSiteManagerDialog>(&main, &sites, temp)});
  windows.push_back({"new version", std::make_unique<TUpdateCheckWindow>(&main, update)});

  // The read-only check has a field to judge: the login dialog's server.
  EXPECT_TRUE(Child<QLineEdit>(*windows.front().Widget, "ServerEdit")->isReadOnly());
  for (TWindow& window : windows) {
    SCOPED_TRACE(window.Name);
    EXPECT_FALSE(UserControls(*window.Widget).empty());  // the walk finds the controls
    EXPECT_EQ(ControlsWithoutNames(*window.Widget), std::vector<std::string>{});
    EXPECT_EQ(ReadOnlyFieldsAnnouncedEditable(*window.Widget), std::vector<std::string>{});
    EXPECT_EQ(ControlsOutOfKeyboardReach(*window.Widget), std::vector<std::string>{});
  }
}

}  // namespace
