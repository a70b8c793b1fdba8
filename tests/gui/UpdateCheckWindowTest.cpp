// The new-version check of the desktop program against a real nginx on 127.0.0.1: the
// version file fetched by the program's own download machinery, the verdicts, the offer in
// the add-download dialog, the automatic check once per run, and the about box and web
// search reached from the main window. Sockets and timers are real; the settings store, the
// desktop and the message boxes are the test's.

#include "gui/UpdateCheckWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/VersionFile.h"
#include "base/ProgramRegistry.h"
#include "base/ProgramVersion.h"
#include "downloads/DownloadEntry.h"
#include "downloads/DownloadQueue.h"
#include "fakes/MemoryRegistryStore.h"
#include "fakes/RealServers.h"
#include "gui/AboutDialog.h"
#include "gui/AddDownloadDialog.h"
#include "gui/GuiRig.h"
#include "gui/MainForm.h"
#include "gui/MainWindowRig.h"
#include "gui/MessageDialog.h"
#include "gui/RecordingDesktopPlatform.h"
#include "gui/SearchDialog.h"
#include "qtplatform/QtPlatform.h"

namespace fs = std::filesystem;

namespace {

// Generous: the machine may be busy with other builds and the sanitizers.
constexpr int kPatienceMs = 60000;

struct TMessage {
  TMessageIcon Icon;
  std::string Caption;
  std::string Buttons;
  int Seconds;
  std::string Text;
};

// Records every message box and answers it at once.
class TRecordingForm : public TMainForm {
 public:
  int ShowMessageBox(TMessageIcon icon, const std::string& caption,
                     const std::string& defaultTokens, const std::string& buttonTokens, int seconds,
                     const std::string& text) override {
    Messages.push_back({icon, caption, buttonTokens, seconds, text});
    return buttonTokens == "OK" ? mrOk : Answer;
  }
  std::vector<TMessage> Messages;
  int Answer = mrYes;
};

std::string Join(const TVersionNumbers& v) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
         std::to_string(v[3]);
}

TVersionNumbers Own() {
  return ParseVersion(kProgramVersion).value();
}

// One step above the program's version in its third number, the fourth being 0: newer only
// when the third number is compared.
std::string NewerVersion() {
  TVersionNumbers v = Own();
  ++v[2];
  v[3] = 0;
  return Join(v);
}

// One step below in the last number that is not 0.
std::string OlderVersion() {
  TVersionNumbers v = Own();
  for (int i = 3; i >= 0; --i) {
    if (v[i] > 0) {
      --v[i];
      break;
    }
  }
  return Join(v);
}

class UpdateCheckWindow : public ::testing::Test {
 protected:
  UpdateCheckWindow() : www(folder.Path() / "www"), home(folder.Path() / "home") {
    MainWindowTestApplication();
    SetPlatform(&platform);
    fs::create_directories(www / "tvx");
    fs::create_directories(www / "slow");
    fs::create_directories(home / "Languages");
    fs::create_directories(folder.Path() / "saved");
    fs::copy_file(SourceFile("data/Languages/English.lng"), home / "Languages" / "English.lng");
    web = std::make_unique<TNginxServer>(folder.Path() / "nginx", www,
                                         "location /slow/ { limit_rate 1k; }");
    // The settings of a second run: the first run's defaults are not in play.
    TProgramOptions options(nullptr, &platform.Store);
    options.SetDefaults();
    options.LaunchOnStartup = false;
    options.URLClipboardMonitoring = false;
    options.IShowAddDialog = true;
    options.IShowProgressWindowOnBegin = false;
    options.ShowDownloadCompleteDialog = false;
    options.AttemptPause = 1;
    options.MaxNumberRestartAttempt = 2;
    options.DefaultSaveFolder = (folder.Path() / "saved").string() + "/";
    options.UseAutoFU = false;
    options.VersionFileURL = web->Url("/tvx/tvxver.txt");
    options.Save();
  }
  ~UpdateCheckWindow() override {
    form.reset();
    SetMainWindow(nullptr);
    SetPlatform(nullptr);
  }

  TProgramRegistry Registry() { return TProgramRegistry("Tarvex", &platform.Store); }
  void Set(const char* name, const std::string& value) { Registry().WriteValue(name, value); }
  std::int64_t Today() { return static_cast<std::int64_t>(std::floor(platform.Now())); }

  void Create() {
    form = std::make_unique<TRecordingForm>();
    SetMainWindow(form.get());
    ASSERT_TRUE(form->FormCreate(home.string() + "/", {}));
  }
  QAction* Action(const char* name) { return form->findChild<QAction*>(name); }
  void PublishVersionFile(const std::string& text) {
    ASSERT_TRUE(WriteWholeFile(www / "tvx" / "tvxver.txt", text));
  }
  std::string VersionFile() const { return (home / "temp" / "version.txt").string(); }
  int VersionFileRequests() const {
    const std::string log = web->AccessLog();
    int count = 0;
    for (std::size_t at = log.find("GET /tvx/tvxver.txt"); at != std::string::npos;
         at = log.find("GET /tvx/tvxver.txt", at + 1))
      ++count;
    return count;
  }
  // The add-download dialogs of the pool that are on screen.
  std::vector<TAddDownloadDialog*> OfferDialogs() {
    std::vector<TAddDownloadDialog*> shown;
    // The shared dialog is not opened in these tests: the visible ones are the pool's.
    for (TAddDownloadDialog* dialog : form->findChildren<TAddDownloadDialog*>())
      if (dialog->isVisible()) shown.push_back(dialog);
    return shown;
  }
  // The check has ended: its download failed, or it is over and the file it brought (first
  // partial, then renamed) has been read and deleted.
  bool CheckOver() {
    TDownloadEntry* entry = form->FastUpdateForm()->CheckEntry();
    if (entry == nullptr || form->FastUpdateForm()->isVisible()) return false;
    if (entry->State == dsError) return true;
    return entry->State == dsDownloaded && !fs::exists(VersionFile()) &&
           !fs::exists(VersionFile() + kPartialSuffix);
  }

  TTempFolder folder;
  fs::path www;
  fs::path home;
  TRecordingDesktopPlatform platform;
  std::unique_ptr<TNginxServer> web;
  std::unique_ptr<TRecordingForm> form;
};

TEST_F(UpdateCheckWindow, TheVersionFileDecidesWhatTheUserIsToldAndOffered) {
  ASSERT_TRUE(web->Started()) << web->Error();
  const std::string installer = web->Url("/tvx/tarvex-setup.bin");
  const std::string separator(kVersionFileSeparator);
  const std::string newer = NewerVersion();
  struct TCase {
    const char* Name;
    bool Published;
    std::string Text;
    // What the user is told: the icon, caption and text of the one message; none when the
    // caption is empty.
    TMessageIcon Icon;
    std::string Caption;
    std::string Text2;
    bool Offered;
    bool DateWritten;
  };
  const TCase cases[] = {
      {"newer", true,
       newer + "\r\n" + installer + "\r\nFaster downloads.\r\n" + separator + "\r\nnot shown\r\n",
       miQuestion, "Information",
       "A new version is available: Tarvex " + newer + ". Faster downloads. Download it now?", true,
       true},
      {"equal", true, std::string(kProgramVersion) + "\r\n" + installer + "\r\nSame.\r\n",
       miInformation, "Information", "You already have the latest version of the program.", false,
       true},
      {"older", true, OlderVersion() + "\r\n" + installer + "\r\nOld.\r\n", miInformation,
       "Information", "You already have the latest version of the program.", false, true},
      {"newer without a description", true, newer + "\r\n" + installer + "\r\n", miError, "", "",
       false, true},
      {"newer with a garbled address", true, newer + "\r\nhttp://127.0.0.1/a<b>\r\nNew.\r\n",
       miError, "Update check",
       "The check for a new version failed: the version information could not be read.", false,
       true},
      {"damaged", true, "<html><body>It works!</body></html>\r\n", miError, "Update check",
       "The check for a new version failed: the version information could not be read.", false,
       false},
      {"too large", true, newer + "\r\n" + installer + "\r\n" + std::string(100000, 'x'), miError,
       "Update check",
       "The check for a new version failed: the version information could not be read.", false,
       false},
      {"missing", false, "", miError, "File not available", "", false, false},
  };
  Create();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::error_code error;
    fs::remove(www / "tvx" / "tvxver.txt", error);
    if (c.Published) PublishVersionFile(c.Text);
    Set("LastFUDate", "");
    form->Messages.clear();
    for (TAddDownloadDialog* dialog : OfferDialogs())
      dialog->close();

    Action("FastUpdateAction")->trigger();
    EXPECT_TRUE(form->FastUpdateForm()->isVisible());
    const std::size_t told = c.Caption.empty() ? 0 : 1;
    ASSERT_TRUE(ProcessEventsUntil([&] { return CheckOver() && form->Messages.size() >= told; },
                                   kPatienceMs));

    ASSERT_EQ(form->Messages.size(), told);
    if (told == 1) {
      const TMessage& m = form->Messages[0];
      EXPECT_EQ(m.Icon, c.Icon);
      EXPECT_EQ(m.Caption, c.Caption);
      EXPECT_EQ(m.Seconds, 30);
      // The missing file is reported by the download itself, with its address.
      if (c.Published)
        EXPECT_EQ(m.Text, c.Text2);
      else
        EXPECT_NE(m.Text.find(web->Url("/tvx/tvxver.txt")), std::string::npos) << m.Text;
    }
    const std::vector<TAddDownloadDialog*> offers = OfferDialogs();
    ASSERT_EQ(offers.size(), c.Offered ? 1u : 0u);
    if (c.Offered) {
      EXPECT_EQ(offers[0]->findChild<QComboBox*>("URLComboBox")->currentText().toStdString(),
                installer);
      EXPECT_EQ(offers[0]->findChild<QLineEdit*>("CommentEdit")->text().toStdString(),
                "Tarvex " + newer);
      EXPECT_TRUE(form->IsOfferedUpdate(installer));
    }
    EXPECT_EQ(Registry().ReadValue("LastFUDate"), c.DateWritten ? std::to_string(Today()) : "");
    EXPECT_FALSE(fs::exists(VersionFile()));
  }
}

TEST_F(UpdateCheckWindow, ANoToTheOfferOpensNothing) {
  ASSERT_TRUE(web->Started()) << web->Error();
  PublishVersionFile(NewerVersion() + "\r\n" + web->Url("/tvx/setup.bin") + "\r\nNew.\r\n");
  Create();
  form->Answer = mrNo;
  Action("FastUpdateAction")->trigger();
  ASSERT_TRUE(
      ProcessEventsUntil([&] { return CheckOver() && form->Messages.size() == 1; }, kPatienceMs));
  EXPECT_EQ(form->Messages[0].Icon, miQuestion);
  EXPECT_TRUE(OfferDialogs().empty());
}

// A setting that names no download address would leave a download retrying nothing.
TEST_F(UpdateCheckWindow, AVersionFileAddressThatIsNoDownloadIsReportedAtOnce) {
  Set("VersionFileURL", "tvxver.txt");
  Create();
  Action("FastUpdateAction")->trigger();
  EXPECT_FALSE(form->FastUpdateForm()->isVisible());
  EXPECT_EQ(form->FastUpdateForm()->CheckEntry(), nullptr);
  ASSERT_EQ(form->Messages.size(), 1u);
  EXPECT_EQ(form->Messages[0].Icon, miError);
  EXPECT_EQ(form->Messages[0].Caption, "Update check");
  EXPECT_EQ(Registry().ReadValue("LastFUDate"), "");
}

TEST_F(UpdateCheckWindow, CancelStopsTheDownloadAndLeavesTheDateAlone) {
  ASSERT_TRUE(web->Started()) << web->Error();
  // A file that takes minutes at the slow location's rate.
  ASSERT_TRUE(
      WriteWholeFile(www / "slow" / "tvxver.txt",
                     NewerVersion() + "\r\nhttp://127.0.0.1/s.bin\r\n" + std::string(60000, 'x')));
  Set("VersionFileURL", web->Url("/slow/tvxver.txt"));
  Create();
  Action("FastUpdateAction")->trigger();
  ASSERT_TRUE(ProcessEventsUntil(
      [&] {
        TDownloadEntry* entry = form->FastUpdateForm()->CheckEntry();
        return entry != nullptr && entry->DownloadedSize > 0;
      },
      kPatienceMs));

  QTest::mouseClick(form->FastUpdateForm()->findChild<QPushButton*>("CancelSpeedButton"),
                    Qt::LeftButton);
  EXPECT_FALSE(form->FastUpdateForm()->isVisible());
  EXPECT_EQ(form->FastUpdateForm()->CheckEntry(), nullptr);
  QCoreApplication::processEvents();
  EXPECT_TRUE(form->Messages.empty());
  EXPECT_EQ(Registry().ReadValue("LastFUDate"), "");
  EXPECT_FALSE(fs::exists(VersionFile()));
}

TEST_F(UpdateCheckWindow, TheAutomaticCheckRunsOncePerRunAndOnlyWhenDue) {
  ASSERT_TRUE(web->Started()) << web->Error();
  PublishVersionFile(std::string(kProgramVersion) + "\r\nhttp://127.0.0.1/s.bin\r\nSame.\r\n");
  // Larger than one read, so that each download is seen receiving before it is complete.
  for (const char* name : {"a.bin", "b.bin", "c.bin"})
    ASSERT_TRUE(WriteWholeFile(www / name, RandomBytes(1 << 20, 3)));
  Set("UseAutoFU", "1");
  Set("FUInterval", "5");

  const struct {
    std::int64_t DaysAgo;
    bool Due;
  } cases[] = {{4, false}, {5, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.DaysAgo);
    Set("LastFUDate", std::to_string(Today() - c.DaysAgo));
    // Each run starts with an empty list.
    fs::remove_all(home / "lists");
    const int requestsBefore = VersionFileRequests();
    Create();
    EXPECT_EQ(form->UpdateCheckDue(), c.Due);
    // Nothing is fetched before a download receives data.
    EXPECT_EQ(form->FastUpdateForm()->CheckEntry(), nullptr);

    const std::string saved = (folder.Path() / "saved" / std::to_string(c.DaysAgo)).string() + "/";
    fs::create_directories(saved);
    TDownloadQueue& list = *form->DownloadList();
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
      ASSERT_NE(
          list.Add(web->Url(std::string("/") + name), saved, "", "", false, "", "", "", false),
          nullptr);
    ASSERT_TRUE(ProcessEventsUntil(
        [&] {
          if (list.CountDownloaded() != 3) return false;
          return !c.Due || CheckOver();
        },
        kPatienceMs))
        << list.CountDownloaded() << " check entry "
        << (form->FastUpdateForm()->CheckEntry() ? int(form->FastUpdateForm()->CheckEntry()->State)
                                                 : -1)
        << " visible " << form->FastUpdateForm()->isVisible() << " file "
        << fs::exists(VersionFile()) << " partial " << fs::exists(VersionFile() + kPartialSuffix)
        << " messages " << form->Messages.size();
    EXPECT_FALSE(form->UpdateCheckDue());
    EXPECT_EQ(VersionFileRequests() - requestsBefore, c.Due ? 1 : 0);
    // The check run by itself tells its result as the one asked for by hand does.
    EXPECT_EQ(form->Messages.size(), c.Due ? 1u : 0u);
    EXPECT_EQ(Registry().ReadValue("LastFUDate"),
              std::to_string(c.Due ? Today() : Today() - c.DaysAgo));

    // A later download in the same run does not check again.
    ASSERT_TRUE(WriteWholeFile(www / "d.bin", RandomBytes(1 << 20, 4)));
    ASSERT_NE(list.Add(web->Url("/d.bin"), saved, "", "", false, "", "", "", false), nullptr);
    ASSERT_TRUE(ProcessEventsUntil([&] { return list.CountDownloaded() == 4; }, kPatienceMs));
    EXPECT_EQ(VersionFileRequests() - requestsBefore, c.Due ? 1 : 0);
    form->FormDestroy();
    form.reset();
    SetMainWindow(nullptr);
    fs::remove(www / "d.bin");
  }
}

TEST_F(UpdateCheckWindow, HomePageSearchAndAboutAreReachedFromTheMainWindow) {
  Set("HomePage", "http://127.0.0.1:9/home/");
  Set("SearchServer", "http://127.0.0.1:9");
  Create();
  form->UpdateActions();
  for (const char* name :
       {"FastUpdateAction", "SearchFilesAction", "SearchProgramsAction", "SearchGamesAction",
        "SearchMusicAction", "HomePageAction", "AboutAction"})
    EXPECT_TRUE(Action(name)->isEnabled()) << name;

  Action("HomePageAction")->trigger();
  EXPECT_EQ(platform.OpenedDocuments, std::vector<std::string>{"http://127.0.0.1:9/home/"});

  // The about box: the version the build defines, and links that reach the desktop.
  RunModal(
      [&] {
        Action("AboutAction")->trigger();
        return 0;
      },
      [&] {
        TAboutDialog* about = form->AboutForm();
        ASSERT_NE(about, nullptr);
        EXPECT_TRUE(about->isVisible());
        EXPECT_EQ(about->windowTitle(), "About...");
        EXPECT_EQ(about->findChild<QLabel*>("VerLabel")->text(),
                  QString("ver. ") + kProgramVersion);
        EXPECT_EQ(about->findChild<QLabel*>("TitleLabel")->text(), "Tarvex");
        form->UpdateActions();
        EXPECT_FALSE(Action("AboutAction")->isEnabled());
        EXPECT_FALSE(Action("AddDownloadAction")->isEnabled());
        emit about->findChild<QLabel*>("HomePageLabel")->linkActivated("homepage");
        emit about->findChild<QLabel*>("EmailLabel")->linkActivated("email");
        QTest::mouseClick(about->findChild<QPushButton*>("StartSpeedButton"), Qt::LeftButton);
      });
  EXPECT_FALSE(form->AboutForm()->isVisible());
  EXPECT_TRUE(Action("AboutAction")->isEnabled());
  EXPECT_EQ(platform.OpenedDocuments,
            (std::vector<std::string>{"http://127.0.0.1:9/home/", "http://127.0.0.1:9/home/",
                                      std::string("mailto:") + kContactEmail}));

  // Each search action opens the dialog on its tab; the search reaches the desktop.
  const char* actions[] = {"SearchFilesAction", "SearchProgramsAction", "SearchGamesAction",
                           "SearchMusicAction"};
  for (int tab = 0; tab < 4; ++tab) {
    RunModal(
        [&] {
          Action(actions[tab])->trigger();
          return 0;
        },
        [&] {
          TSearchDialog* search = form->SearchForm();
          ASSERT_NE(search, nullptr);
          EXPECT_EQ(search->findChild<QTabWidget*>("SearchPageControl")->currentIndex(), tab);
          QTest::keyClick(search, Qt::Key_Escape);
        });
  }
  RunModal(
      [&] {
        Action("SearchFilesAction")->trigger();
        return 0;
      },
      [&] {
        QComboBox* box = form->SearchForm()->findChild<QComboBox*>("FilesComboBox");
        QTest::keyClicks(box->lineEdit(), "x y");
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
      });
  EXPECT_EQ(platform.OpenedDocuments.back(),
            "http://127.0.0.1:9/tvx/search/search.phtml?ss=x%20y&pid=3&fid=0&lng=English&sid=0");
}

}  // namespace
