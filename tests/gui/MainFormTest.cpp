#include "gui/MainForm.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QUrl>

#include <filesystem>
#include <fstream>

#include "MainWindowRig.h"
#include "app/HeadlessMainWindow.h"
#include "base/ProgramFolder.h"
#include "base/ProgramRegistry.h"
#include "downloads/DownloadQueue.h"
#include "downloads/ProgramOptions.h"
#include "downloads/SitePasswordList.h"
#include "gui/ClipboardMonitor.h"
#include "gui/DownloadListModel.h"
#include "gui/GuiRig.h"
#include "gui/MessageDialog.h"
#include "gui/SiteManagerDialog.h"
#include "platform/QtRuntimeTestSupport.h"
#include "qtplatform/HandOff.h"

namespace fs = std::filesystem;

namespace {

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
    const fs::path folder = Folder.Path();
    fs::create_directories(folder / "Languages");
    fs::create_directories(folder / "lists");
    for (const char* name : {"English.lng", "Russian.lng"})
      fs::copy_file(SourceFile(std::string("data/Languages/") + name), folder / "Languages" / name);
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

TEST(MainForm, StartsWithTheStoredListAndTheCountedCaptions) {
  TFormRig rig;
  rig.Create();
  ASSERT_NE(rig.Form->DownloadList(), nullptr);
  EXPECT_EQ(rig.Form->Model()->rowCount(), 3);
  EXPECT_EQ(rig.Action("StartAllAction")->text(), "Start All (1)");
  EXPECT_EQ(rig.Action("DeleteAllDownloadedAction")->text(), "Remove All Downloaded (1)");
  EXPECT_EQ(rig.Action("StopAllAction")->text(), "Stop All");
  EXPECT_FALSE(rig.Action("StopAllAction")->isEnabled());
  EXPECT_EQ(rig.Form->StatusPanel(3)->text(), "1");  // paused
  rig.Select({2});
  EXPECT_TRUE(rig.Action("StartAction")->isEnabled());
  EXPECT_FALSE(rig.Action("PauseAction")->isEnabled());
  EXPECT_EQ(rig.Form->StatusPanel(0)->text(), "http://127.0.0.1/c.zip");
  EXPECT_TRUE(rig.Registry().ReadValue("ExeFile").size() > 0);
}

TEST(MainForm, StartsInTheStoredLanguageOrFallsBackToEnglish) {
  const struct {
    const char* Stored;
    const char* FileMenu;
  } cases[] = {{"Russian", "Файл"}, {"Klingon", "File"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    TFormRig rig;
    rig.Registry().WriteValue("Language", c.Stored);
    rig.Create();
    EXPECT_EQ(rig.Form->menuBar()->actions().at(1)->text(), QString::fromUtf8(c.FileMenu));
    EXPECT_EQ(rig.Form->Options()->Language,
              c.Stored == std::string("Klingon") ? "English" : c.Stored);
  }
}

TEST(MainForm, AListAnotherProcessWorksOnIsLeftAlone) {
  TFormRig rig;
  const std::string before = rig.ListFileText();
  TListFileLock other;  // as tvxget holds it
  ASSERT_EQ(other.Lock((rig.Folder.Path() / "lists" / "default.xml").string()),
            TListFileLock::TStatus::Locked);
  std::vector<QString> told;
  SetMessageAnswerHook([&](const QString&, const QString& text) {
    told.push_back(text);
    return static_cast<int>(mrOk);
  });
  EXPECT_FALSE(rig.Create());
  EXPECT_EQ(told.size(), 1u);
  EXPECT_EQ(rig.Form->DownloadList(), nullptr);
  rig.Form->FormDestroy();
  EXPECT_EQ(rig.ListFileText(), before);

  other.Unlock();
  TFormRig next;
  EXPECT_TRUE(next.Create());
  TListFileLock late;  // and while tvx has it, nobody else gets it
  EXPECT_EQ(late.Lock((next.Folder.Path() / "lists" / "default.xml").string()),
            TListFileLock::TStatus::Busy);
}

TEST(MainForm, AnEscapedSocketErrorIsHandledAfterTheReportingHandlerReturns) {
  TFormRig rig;
  rig.Create();
  std::vector<QString> told;
  SetMessageAnswerHook([&](const QString&, const QString& text) {
    told.push_back(text);
    return static_cast<int>(mrOk);
  });
  rig.Form->DownloadList()->At(0)->State = dsWaiting;
  rig.Form->AppException("connection reset");
  EXPECT_TRUE(told.empty());  // not inside the socket's handler
  EXPECT_EQ(rig.Form->DownloadList()->At(0)->State, dsWaiting);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !told.empty(); }, 5000));
  EXPECT_TRUE(told[0].contains("connection reset"));
  EXPECT_EQ(rig.Form->DownloadList()->At(0)->State, dsPause);
}

TEST(MainForm, DeleteAsksAndActsOnTheAnswer) {
  const struct {
    const char* Name;
    int Answer;  // 0: the time-out, which answers with the default button
    int RowsLeft;
  } cases[] = {{"yes", mrYes, 1}, {"no", mrNo, 3}, {"time-out", 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFormRig rig(c.Answer == 0);
    rig.Create();
    std::vector<QString> asked;
    SetMessageAnswerHook([&](const QString& caption, const QString& text) {
      asked.push_back(text);
      return c.Answer;
    });
    rig.Select({0, 2});
    QTest::keyClick(rig.Form->ListView(), Qt::Key_Delete);
    EXPECT_EQ(rig.Form->Model()->rowCount(), c.RowsLeft);
    EXPECT_EQ(rig.Form->DownloadList()->Count(), c.RowsLeft);
    if (c.Answer == 0) {
      EXPECT_EQ(static_cast<TTimingOutForm&>(*rig.Form).Seconds, std::vector<int>{30});
    } else {
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0], "Delete the selected downloads from the list?");  // two rows: 14081
    }
    if (c.RowsLeft == 1) {
      EXPECT_EQ(rig.Form->DownloadList()->At(0)->URL, "http://127.0.0.1/b.zip");
      EXPECT_EQ(rig.ListFileText().find("a.zip"), std::string::npos);  // saved at once
    }
  }
}

TEST(MainForm, WithoutTheQuestionDeleteActsAtOnce) {
  TFormRig rig;
  rig.Create();
  rig.Form->Options()->IAskWhenDelete = false;
  int asked = 0;
  SetMessageAnswerHook([&](const QString&, const QString&) {
    ++asked;
    return static_cast<int>(mrNo);
  });
  rig.Select({1});
  rig.Form->DeleteSelected();
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(rig.Form->DownloadList()->Count(), 2);
}

std::vector<QString> Captions(TMainForm& form) {
  std::vector<QString> texts;
  for (QAction* menu : form.menuBar()->actions())
    texts.push_back(menu->text());
  for (QAction* item : form.ListMenu()->actions())
    texts.push_back(item->text());
  for (QAction* item : form.TrayMenu()->actions())
    texts.push_back(item->text());
  for (int c = 0; c < kListColumnCount; ++c)
    texts.push_back(form.Model()->headerData(c, Qt::Horizontal).toString());
  texts.push_back(form.StatusPanel(1)->parentWidget()->toolTip());
  return texts;
}

TEST(MainForm, SwitchingLanguageChangesEveryCaption) {
  TFormRig rig;
  rig.Create();
  const std::vector<QString> english = Captions(*rig.Form);
  EXPECT_EQ(english[0], "URL");
  EXPECT_EQ(english[1], "File");
  EXPECT_TRUE(rig.Form->findChild<QMenu*>("ViewMenu")->menuAction()->isVisible());

  ASSERT_TRUE(rig.Form->SwitchLanguage("Russian"));
  const std::vector<QString> russian = Captions(*rig.Form);
  ASSERT_EQ(russian.size(), english.size());
  EXPECT_EQ(russian[1], QString::fromUtf8("Файл"));
  for (std::size_t i = 0; i < english.size(); ++i) {
    if (english[i].isEmpty() || english[i] == "URL") continue;  // same in both
    EXPECT_NE(russian[i], english[i]) << english[i].toStdString();
  }
  EXPECT_EQ(rig.Registry().ReadValue("Language"), "Russian");
  EXPECT_EQ(rig.Form->Model()->data(rig.Form->Model()->index(1, lcState)).toString(),
            QString::fromUtf8("Закачано"));

  // A language that does not load changes nothing.
  EXPECT_FALSE(rig.Form->SwitchLanguage("Klingon"));
  EXPECT_EQ(Captions(*rig.Form), russian);
}

TEST(MainForm, HandedOffValuesAreTakenAndClearedAndInvalidOnesIgnored) {
  TFormRig rig;
  rig.Create();
  TProgramRegistry registry = rig.Registry();
  registry.WriteValue("AddingURL", "not an address");
  registry.WriteValue("AddingREF", "http://127.0.0.1/page");
  rig.Form->HandOffMessage(kAddUrlMessage);
  EXPECT_EQ(registry.ReadValue("AddingURL"), "");
  EXPECT_EQ(registry.ReadValue("AddingREF"), "");
  EXPECT_EQ(rig.Form->DownloadList()->Count(), 3);

  registry.WriteValue("AddingURL", "http://127.0.0.1/new.iso");
  registry.WriteValue("AddingREF", "http://127.0.0.1/page");
  rig.Form->HandOffMessage(kAddUrlMessage);
  EXPECT_EQ(registry.ReadValue("AddingURL"), "");
  ASSERT_NE(rig.Form->DownloadList()->FindByURL("http://127.0.0.1/new.iso"), nullptr);
  EXPECT_EQ(rig.Form->DownloadList()->FindByURL("http://127.0.0.1/new.iso")->Referer,
            "http://127.0.0.1/page");
}

// The browser's context goes to the download of its own address only, and is used up by it.
TEST(MainForm, AHandedOffBrowserContextGoesWithItsAddressOnly) {
  TFormRig rig;
  rig.Create();
  TProgramRegistry registry = rig.Registry();
  TCookie cookie;
  cookie.Domain = "127.0.0.1";
  cookie.Path = "/";
  cookie.Name = "session";
  cookie.Value = "ok";
  TBrowserContext browser;
  browser.UserAgent = "BrowserAgent/1";
  browser.Cookies = {cookie};
  const struct {
    const char* URL;
    std::string Context;
    std::size_t Cookies;
  } cases[] = {
      {"http://127.0.0.1/ours.iso", FormatBrowserContext("http://127.0.0.1/ours.iso", browser), 1},
      {"http://127.0.0.1/other.iso", FormatBrowserContext("http://127.0.0.1/ours.iso", browser), 0},
      {"http://127.0.0.1/garbled.iso", "TVX-BrowserContext 1\nURL", 0},
      {"http://127.0.0.1/none.iso", "", 0},
  };
  for (const auto& c : cases) {
    registry.WriteValue("AddingURL", c.URL);
    rig.Form->HandOffBrowserContext(c.Context);
    rig.Form->HandOffMessage(kAddUrlMessage);
    TDownloadEntry* entry = rig.Form->DownloadList()->FindByURL(c.URL);
    ASSERT_NE(entry, nullptr) << c.URL;
    EXPECT_EQ(entry->BrowserContext().Cookies.size(), c.Cookies) << c.URL;
    EXPECT_EQ(entry->BrowserContext().UserAgent, c.Cookies ? "BrowserAgent/1" : "") << c.URL;
  }
  // Used up: an address handed over later without one does not get it.
  rig.Form->HandOffBrowserContext(cases[0].Context);
  rig.Form->HandOffMessage(kAddUrlMessage);  // the slot is empty
  registry.WriteValue("AddingURL", "http://127.0.0.1/ours2.iso");
  rig.Form->HandOffMessage(kAddUrlMessage);
  ASSERT_NE(rig.Form->DownloadList()->FindByURL("http://127.0.0.1/ours2.iso"), nullptr);
  EXPECT_TRUE(rig.Form->DownloadList()
                  ->FindByURL("http://127.0.0.1/ours2.iso")
                  ->BrowserContext()
                  .Cookies.empty());
}

TEST(MainForm, ClipboardTakesNewDownloadAddressesButNotItsOwnCopy) {
  TFormRig rig;
  rig.Create();
  TClipboardMonitor& clipboard = *rig.Form->ClipboardMonitor();
  auto count = [&] { return rig.Form->DownloadList()->Count(); };
  auto settle = [&] { QCoreApplication::processEvents(); };

  clipboard.Changed("  http://127.0.0.1/x.ZIP ");
  settle();
  EXPECT_EQ(count(), 4);
  clipboard.Changed("http://127.0.0.1/x.ZIP");  // the same text again
  clipboard.Changed("http://127.0.0.1/y.zip?session=1");
  clipboard.Changed("http://127.0.0.1/page.html");
  settle();
  EXPECT_EQ(count(), 4);

  rig.Select({0});
  rig.Action("CopyURLAction")->trigger();  // the list's own copy
  clipboard.Changed("http://127.0.0.1/a.zip");
  settle();
  EXPECT_EQ(count(), 4);
  EXPECT_EQ(rig.Form->DownloadList()->FindByURL("http://127.0.0.1/x.ZIP") != nullptr, true);
}

// An address another process put into the hand-off slot, its message still on the way, and
// one the clipboard brings meanwhile: neither overwrites the other.
TEST(MainForm, ClipboardAndHandOffNeverTakeEachOthersAddress) {
  TFormRig rig;
  rig.Create();
  TProgramRegistry registry = rig.Registry();
  registry.WriteValue("AddingURL", "http://127.0.0.1/handed.zip");
  rig.Form->ClipboardMonitor()->Changed("http://127.0.0.1/copied.zip");
  QCoreApplication::processEvents();
  EXPECT_EQ(registry.ReadValue("AddingURL"), "http://127.0.0.1/handed.zip");
  rig.Form->HandOffMessage(kAddUrlMessage);
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.Form->DownloadList()->Count(), 5);
  EXPECT_NE(rig.Form->DownloadList()->FindByURL("http://127.0.0.1/handed.zip"), nullptr);
  EXPECT_NE(rig.Form->DownloadList()->FindByURL("http://127.0.0.1/copied.zip"), nullptr);
}

TEST(ClipboardMonitor, DownloadExtensions) {
  const char* words = "EXE ZIP MP3";
  const struct {
    const char* URL;
    bool Taken;
  } cases[] = {
      {"http://h/a.zip", true},        {"http://h/a.Mp3", true},    {"http://h/a.tar.zip", true},
      {"http://h/a.zip?x=1", false},   {"http://h/a.zipx", false},  {"http://h/a.", false},
      {"http://host.com/file", false}, {"http://h/archive", false}, {"ftp://h/pub/setup.EXE", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsDownloadExtension(c.URL, words), c.Taken) << c.URL;
}

TEST(ClipboardMonitor, DroppedLinksAndTextLines) {
  MainWindowTestApplication();
  QMimeData links;
  links.setUrls({QUrl("http://127.0.0.1/a.zip"), QUrl::fromLocalFile("/tmp/b.zip"),
                 QUrl("ftp://127.0.0.1/c.bin")});
  EXPECT_EQ(DroppedURLs(links),
            (std::vector<std::string>{"http://127.0.0.1/a.zip", "ftp://127.0.0.1/c.bin"}));
  QMimeData text;
  text.setText("http://127.0.0.1/one.iso\n\n  http://127.0.0.1/two.iso  \n");
  EXPECT_EQ(DroppedURLs(text),
            (std::vector<std::string>{"http://127.0.0.1/one.iso", "http://127.0.0.1/two.iso"}));
  QMimeData none;
  none.setText("");
  EXPECT_TRUE(DroppedURLs(none).empty());
}

TEST(MainForm, TheCloseBoxHidesAndOnlyTheEndSavesPlacementAndList) {
  TFormRig rig;
  rig.Create();
  rig.Form->FormShow();
  rig.Form->setGeometry(100, 120, 700, 500);
  ASSERT_TRUE(rig.Form->MainWindowShown());
  rig.Form->close();
  EXPECT_FALSE(rig.Form->MainWindowShown());
  EXPECT_NE(rig.Form->DownloadList(), nullptr);  // still running
  rig.Form->ShowMinimizeExecute();
  EXPECT_TRUE(rig.Form->MainWindowShown());

  rig.Form->showNormal();
  const QRect place = rig.Form->geometry();
  rig.Form->FormDestroy();
  TProgramRegistry registry = rig.Registry();
  EXPECT_EQ(registry.ReadValue("MainFormWindowState"), "0");
  EXPECT_EQ(registry.ReadValue("MainFormLeft"), std::to_string(place.left()));
  EXPECT_EQ(registry.ReadValue("MainFormWidth"), std::to_string(place.width()));
  EXPECT_NE(rig.ListFileText().find("c.zip"), std::string::npos);
}

TEST(MainForm, AutorunStaysOutOfSightButWithinReach) {
  TFormRig rig;
  rig.Create({"-autorun"});
  rig.Form->FormShow();
  EXPECT_FALSE(rig.Form->isVisible());
  rig.Fake.Advance(2);  // the first tick
  EXPECT_FALSE(rig.Form->MainWindowShown());
  // Without a tray (as here) it waits minimised on the taskbar instead of vanishing.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    EXPECT_TRUE(rig.Form->isVisible());
    EXPECT_TRUE(rig.Form->isMinimized());
  }
  rig.Form->HandOffMessage(kShowOnTopMessage);
  EXPECT_TRUE(rig.Form->MainWindowShown());
  EXPECT_FALSE(rig.Form->isMinimized());
}

TEST(MainForm, AFinishedDownloadWhileHiddenGivesANotice) {
  TFormRig rig;
  rig.Create();
  TDownloadEntry& entry = *rig.Form->DownloadList()->At(0);
  rig.Form->RefreshRow(0);  // seen paused
  entry.State = dsDownloaded;
  rig.Form->FormShow();
  rig.Form->RefreshRow(0);
  EXPECT_TRUE(rig.Form->Notifications.empty());  // shown: the row says it
  entry.State = dsError;
  rig.Form->hide();
  rig.Form->RefreshRow(0);
  ASSERT_EQ(rig.Form->Notifications.size(), 1u);
  EXPECT_EQ(rig.Form->Notifications[0], "Error: a.zip");
}

TEST(RestorePlacement, StoredValuesNeverPutTheWindowOutOfReach) {
  const QList<QRect> screens = {QRect(0, 0, 1280, 800), QRect(1280, 0, 1024, 768)};
  const QRect designed(10, 20, 600, 400);
  const struct {
    const char* Name;
    std::array<std::string, 4> Values;  // top, left, height, width
    QRect Expected;
  } cases[] = {
      {"none stored", {"", "", "", ""}, QRect(70, 70, 650, 450)},
      {"all stored", {"100", "200", "500", "700"}, QRect(200, 100, 700, 500)},
      {"on the second screen", {"50", "1400", "400", "600"}, QRect(1400, 50, 600, 400)},
      {"not a number stops the reading", {"100", "abc", "500", "700"}, QRect(10, 100, 600, 400)},
      {"off every screen", {"-5000", "9000", "400", "600"}, QRect(70, 70, 600, 400)},
      {"title bar above the screen", {"-300", "100", "400", "600"}, QRect(70, 70, 600, 400)},
      {"absurd size", {"0", "0", "100000", "-20"}, QRect(0, 0, 650, 450)},
  };
  for (const auto& c : cases) {
    const QRect got = RestorePlacement(c.Values, designed, screens);
    EXPECT_EQ(got, c.Expected) << c.Name;
  }
}

TEST(FirstPlacement, TwoThirdsOfTheScreenWidenedForTheListAndCentred) {
  const QSize least(650, 450);
  const struct {
    const char* Name;
    QSize Wanted;
    QRect Available;
    QRect Expected;
  } cases[] = {
      {"the list is wider than two thirds", {880, 450}, {0, 0, 1280, 800}, {200, 133, 880, 533}},
      {"two thirds are enough", {880, 450}, {0, 0, 1920, 1080}, {320, 180, 1280, 720}},
      {"at most nine tenths", {1200, 450}, {0, 0, 1280, 800}, {64, 133, 1152, 533}},
      {"a small screen: nine tenths", {880, 450}, {0, 0, 800, 600}, {40, 75, 720, 450}},
      {"a small screen keeps the least size", {300, 200}, {0, 0, 800, 600}, {75, 75, 650, 450}},
      {"never beyond the area", {880, 450}, {0, 0, 600, 400}, {0, 0, 600, 400}},
      {"below a panel, on a second screen",
       {880, 450},
       {1280, 30, 1280, 770},
       {1480, 158, 880, 513}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FirstPlacement(c.Wanted, least, c.Available), c.Expected) << c.Name;
}

TEST(FittedColumnWidths, ShareTheRoomWithoutCuttingAColumn) {
  const std::vector<int> widths = {260, 150, 90, 80, 115, 160};  // 855
  const struct {
    const char* Name;
    int Room;
    std::vector<int> Expected;
  } cases[] = {
      {"room enough", 855, widths},
      {"more room", 2000, widths},
      {"in proportion", 684, {208, 120, 72, 64, 92, 128}},
      {"held at the minimum, the widest give up the rest", 200, {38, 35, 30, 30, 30, 37}},
      {"less than the minimums: the view scrolls", 100, {30, 30, 30, 30, 30, 30}},
  };
  for (const auto& c : cases) {
    const std::vector<int> got = FittedColumnWidths(widths, c.Room, 30);
    EXPECT_EQ(got, c.Expected) << c.Name;
  }
}

// The first window of a new user on the screen this process has: the plain offscreen
// screen, or the one a run of the table below gives it (TVX_TEST_SCREEN says which).
TEST(MainFormFirstStart, EveryColumnEndsInsideTheView) {
  TFormRig rig;
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QByteArray told = qgetenv("TVX_TEST_SCREEN");
  if (!told.isEmpty()) {
    const QSize size = screen->availableGeometry().size();
    ASSERT_EQ(QByteArray::number(size.width()) + "x" + QByteArray::number(size.height()), told);
  }
  rig.Create();
  rig.Form->FormShow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.Form.get()));
  QCoreApplication::processEvents();

  EXPECT_TRUE(screen->availableGeometry().contains(rig.Form->geometry()))
      << rig.Form->geometry().width() << "x" << rig.Form->geometry().height();
  const QTableView* view = rig.Form->ListView();
  const QHeaderView* header = view->horizontalHeader();
  for (int c = 0; c < header->count(); ++c) {
    EXPECT_GE(header->sectionSize(c), 30) << c;
    EXPECT_LE(header->sectionViewportPosition(c) + header->sectionSize(c),
              view->viewport()->width())
        << "column " << c;
  }
  const auto* bar = rig.Form->findChild<QToolBar*>("ToolBar");
  ASSERT_NE(bar, nullptr);
  EXPECT_LE(bar->sizeHint().width(), bar->width());  // the speed graph at its end is whole
}

// Both screens in one run of this program would need a platform that changes its screens:
// each is a run of the test above on an offscreen screen of that size.
TEST(MainFormFirstStart, OnCommonScreenSizes) {
  TTempFolder folder;
  for (const auto& [width, height] : {std::pair{1280, 800}, std::pair{1920, 1080}}) {
    const QString size = QString("%1x%2").arg(width).arg(height);
    SCOPED_TRACE(size.toStdString());
    const fs::path config = folder.Path() / (size.toStdString() + ".json");
    std::ofstream(config) << "{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, "
                          << "\"width\": " << width << ", \"height\": " << height
                          << ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM",
               "offscreen:configfile=" + QString::fromStdString(config.string()));
    env.insert("TVX_TEST_SCREEN", size);
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QString::fromStdString(fs::read_symlink("/proc/self/exe").string()),
              {"--gtest_filter=MainFormFirstStart.EveryColumnEndsInsideTheView"});
    ASSERT_TRUE(run.waitForFinished(120000));
    const QString output = QString::fromUtf8(run.readAll());
    EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
  }
}

// A new user's first start from a build tree (as the tests run) neither makes a login item
// nor asks for one; the store says "off".
TEST(MainFormFirstStart, AProgramThatIsNotInstalledMakesNoLoginItem) {
  TFormRig rig;
  TEnvironmentOverride config("XDG_CONFIG_HOME", (rig.Folder.Path() / "config").string());
  rig.ForgetSettings();
  ASSERT_TRUE(rig.Create());
  rig.Form->FormShow();
  EXPECT_EQ(rig.Form->findChild<QMessageBox*>("AutoStartOffer"), nullptr);
  EXPECT_EQ(rig.Registry().ReadValue("LaunchOnStartup"), "0");
  EXPECT_FALSE(fs::exists(rig.Folder.Path() / "config" / "autostart" / "tarvex.desktop"));
}

// An installed program's first start offers start with the session in a notice that leaves
// the window usable; only "Start with my session" makes the login item, and no later start
// asks again.
TEST(MainFormFirstStart, AnInstalledProgramOffersStartWithTheSessionOnce) {
  for (const bool yes : {true, false}) {
    SCOPED_TRACE(yes ? "yes" : "no");
    TFormRig rig(TFormRig::InstalledProgram);
    TEnvironmentOverride config("XDG_CONFIG_HOME", (rig.Folder.Path() / "config").string());
    const fs::path entry = rig.Folder.Path() / "config" / "autostart" / "tarvex.desktop";
    rig.ForgetSettings();
    ASSERT_TRUE(rig.Create());
    EXPECT_FALSE(fs::exists(entry));  // nothing before the answer
    rig.Form->FormShow();
    auto* offer = rig.Form->findChild<QMessageBox*>("AutoStartOffer");
    ASSERT_NE(offer, nullptr);
    EXPECT_TRUE(offer->isVisible());
    EXPECT_FALSE(offer->isModal());
    auto* button = offer->findChild<QPushButton*>(yes ? "AutoStartYesButton" : "AutoStartNoButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), yes ? "Start with my session" : "No");
    button->click();
    EXPECT_EQ(fs::exists(entry), yes);
    EXPECT_EQ(rig.Form->Options()->LaunchOnStartup, yes);
    EXPECT_EQ(rig.Registry().ReadValue("LaunchOnStartup"), yes ? "1" : "0");
    rig.Form->FormDestroy();

    SetMainWindow(&rig.Fake.Window);
    rig.Form = std::make_unique<TInstalledForm>();  // the next start
    SetMainWindow(rig.Form.get());
    ASSERT_TRUE(rig.Create());
    rig.Form->FormShow();
    EXPECT_EQ(rig.Form->findChild<QMessageBox*>("AutoStartOffer"), nullptr);
    EXPECT_EQ(rig.Form->Options()->LaunchOnStartup, yes);  // the answer is kept
  }
}

// A placement that the last run stored wins over the first one.
TEST(MainFormFirstStart, AStoredPlacementIsRestored) {
  TFormRig rig;
  TProgramRegistry registry = rig.Registry();
  const std::pair<const char*, const char*> values[] = {{"MainFormTop", "100"},
                                                        {"MainFormLeft", "200"},
                                                        {"MainFormHeight", "500"},
                                                        {"MainFormWidth", "700"}};
  for (const auto& [name, value] : values)
    registry.WriteValue(name, value);
  rig.Create();
  EXPECT_EQ(rig.Form->geometry(), QRect(200, 100, 700, 500));
}

}  // namespace

namespace {

TEST(MainForm, ContentsOpensTheHelpIndexOfTheProgramFolder) {
  TFormRig rig;
  // The program folder as a start prepares it: the shipped help copied in.
  ASSERT_EQ(PrepareProgramFolder(rig.Folder.Path().string(), SourceFile("data")), "");
  rig.Create();
  rig.Form->UpdateActions();
  QAction* contents = rig.Action("ContentsAction");
  ASSERT_NE(contents, nullptr);
  EXPECT_TRUE(contents->isEnabled());
  rig.Fake.OpenedDocuments.clear();
  contents->trigger();
  const std::string index = (rig.Folder.Path() / "help" / "index.html").string();
  EXPECT_EQ(rig.Fake.OpenedDocuments, std::vector<std::string>{index});
  EXPECT_TRUE(fs::is_regular_file(index));
  // The settings' pages open at their own place in the settings page.
  rig.Fake.OpenedDocuments.clear();
  rig.Form->ShowHelpTopic(SettingsHelpTopic(3));
  ASSERT_EQ(rig.Fake.OpenedDocuments.size(), 1u);
  EXPECT_EQ(QUrl(QString::fromStdString(rig.Fake.OpenedDocuments[0])).toLocalFile().toStdString(),
            (rig.Folder.Path() / "help" / "settings.html").string());
  EXPECT_EQ(QUrl(QString::fromStdString(rig.Fake.OpenedDocuments[0])).fragment(), "proxy");
}

TEST(MainForm, TheSiteDialogKeepsSitesInTheProgramsSiteFileAcrossARestart) {
  TFormRig rig;
  rig.Create();
  TSiteManagerDialog* dialog = rig.Form->SitePasswordForm();
  ASSERT_NE(dialog, nullptr);
  const int result =
      RunModal([&] { return dialog->ShowSite(nullptr); },
               [&] {
                 auto* site = Child<QComboBox>(*dialog, "SiteComboBox");
                 // The hosts of the program's own list are offered.
                 ASSERT_EQ(site->count(), 1);
                 EXPECT_EQ(site->itemText(0), "127.0.0.1");
                 QTest::keyClicks(site, "files.example.com");
                 QTest::keyClicks(Child<QLineEdit>(*dialog, "UserEdit"), "anna");
                 QTest::keyClicks(Child<QLineEdit>(*dialog, "PasswordEdit"), "pw");
                 QTest::mouseClick(Child<QPushButton>(*dialog, "OkSpeedButton"), Qt::LeftButton);
               });
  EXPECT_EQ(result, QDialog::Accepted);
  const std::string siteFile = rig.Registry().ReadValue("SLFileName");
  EXPECT_EQ(fs::path(siteFile).parent_path(), rig.Folder.Path());

  // The program ends and starts again on the same folder and settings.
  rig.Form->FormDestroy();
  rig.Form = std::make_unique<TMainForm>();
  SetMainWindow(rig.Form.get());
  ASSERT_TRUE(rig.Create());
  EXPECT_EQ(rig.Registry().ReadValue("SLFileName"), siteFile);
  TSitePasswordList* sites = rig.Form->SiteList();
  ASSERT_EQ(sites->SiteCount(), 1);
  EXPECT_EQ(sites->GetSiteAt(0)->Site, "files.example.com");
  EXPECT_EQ(sites->GetSiteAt(0)->User, "anna");
  EXPECT_EQ(sites->GetSiteAt(0)->Password, "pw");
  EXPECT_EQ(sites->FindSite("http://files.example.com/a.zip"), sites->GetSiteAt(0));

  // The dialog follows the program's language at once, also while it is not shown.
  TSiteManagerDialog* restarted = rig.Form->SitePasswordForm();
  ASSERT_NE(restarted, nullptr);
  ASSERT_TRUE(rig.Form->SwitchLanguage("Russian"));
  EXPECT_EQ(Child<QLabel>(*restarted, "SiteLabel")->text(), QString::fromUtf8("Сайт:"));
  ASSERT_TRUE(rig.Form->SwitchLanguage("English"));
  EXPECT_EQ(Child<QLabel>(*restarted, "SiteLabel")->text(), "Site:");
}

// The status bar's "offline" follows what the platform reports, in the window's language; a
// metered connection that holds the queue leaves a notice.
TEST(MainForm, TheStatusBarSaysOfflineWhileTheNetworkIsGone) {
  using TSignal = TFakePlatform::TSystemSignal;
  TFormRig rig;
  rig.Create();
  QLabel* offline = rig.Form->OfflinePanel();
  ASSERT_NE(offline, nullptr);
  EXPECT_FALSE(offline->isVisibleTo(rig.Form.get()));

  rig.Fake.Signal(TSignal::Offline);
  EXPECT_TRUE(offline->isVisibleTo(rig.Form.get()));
  EXPECT_EQ(offline->text(), "offline");
  ASSERT_TRUE(rig.Form->SwitchLanguage("Russian"));
  EXPECT_EQ(offline->text(), QString::fromUtf8("нет сети"));
  EXPECT_TRUE(offline->isVisibleTo(rig.Form.get()));

  rig.Fake.Signal(TSignal::Online);
  EXPECT_FALSE(offline->isVisibleTo(rig.Form.get()));
}

TEST(MainForm, AMeteredConnectionHoldsTheQueueWithANoticeWhenTheSettingsSaySo) {
  using TSignal = TFakePlatform::TSystemSignal;
  for (const bool setting : {false, true}) {
    SCOPED_TRACE(setting);
    TFormRig rig;
    rig.Create();
    rig.Form->Options()->HoldQueueWhenMetered = setting;
    rig.Form->OptionsApplied();
    rig.Fake.Signal(TSignal::Metered);
    EXPECT_EQ(rig.Form->DownloadList()->MeteredHold, setting);
    const std::vector<std::string> expected =
        setting ? std::vector<std::string>{"Metered connection: Queued downloads wait until the "
                                           "connection is no longer metered"}
                : std::vector<std::string>{};
    EXPECT_EQ(rig.Form->Notifications, expected);
    rig.Fake.Signal(TSignal::Unmetered);
    EXPECT_FALSE(rig.Form->DownloadList()->MeteredHold);
  }
}

}  // namespace
