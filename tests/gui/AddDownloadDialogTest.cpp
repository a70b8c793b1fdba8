/*
 * Drives the add-download dialog through its widgets and its ShowFileInfo and ApplyFileInfo calls,
 * then checks the download list, the recorded messages, the histories and the stored options that
 * result. Each test builds a TAddDownloadDialog over the fixture's Context, so Context.List,
 * Context.Options, Context.TempDir and Context.Sites decide where entries, settings, histories and
 * site folders come from. The dialog's questions are answered from Window.Answers in order, and
 * each message it shows lands in Window.Messages, which table cases clear before they run.
 * Property dialogs for an existing entry are modal, so RunModal opens them in one callback and
 * works the open dialog in the other.
 */
#include "gui/AddDownloadDialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/History.h"
#include "base/Language.h"
#include "base/TextFormat.h"
#include "downloads/DownloadEntry.h"
#include "downloads/DownloadQueue.h"
#include "downloads/ProgramOptions.h"
#include "downloads/SitePasswordList.h"
#include "fakes/FakePlatform.h"
#include "fakes/TestDownloadJob.h"
#include "fakes/TestPaths.h"
#include "gui/AddDownloadDialogRig.h"
#include "gui/GuiRig.h"

namespace fs = std::filesystem;

namespace {

// Names the fixture after the dialog so the tests read AddDownloadDialog.Something. It adds
// nothing to TFileInfoRig.
class AddDownloadDialog : public TFileInfoRig {};

// Each case gets a list of its own, with its own file, and points Context.List at it, so the count
// starts at zero and the entry checked is the one this button added. The comment typed in and the
// referer, handed in as the second address, must both reach the entry.
TEST_F(AddDownloadDialog, TheStartAndLaterButtonsAddTheDownloadRunningOrPaused) {
  const struct {
    const char* Button;
    TDownloadState State;
  } cases[] = {{"StartSpeedButton", dsDownloading}, {"LaterSpeedButton", dsPause}};
  for (const auto& c : cases) {
    auto list = NewList();
    Context.List = list.get();
    TAddDownloadDialog form(nullptr, Context);
    form.ShowFileInfo(true, nullptr, "http://example.com/a.zip", "http://example.com/page.html", "",
                      true, 0, "");
    ASSERT_TRUE(form.isVisible());
    QTest::keyClicks(Child<QLineEdit>(form, "CommentEdit"), "my comment");
    QTest::mouseClick(Child<QPushButton>(form, c.Button), Qt::LeftButton);
    EXPECT_FALSE(form.isVisible()) << c.Button;
    ASSERT_EQ(list->Count(), 1) << c.Button;
    const TDownloadEntry& entry = *list->At(0);
    EXPECT_EQ(entry.URL, "http://example.com/a.zip");
    EXPECT_EQ(entry.State, c.State) << c.Button;
    EXPECT_EQ(entry.Comment, "my comment");
    EXPECT_EQ(entry.Referer, "http://example.com/page.html");
    // The entry's folder carries a trailing separator. Comparing as paths matches it element by
    // element rather than as raw text.
    EXPECT_EQ(fs::path(entry.SaveDir), fs::path(SaveDir() + "/"));
    EXPECT_TRUE(Window.Messages.empty());
  }
}

// The second ApplyFileInfo still returns true, so a duplicate URL is accepted and merged rather
// than refused.
TEST_F(AddDownloadDialog, TheSameURLTwiceMergesIntoOneEntry) {
  for (int i = 0; i < 2; ++i) {
    TAddDownloadDialog form(nullptr, Context);
    form.ShowFileInfo(true, nullptr, "http://example.com/same.zip", "", "", true, 0, "");
    ASSERT_TRUE(form.ApplyFileInfo(false));
  }
  EXPECT_EQ(List->Count(), 1);
}

TEST_F(AddDownloadDialog, ABadURLOrFolderIsRefusedWithItsMessageAndTheDialogStaysOpen) {
  const struct {
    const char* Name;
    std::string URL;
    std::string Folder;
    std::string Caption;
    std::string Text;
  } cases[] = {
      {"invalid URL", "not an address", SaveDir(), Text(lsUserMessages, 14110),
       Text(lsUserMessages, 14111)},
      {"address past 8 KiB", "http://example.com/a.zip?" + std::string(9000, 'q'), SaveDir(),
       Text(lsUserMessages, 14110), FillPlaceholders(Text(lsUserMessages, 14118), "9025", "8192")},
      {"relative folder", "http://example.com/a.zip", "downloads/here",
       Text(lsGeneralMessages, 13053), Text(lsUserMessages, 14112)},
      {"empty folder", "http://example.com/a.zip", "", Text(lsGeneralMessages, 13053),
       Text(lsUserMessages, 14112)},
  };
  for (const auto& c : cases) {
    // Window collects messages across the whole test, so each case starts from an empty record.
    Window.Messages.clear();
    TAddDownloadDialog form(nullptr, Context);
    form.ShowFileInfo(false, nullptr, c.URL, "", "", true, 0, "");
    Child<QComboBox>(form, "SaveToComboBox")->setEditText(QString::fromStdString(c.Folder));
    QTest::mouseClick(Child<QPushButton>(form, "StartSpeedButton"), Qt::LeftButton);
    ASSERT_EQ(Window.Messages.size(), 1u) << c.Name;
    EXPECT_EQ(Window.Messages[0].Icon, miError) << c.Name;
    EXPECT_EQ(Window.Messages[0].Caption, c.Caption) << c.Name;
    EXPECT_EQ(Window.Messages[0].Text, c.Text) << c.Name;
    EXPECT_EQ(Window.Messages[0].Seconds, 30) << c.Name;
    EXPECT_TRUE(form.isVisible()) << c.Name;
    EXPECT_EQ(List->Count(), 0) << c.Name;
  }
}

// Signed download links carry queries of thousands of characters: added whole.
TEST_F(AddDownloadDialog, ASignedAddressOfThousandsOfCharactersIsAdded) {
  // That is 38 characters of prefix plus 2000, 2038 in all, which is well under the 8192 the
  // dialog refuses past.
  const std::string url = "https://example.com/a.zip?X-Signature=" + std::string(2000, 's');
  TAddDownloadDialog form(nullptr, Context);
  form.ShowFileInfo(true, nullptr, url, "", "", true, 0, "");
  ASSERT_TRUE(form.ApplyFileInfo(false));
  ASSERT_EQ(List->Count(), 1);
  EXPECT_EQ(List->At(0)->URL, url);
  EXPECT_TRUE(Window.Messages.empty());
}

// The single queued answer replies to the one question. Both answers still add the download; they
// differ only in whether the folder appears and which folder the entry gets.
TEST_F(AddDownloadDialog, AMissingFolderIsOfferedForCreation) {
  const struct {
    const char* Name;
    int Answer;
    bool Created;
    bool Added;
    bool ToDefault;
  } cases[] = {
      {"yes creates it", mrYes, true, true, false},
      {"no sends the download to the default folder", mrNo, false, true, true},
  };
  for (const auto& c : cases) {
    auto list = NewList();
    Context.List = list.get();
    Window.Messages.clear();
    Window.Answers = {c.Answer};
    // Even "new/" does not exist yet, so Yes has to create both levels for is_directory to hold.
    const std::string missing = Folder / (std::string("new/") + c.Name);
    TAddDownloadDialog form(nullptr, Context);
    form.ShowFileInfo(false, nullptr, "http://example.com/b.zip", "", "", true, 0, "");
    Child<QComboBox>(form, "SaveToComboBox")->setEditText(QString::fromStdString(missing));
    EXPECT_TRUE(form.ApplyFileInfo(true)) << c.Name;
    ASSERT_EQ(Window.Messages.size(), 1u) << c.Name;
    EXPECT_EQ(Window.Messages[0].Text, Text(lsUserMessages, 14113));
    EXPECT_EQ(Window.Messages[0].ButtonTokens, "YES NO");
    EXPECT_EQ(fs::is_directory(missing), c.Created) << c.Name;
    ASSERT_EQ(list->Count(), 1) << c.Name;
    EXPECT_EQ(fs::path(list->At(0)->SaveDir), fs::path((c.ToDefault ? SaveDir() : missing) + "/"))
        << c.Name;
  }
}

// The save folder is left at the default, and the default is itself missing. After No there is
// nowhere left to save, so ApplyFileInfo returns false and nothing is added.
TEST_F(AddDownloadDialog, NoToAMissingFolderWithoutAUsableDefaultKeepsTheDialogOpen) {
  Options.DefaultSaveFolder = Folder / "also-missing";
  Window.Answers = {mrNo};
  TAddDownloadDialog form(nullptr, Context);
  form.ShowFileInfo(false, nullptr, "http://example.com/b.zip", "", "", true, 0, "");
  EXPECT_FALSE(form.ApplyFileInfo(true));
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(List->Count(), 0);
}

TEST_F(AddDownloadDialog, AFolderThatCannotBeCreatedIsReported) {
  // A plain file named "file" makes "file/sub" impossible to create as a directory.
  std::ofstream(Folder / "file") << "x";
  const std::string impossible = Folder / "file/sub";
  Window.Answers = {mrYes};
  TAddDownloadDialog form(nullptr, Context);
  form.ShowFileInfo(false, nullptr, "http://example.com/b.zip", "", "", true, 0, "");
  Child<QComboBox>(form, "SaveToComboBox")->setEditText(QString::fromStdString(impossible));
  EXPECT_FALSE(form.ApplyFileInfo(true));
  // The first message is the creation question answered Yes; the second reports the failure with
  // the path filled in.
  ASSERT_EQ(Window.Messages.size(), 2u);
  EXPECT_EQ(Window.Messages[1].Caption, Text(lsUserMessages, 14114));
  EXPECT_EQ(Window.Messages[1].Text, FillPlaceholders(Text(lsUserMessages, 14115), impossible));
  EXPECT_EQ(List->Count(), 0);
}

TEST_F(AddDownloadDialog, WithoutADefaultFolderTheChosenOneIsOfferedAsTheDefault) {
  const struct {
    int Answer;
    bool Saved;
  } cases[] = {{mrYes, true}, {mrNo, false}};
  for (const auto& c : cases) {
    // The cleared default is saved each round, so the stored value read back below reflects only
    // this case's answer.
    Options.DefaultSaveFolder.clear();
    Options.Save();
    Window.Messages.clear();
    Window.Answers = {c.Answer};
    TAddDownloadDialog form(nullptr, Context);
    form.ShowFileInfo(false, nullptr, "http://example.com/c.zip", "", "", true, 0, "");
    Child<QComboBox>(form, "SaveToComboBox")->setEditText(QString::fromStdString(SaveDir()));
    EXPECT_TRUE(form.ApplyFileInfo(true));
    ASSERT_EQ(Window.Messages.size(), 1u);
    EXPECT_EQ(Window.Messages[0].Text, FillPlaceholders(Text(lsUserMessages, 14116), SaveDir()));
    // A fresh TProgramOptions loaded from the same store shows what was written out, not just what
    // is in memory.
    TProgramOptions stored(nullptr, &Fake.Store);
    stored.Load();
    EXPECT_EQ(stored.DefaultSaveFolder, c.Saved ? SaveDir() : "");
  }
}

TEST_F(AddDownloadDialog, HistoriesKeepWhatWasTypedNewestFirstAndTheEntryGetsTheTrimmedURL) {
  // The first address carries blanks on both sides. The history keeps it exactly as typed, while
  // the list entry gets it trimmed.
  for (const char* url : {"  http://example.com/1.zip ", "http://example.com/2.zip"}) {
    TAddDownloadDialog form(nullptr, Context);
    form.ShowFileInfo(false, nullptr, "", "", "", true, 0, "");
    Child<QComboBox>(form, "URLComboBox")->setEditText(url);
    ASSERT_TRUE(form.ApplyFileInfo(false));
  }
  std::vector<std::string> urls, folders;
  LoadHistory(Context.TempDir, "URLComboBox", urls);
  LoadHistory(Context.TempDir, "SaveToComboBox", folders);
  EXPECT_EQ(urls,
            (std::vector<std::string>{"http://example.com/2.zip", "  http://example.com/1.zip "}));
  // Both adds used the same folder, yet it appears once: a repeated value does not make a second
  // history line.
  EXPECT_EQ(folders, std::vector<std::string>{SaveDir()});
  ASSERT_EQ(List->Count(), 2);
  EXPECT_EQ(List->FindByURL("http://example.com/1.zip") != nullptr, true);

  // The next dialog offers them in its lists.
  TAddDownloadDialog form(nullptr, Context);
  // The given address becomes the current text, while the two earlier ones fill the drop-down,
  // newest first.
  form.ShowFileInfo(false, nullptr, "http://example.com/3.zip", "", "", true, 0, "");
  auto* box = Child<QComboBox>(form, "URLComboBox");
  ASSERT_EQ(box->count(), 2);
  EXPECT_EQ(box->itemText(0), "http://example.com/2.zip");
  EXPECT_EQ(box->currentText(), "http://example.com/3.zip");
}

// Start acts as OK and writes the edits into the entry and its list file. Later acts as Cancel and
// leaves comment, user and login as they were. In both cases the referer is kept and no second
// entry appears.
TEST_F(AddDownloadDialog, EditModeWritesBackOnOkAndDropsChangesOnCancel) {
  const struct {
    const char* Button;
    bool Written;
  } cases[] = {{"StartSpeedButton", true}, {"LaterSpeedButton", false}};
  for (const auto& c : cases) {
    auto list = NewList();
    Context.List = list.get();
    TDownloadEntry* entry = list->Add("http://example.com/e.zip", SaveDir(), "old", "", false, "",
                                      "", "http://ref.example/", true);
    ASSERT_NE(entry, nullptr);
    TAddDownloadDialog form(nullptr, Context);
    QString title, start;
    // ShowFileInfo with an entry runs modally and blocks, so the second callback reads the
    // captions and makes the edits while the dialog is open.
    RunModal(
        [&] {
          form.ShowFileInfo(false, entry, "", "", "", false, 0, "");
          return 0;
        },
        [&] {
          title = form.windowTitle();
          start = Child<QPushButton>(form, "StartSpeedButton")->text();
          auto* comment = Child<QLineEdit>(form, "CommentEdit");
          comment->clear();
          QTest::keyClicks(comment, "new");
          // The advanced button reveals the login controls; the check box and the user field are
          // used only after it is pressed.
          QTest::mouseClick(Child<QPushButton>(form, "AdvSpeedButton"), Qt::LeftButton);
          QTest::mouseClick(Child<QCheckBox>(form, "LoginCheckBox"), Qt::LeftButton, {},
                            QPoint(5, 5));
          QTest::keyClicks(Child<QLineEdit>(form, "UserEdit"), "anna");
          QTest::mouseClick(Child<QPushButton>(form, c.Button), Qt::LeftButton);
        });
    EXPECT_EQ(title, QString::fromStdString(Text(lsOtherForms, 30301)));
    EXPECT_EQ(start, QString::fromStdString(Text(lsGeneralMessages, 13011)));
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(entry->Comment, c.Written ? "new" : "old") << c.Button;
    EXPECT_EQ(entry->User, c.Written ? "anna" : "") << c.Button;
    EXPECT_EQ(entry->UseLogin > 0, c.Written) << c.Button;
    EXPECT_EQ(entry->Referer, "http://ref.example/");
    EXPECT_EQ(list->Count(), 1);
    // Reading the list file proves the change was saved to disk, not only changed in memory.
    const std::string file = ReadFile(list->ListFileName);
    EXPECT_EQ(file.find("<Comment>new</Comment>") != std::string::npos, c.Written) << file;
  }
}

// With bytes already downloaded, the entry's URL box is disabled so the address cannot be edited.
// reject() then closes the modal dialog.
TEST_F(AddDownloadDialog, AnEntryWithDownloadedBytesKeepsItsURL) {
  TDownloadEntry* entry =
      List->Add("http://example.com/f.zip", SaveDir(), "", "", false, "", "", "", true);
  entry->DownloadedSize = 100;
  TAddDownloadDialog form(nullptr, Context);
  bool urlEnabled = true;
  RunModal(
      [&] {
        form.ShowFileInfo(false, entry, "", "", "", false, 0, "");
        return 0;
      },
      [&] {
        urlEnabled = Child<QComboBox>(form, "URLComboBox")->isEnabled();
        form.reject();
      });
  EXPECT_FALSE(urlEnabled);
}

// With the add dialog switched off, a valid address handed in is added at once, downloading, and
// no window opens. An invalid one opens the dialog with one error instead.
TEST_F(AddDownloadDialog, WithTheAddDialogOffAHandedInURLIsAddedWithoutAWindow) {
  Options.IShowAddDialog = false;
  const struct {
    const char* URL;
    bool Added;
  } cases[] = {{"http://example.com/quiet.zip", true}, {"nonsense", false}};
  for (const auto& c : cases) {
    auto list = NewList();
    Context.List = list.get();
    Window.Messages.clear();
    TAddDownloadDialog form(nullptr, Context);
    form.ShowFileInfo(true, nullptr, c.URL, "", "", true, 30, "");
    EXPECT_EQ(list->Count(), c.Added ? 1 : 0) << c.URL;
    // A refused one comes up with its error so that it can be corrected.
    EXPECT_EQ(form.isVisible(), !c.Added) << c.URL;
    EXPECT_EQ(Window.Messages.size(), c.Added ? 0u : 1u) << c.URL;
    if (c.Added) {
      EXPECT_EQ(list->At(0)->State, dsDownloading);
    }
  }
}

// The site list maps the host to a folder of its own. The dialog fills SaveTo from it whenever the
// typed address names that host.
TEST_F(AddDownloadDialog, TheSiteManagersFolderFollowsTheURL) {
  TSitePasswordList sites(Folder / "12345.SPL");
  const std::string siteFolder = Folder / "site";
  fs::create_directories(siteFolder);
  ASSERT_TRUE(sites.AddSite("files.example.org", "", 1, siteFolder, ""));
  Context.Sites = &sites;
  TAddDownloadDialog form(nullptr, Context);
  form.ShowFileInfo(false, nullptr, "http://files.example.org/x.zip", "", "", true, 0, "");
  auto* saveTo = Child<QComboBox>(form, "SaveToComboBox");
  EXPECT_EQ(saveTo->currentText().toStdString(), siteFolder);

  // Typing another address leaves the folder; typing the site's takes it again.
  saveTo->setEditText(QString::fromStdString(SaveDir()));
  auto* url = Child<QComboBox>(form, "URLComboBox");
  url->lineEdit()->clear();
  QTest::keyClicks(url->lineEdit(), "http://other.example/y.zip");
  EXPECT_EQ(saveTo->currentText().toStdString(), SaveDir());
  url->lineEdit()->clear();
  // The scheme differs from the first address, yet the folder comes back, so the match follows the
  // host and not the scheme.
  QTest::keyClicks(url->lineEdit(), "ftp://files.example.org/z");
  EXPECT_EQ(saveTo->currentText().toStdString(), siteFolder);
  // The site list is local to this test, so the context drops its pointer before the list goes out
  // of scope.
  Context.Sites = nullptr;
}

TEST_F(AddDownloadDialog, EnterInAnyFieldActsAsTheStartButton) {
  TAddDownloadDialog form(nullptr, Context);
  form.ShowFileInfo(false, nullptr, "http://example.com/enter.zip", "", "", true, 0, "");
  // Return pressed in a plain field adds the download in the downloading state, just as the Start
  // button does.
  QTest::keyClick(Child<QLineEdit>(form, "CommentEdit"), Qt::Key_Return);
  ASSERT_EQ(List->Count(), 1);
  EXPECT_EQ(List->At(0)->State, dsDownloading);
}

TEST_F(AddDownloadDialog, EveryControlHasAnAccessibleNameAndTheCaptionsComeFromTheLanguage) {
  TAddDownloadDialog form(nullptr, Context);
  form.ShowFileInfo(false, nullptr, "", "", "", true, 0, "");
  EXPECT_EQ(form.windowTitle(), QString::fromStdString(Text(lsOtherForms, 30300)));
  EXPECT_EQ(Child<QPushButton>(form, "LaterSpeedButton")->text(),
            QString::fromStdString(Text(lsOtherForms, 30321)));
  EXPECT_EQ(Child<QPushButton>(form, "AdvSpeedButton")->text(),
            QString::fromStdString(Text(lsGeneralMessages, 13086)) + " >>");
  // Widgets that take no focus, or that have no object name, are skipped. Every other one needs an
  // accessible name, or, for a button, visible text that can serve as one.
  for (QWidget* widget : form.findChildren<QWidget*>()) {
    if (!widget->focusPolicy() || widget->objectName().isEmpty()) continue;
    // Qt's own parts of a control (a spin box's edit) are named through the control.
    if (widget->objectName().startsWith("qt_")) {
      EXPECT_FALSE(widget->parentWidget()->accessibleName().isEmpty())
          << widget->parentWidget()->objectName().toStdString();
      continue;
    }
    const QString name = widget->accessibleName();
    const auto* button = qobject_cast<QAbstractButton*>(widget);
    EXPECT_FALSE(name.isEmpty() && (button == nullptr || button->text().isEmpty()))
        << widget->objectName().toStdString();
  }
}

}  // namespace

namespace {

// Only an empty add dialog looks at the clipboard. A valid address there is shown verbatim,
// leading blank included; plain words are ignored; and an address handed in wins over the
// clipboard.
TEST_F(AddDownloadDialog, AnEmptyAddDialogTakesAValidURLFromTheClipboardAsItIs) {
  const struct {
    QString Clipboard;
    std::string GivenURL;
    QString Shown;
  } cases[] = {
      {" http://example.com/clip.zip", "", " http://example.com/clip.zip"},
      {"just some words", "", ""},
      {"http://example.com/clip.zip", "http://example.com/given.zip",
       "http://example.com/given.zip"},
  };
  for (const auto& c : cases) {
    QGuiApplication::clipboard()->setText(c.Clipboard);
    TAddDownloadDialog form(nullptr, Context);
    form.ShowFileInfo(false, nullptr, c.GivenURL, "", "", true, 0, "");
    EXPECT_EQ(Child<QComboBox>(form, "URLComboBox")->currentText(), c.Shown)
        << c.Clipboard.toStdString();
  }
  // Clearing the clipboard keeps later dialogs that open with no URL from picking this address up.
  QGuiApplication::clipboard()->clear();
}

TEST_F(AddDownloadDialog, ApplyLanguageReplacesTheCaptionsOfAnOpenDialog) {
  TAddDownloadDialog form(nullptr, Context);
  form.ShowFileInfo(false, nullptr, "", "", "", true, 0, "");
  TLanguage russian;
  // The Russian language file is loaded from the source tree.
  ASSERT_TRUE(russian.LoadLanguage((SourceDir() / "data/Languages/Russian.lng").string()));
  SetCurrentLanguage(&russian);
  form.ApplyLanguage();
  const struct {
    const char* Button;
    int Section;
    int Number;
  } captions[] = {{"StartSpeedButton", lsOtherForms, 30320},
                  {"LaterSpeedButton", lsOtherForms, 30321},
                  {"ChangeDirSpeedButton", lsGeneralMessages, 13081}};
  for (const auto& c : captions) {
    const QString expected = QString::fromStdString(russian.GetText(c.Section, c.Number));
    // A non-empty expectation shows the file really holds the text, so the equality below cannot
    // pass merely because both sides are empty.
    EXPECT_FALSE(expected.isEmpty()) << c.Number;
    EXPECT_EQ(Child<QPushButton>(form, c.Button)->text(), expected) << c.Button;
  }
  EXPECT_EQ(form.windowTitle(), QString::fromStdString(russian.GetText(lsOtherForms, 30300)));
  // The current language is process-wide and russian is local, so English is put back before this
  // test ends.
  SetCurrentLanguage(&Language);
}

}  // namespace

namespace {

// The entry is removed from the list while its property dialog is open, and Start is pressed
// afterwards. The late comment must not reach any entry, and the remaining entry keeps an empty
// comment.
TEST_F(AddDownloadDialog, AnEntryDeletedWhileItsPropertiesAreOpenIsNotWritten) {
  TDownloadEntry* entry =
      List->Add("http://example.com/gone.zip", SaveDir(), "", "", false, "", "", "", true);
  List->Add("http://example.com/stays.zip", SaveDir(), "", "", false, "", "", "", true);
  TAddDownloadDialog form(nullptr, Context);
  RunModal(
      [&] {
        form.ShowFileInfo(false, entry, "", "", "", false, 0, "");
        return 0;
      },
      [&] {
        List->DeleteAt(List->IndexOf(entry));  // the main loop removed it meanwhile
        QTest::keyClicks(Child<QLineEdit>(form, "CommentEdit"), "late");
        QTest::mouseClick(Child<QPushButton>(form, "StartSpeedButton"), Qt::LeftButton);
      });
  EXPECT_FALSE(form.isVisible());
  ASSERT_EQ(List->Count(), 1);
  EXPECT_EQ(List->At(0)->Comment, "");
}

// The browser add-on hands over the server's name; the user sees it cleaned, and what the
// user then types is kept.
TEST_F(AddDownloadDialog, ANameFromTheAddOnIsCleanedBeforeTheUserSeesIt) {
  // A name made only of a leading-dot part gets a "_" in front. The escape byte and the slash
  // become "_". The lone high byte is shown as its two-byte UTF-8 form.
  const std::pair<std::string, std::string> cases[] = {
      {".bashrc", "_.bashrc"},
      {"a\x1b[2J/b.zip", "a_[2J_b.zip"},
      {"caf\xe9.zip", "caf\xc3\xa9.zip"},
  };
  for (const auto& [handed, shown] : cases) {
    TAddDownloadDialog form(nullptr, Context);
    form.ShowFileInfo(false, nullptr, "http://example.com/get?id=1", "", handed, true, 0, "");
    EXPECT_EQ(Child<QLineEdit>(form, "NameEdit")->text().toStdString(), shown);
  }
}

}  // namespace
