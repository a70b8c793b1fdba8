// The login, name-collision and completion dialogs of a list entry, on the real main window
// with the fake platform: the collision dialog's countdown and the main timer run on the
// virtual clock, and the desktop only records what it is asked to open.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <utility>

#include "EntryWindowsRig.h"
#include "downloads/SitePasswordList.h"
#include "engine/URL.h"
#include "gui/DownloadCompleteDialog.h"
#include "gui/FileExistsDialog.h"
#include "gui/LoginDialog.h"

namespace fs = std::filesystem;

namespace {

// --- Login ---

class LoginDialog : public ::testing::Test {
 protected:
  LoginDialog() : entry(rig.Add("http://127.0.0.1:8080/private/a.bin")) {}
  TLoginDialog& Show(const std::string& message = "") {
    // Showing again for the same entry reuses one dialog, which is why the tests can keep the
    // returned reference across calls.
    rig.Form->ShowLoginDialog(entry, message);
    TLoginDialog* dialog = rig.Form->LoginDialogOf(entry);
    EXPECT_NE(dialog, nullptr);
    return *dialog;
  }
  void Answer(TLoginDialog& dialog, const char* user, const char* password) {
    Child<QLineEdit>(dialog, "UserEdit")->setText(user);
    Child<QLineEdit>(dialog, "PasswordEdit")->setText(password);
    // Fills both fields and clicks OK, the path by which the login reaches the entry or the site
    // list.
    QTest::mouseClick(Child<QToolButton>(dialog, "OkSpeedButton"), Qt::LeftButton);
  }
  TSitePasswordList& Sites() { return *rig.Form->SiteList(); }

  TEntryWindowsRig rig;
  TDownloadEntry& entry;
};

TEST_F(LoginDialog, MessageAreaIsOneLineBelow36CharactersAndTallFrom36) {
  // 35 characters stay on one line and 36 or more switch to the tall layout. The height is the
  // same for any tall message, 36 or 80 characters, and returns to the one-line height when the
  // message shrinks.
  TLoginDialog& dialog = Show(std::string(35, 'm'));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.TallMessage());
  const int oneLine = dialog.height();
  Show(std::string(36, 'm'));
  EXPECT_TRUE(dialog.TallMessage());
  const int tall = dialog.height();
  EXPECT_GT(tall, oneLine);
  Show(std::string(35, 'm'));
  EXPECT_EQ(dialog.height(), oneLine);
  Show(std::string(80, 'm'));
  EXPECT_EQ(dialog.height(), tall);
  // No message: the standard one.
  Show();
  EXPECT_EQ(Child<QLabel>(dialog, "InfoLabel")->text(), "The server requires authorization.");
  EXPECT_EQ(Child<QLineEdit>(dialog, "ServerEdit")->text(), "127.0.0.1");
  EXPECT_EQ(dialog.windowTitle(), "Authorization Required");
}

// A screen reader reads the server by its label and its text, and can select it for copying,
// but no assistive tool gets a way to change it.
TEST_F(LoginDialog, TheServerIsReadOnlyTextForAssistiveTools) {
  TLoginDialog& dialog = Show();
  QAccessibleInterface* server =
      QAccessible::queryAccessibleInterface(Child<QLineEdit>(dialog, "ServerEdit"));
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->text(QAccessible::Name), "Server");
  EXPECT_EQ(server->text(QAccessible::Value), "127.0.0.1");
  EXPECT_EQ(server->editableTextInterface(), nullptr);
  QAccessibleTextInterface* text = server->textInterface();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->characterCount(), 9);
  EXPECT_EQ(text->text(4, 9), "0.0.1");
  EXPECT_EQ(text->text(4, 10), "");
  // Selecting through the interface must move the real field's selection while leaving its text
  // alone.
  text->setSelection(0, 0, 3);
  int start = -1;
  int end = -1;
  text->selection(0, &start, &end);
  EXPECT_EQ(std::make_pair(start, end), std::make_pair(0, 3));
  EXPECT_EQ(Child<QLineEdit>(dialog, "ServerEdit")->selectedText(), "127");
  // The rectangles of the characters follow one another along the line.
  EXPECT_LT(text->characterRect(0).left(), text->characterRect(1).left());
  EXPECT_TRUE(text->characterRect(9).isEmpty());
  EXPECT_EQ(Child<QLineEdit>(dialog, "ServerEdit")->text(), "127.0.0.1");
}

TEST_F(LoginDialog, AKnownSiteGreysTheWholeServerBoxAndTheLoginGoesToTheEntry) {
  // With the host already in the site list, the whole-server box is disabled and unchecked, so the
  // login is stored on the entry and the site count does not change.
  ASSERT_TRUE(Sites().AddSite("127.0.0.1", "siteuser", 0, "", "sitepass"));
  const int sites = Sites().SiteCount();
  TLoginDialog& dialog = Show();
  auto* box = Child<QCheckBox>(dialog, "AddToSiteListCheckBox");
  EXPECT_FALSE(box->isEnabled());
  EXPECT_FALSE(box->isChecked());
  Answer(dialog, "me", "secret");
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(entry.User, "me");
  EXPECT_EQ(entry.Password, "secret");
  // The entry's parsed URL takes the login too, not only its fields.
  EXPECT_EQ(entry.UseLogin, kEntryUsesLogin);
  EXPECT_TRUE(entry.ParsedURL->UseLogin);
  EXPECT_EQ(entry.ParsedURL->User, "me");
  EXPECT_EQ(Sites().SiteCount(), sites);
  EXPECT_EQ(entry.State, dsWaiting);  // queued again
}

TEST_F(LoginDialog, ForTheWholeServerTheSiteManagerTakesTheLogin) {
  TLoginDialog& dialog = Show();
  auto* box = Child<QCheckBox>(dialog, "AddToSiteListCheckBox");
  // Without a known site the box starts checked, and the login goes to a new site entry instead of
  // the entry, whose own login stays off.
  EXPECT_TRUE(box->isEnabled());
  EXPECT_TRUE(box->isChecked());
  Answer(dialog, "me", "secret");
  TSitePassword* site = Sites().FindSite("127.0.0.1");
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(site->User, "me");
  EXPECT_EQ(entry.User, "");
  EXPECT_EQ(entry.UseLogin, 0);
  EXPECT_EQ(entry.State, dsWaiting);
}

TEST_F(LoginDialog, AnEmptyUserSwitchesTheEntrysLoginOffAndQueuesIt) {
  // Gives the entry an old login first, so the dialog prefills it and the empty answer has
  // something to switch off.
  entry.SetProperties(entry.URL, "", "", "", true, "old", "oldpass");
  ASSERT_TRUE(entry.ParsedURL->UseLogin);
  TLoginDialog& dialog = Show();
  EXPECT_EQ(Child<QLineEdit>(dialog, "UserEdit")->text(), "old");
  Answer(dialog, "", "");
  EXPECT_EQ(Sites().FindSite("127.0.0.1"), nullptr);  // no site without a user
  EXPECT_EQ(entry.UseLogin, 0);
  EXPECT_FALSE(entry.ParsedURL->UseLogin);
  EXPECT_EQ(entry.User, "");
  EXPECT_EQ(entry.State, dsWaiting);
}

TEST_F(LoginDialog, EscapeChangesNothingAndTheDownloadStaysStopped) {
  entry.State = dsError;
  TLoginDialog& dialog = Show();
  Child<QLineEdit>(dialog, "UserEdit")->setText("typed");
  // Escape closes without touching the entry, its error state or the site list.
  QTest::keyClick(Child<QLineEdit>(dialog, "UserEdit"), Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(entry.State, dsError);
  EXPECT_EQ(entry.User, "");
  EXPECT_EQ(Sites().SiteCount(), 0);
  // Enter in a field answers as OK does.
  Show();
  // The box is unchecked so that the answer from Enter lands on the entry, where it can be
  // checked.
  Child<QCheckBox>(dialog, "AddToSiteListCheckBox")->setChecked(false);
  Child<QLineEdit>(dialog, "UserEdit")->setText("enter");
  QTest::keyClick(Child<QLineEdit>(dialog, "PasswordEdit"), Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(entry.User, "enter");
}

// --- Name collision ---

class FileExistsDialog : public ::testing::Test {
 protected:
  FileExistsDialog() : old(rig.Add("http://127.0.0.1/a/file.bin")) {}

  // Adds a second entry of the same name; the question runs once the adding code has
  // returned, and `inside` acts in it.
  TDownloadEntry* AddClash(bool paused, const std::function<void(TFileExistsDialog&)>& inside) {
    TDownloadEntry* added = rig.List().Add("http://127.0.0.1/b/file.bin", rig.SaveDir(), "", "",
                                           false, "", "", "", paused);
    EXPECT_NE(added, nullptr);
    // Returns early if adding or finding the dialog fails, so the caller's ASSERT reports it
    // instead of a crash here.
    if (added == nullptr) return nullptr;
    TFileExistsDialog* dialog = rig.Form->FileExistsDialogOf(*added);
    EXPECT_NE(dialog, nullptr);
    if (dialog == nullptr) return added;
    EXPECT_FALSE(dialog->isVisible());  // never inside the code that found the clash
    // The first callback runs the posted events, which opens the dialog; the second acts while it
    // is shown, and once it returns the dialog must be closed.
    RunModal(
        [&] {
          rig.Fake.ProcessEvents();
          return 0;
        },
        [&] {
          EXPECT_TRUE(dialog->isVisible());
          inside(*dialog);
        });
    EXPECT_FALSE(dialog->isVisible());
    return added;
  }
  static void Click(TFileExistsDialog& dialog, const char* button) {
    QTest::mouseClick(Child<QToolButton>(dialog, button), Qt::LeftButton);
  }

  TEntryWindowsRig rig;
  TDownloadEntry& old;
};

TEST_F(FileExistsDialog, ReplaceDropsTheOldEntryAndQueuesTheNewOneEvenWhenAddedForLater) {
  // Runs once for an entry added to start and once for one added paused; each round ends with an
  // empty list, so the next round adds the old entry again.
  for (const bool paused : {false, true}) {
    SCOPED_TRACE(paused);
    if (rig.List().Count() == 0) rig.Add("http://127.0.0.1/a/file.bin");
    TDownloadEntry* added = AddClash(paused, [&](TFileExistsDialog& dialog) {
      EXPECT_EQ(dialog.windowTitle(), "Warning: file.bin");
      EXPECT_EQ(Child<QLabel>(dialog, "InfoLabel")->text(),
                "A file named file.bin is already in the download list. Do you want to:");
      Click(dialog, "RemoveSpeedButton");
    });
    ASSERT_NE(added, nullptr);
    // Only the new entry remains, at index 0, queued in either round.
    ASSERT_EQ(rig.List().Count(), 1);
    EXPECT_EQ(rig.List().At(0), added);
    EXPECT_EQ(added->URL, "http://127.0.0.1/b/file.bin");
    EXPECT_EQ(added->State, dsWaiting);
    added->Stop();
    rig.List().DeleteAt(0);
  }
}

TEST_F(FileExistsDialog, RenameProposesTheFirstFreeNumberAndTakesTheConfirmedName) {
  const struct {
    bool Paused;
    bool ThirdTaken;
    const char* Proposed;
    TDownloadState After;
  } cases[] = {{false, false, "file1.bin", dsWaiting}, {true, true, "file2.bin", dsPause}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Proposed);
    TDownloadEntry* third = c.ThirdTaken ? &rig.Add("http://127.0.0.1/c/file1.bin") : nullptr;
    TDownloadEntry* added = AddClash(c.Paused, [&](TFileExistsDialog& dialog) {
      Click(dialog, "RenameSpeedButton");
      auto* edit = Child<QLineEdit>(dialog, "FileNameEdit");
      EXPECT_TRUE(edit->isVisible());
      EXPECT_EQ(edit->text(), c.Proposed);
      EXPECT_FALSE(Child<QToolButton>(dialog, "RemoveSpeedButton")->isVisible());
      EXPECT_EQ(Child<QToolButton>(dialog, "RenameSpeedButton")->text(), "OK");
      EXPECT_EQ(dialog.windowTitle(), "Rename file.bin");
      // The countdown stopped with the first click.
      rig.Fake.Advance(70000);
      EXPECT_TRUE(dialog.isVisible());
      Click(dialog, "RenameSpeedButton");
    });
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->SaveAs, c.Proposed);
    EXPECT_EQ(added->GetFileName(), c.Proposed);
    EXPECT_EQ(added->State, c.After);
    EXPECT_EQ(rig.List().IndexOf(&old), 0);
    rig.List().DeleteAt(rig.List().IndexOf(added));
    // Cleans up so the next case starts with only the old entry.
    if (third != nullptr) rig.List().DeleteAt(rig.List().IndexOf(third));
  }
  // Accepting the proposed name never raised an error message.
  EXPECT_TRUE(rig.Messages.empty());
}

TEST_F(FileExistsDialog, ATakenOrEmptyNameIsRefusedAndTheDialogStays) {
  TDownloadEntry* added = AddClash(false, [&](TFileExistsDialog& dialog) {
    Click(dialog, "RenameSpeedButton");
    auto* edit = Child<QLineEdit>(dialog, "FileNameEdit");
    // The taken name, an empty one and one of spaces only are each refused with one message, 3 in
    // all, and the dialog stays open.
    for (const char* refused : {"file.bin", "", "   "}) {
      edit->setText(refused);
      Click(dialog, "RenameSpeedButton");
      EXPECT_TRUE(dialog.isVisible()) << refused;
    }
    edit->setText("other.bin");
    Click(dialog, "RenameSpeedButton");
  });
  ASSERT_NE(added, nullptr);
  ASSERT_EQ(rig.Messages.size(), 3u);
  EXPECT_EQ(rig.Messages[0].Caption, "Error");
  EXPECT_EQ(rig.Messages[0].Text,
            "The name is empty or already used by another download in the list.");
  // A free name becomes the entry's save-as name.
  EXPECT_EQ(added->SaveAs, "other.bin");
}

TEST_F(FileExistsDialog, CancelDropsTheNewEntryOnTheNextTickNotWhileItsCodeRuns) {
  const struct {
    const char* Name;
    std::function<void(TFileExistsDialog&)> Answer;
  } cases[] = {
      {"button", [](TFileExistsDialog& d) { Click(d, "CancelSpeedButton"); }},
      {"escape", [](TFileExistsDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
      {"close box", [](TFileExistsDialog& d) { d.close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TDownloadEntry* added = AddClash(false, c.Answer);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(rig.List().Count(), 2);  // still there when the dialog has closed
    EXPECT_EQ(rig.List().IndexOf(added), 1);
    // One tick of the virtual clock later the new entry is gone and the old one remains.
    rig.Fake.Advance(1000);
    ASSERT_EQ(rig.List().Count(), 1);
    EXPECT_EQ(rig.List().At(0), &old);
  }
}

TEST_F(FileExistsDialog, NobodyAnsweringDropsTheNewEntryAfterTheCountdown) {
  TDownloadEntry* added = AddClash(false, [&](TFileExistsDialog& dialog) {
    auto* cancel = Child<QToolButton>(dialog, "CancelSpeedButton");
    // The button shows no count until the first second passes, then counts down from 60 to 0. The
    // dialog is still open at 0 and closes one second later, and one more tick removes the entry.
    EXPECT_EQ(cancel->text(), "Cancel");
    rig.Fake.Advance(1000);
    EXPECT_EQ(cancel->text(), "Cancel (60)");
    rig.Fake.Advance(60000);
    EXPECT_EQ(cancel->text(), "Cancel (0)");
    EXPECT_TRUE(dialog.isVisible());
    rig.Fake.Advance(1000);
  });
  ASSERT_NE(added, nullptr);
  rig.Fake.Advance(1000);
  ASSERT_EQ(rig.List().Count(), 1);
  EXPECT_EQ(rig.List().At(0), &old);
}

TEST_F(FileExistsDialog, ClosingAfterTheFirstRenameClickKeepsTheNewEntryUnqueued) {
  TDownloadEntry* added = AddClash(false, [&](TFileExistsDialog& dialog) {
    Click(dialog, "RenameSpeedButton");
    dialog.close();
  });
  ASSERT_NE(added, nullptr);
  // Two seconds pass, time enough for a deferred drop to run, yet the new entry is still there,
  // paused, with no name chosen.
  rig.Fake.Advance(2000);
  EXPECT_EQ(rig.List().Count(), 2);
  EXPECT_EQ(added->State, dsPause);
  EXPECT_EQ(added->SaveAs, "");
}

TEST_F(FileExistsDialog, AnEntryDroppedBeforeTheQuestionRunsIsNeverAsked) {
  TDownloadEntry* added = rig.List().Add("http://127.0.0.1/b/file.bin", rig.SaveDir(), "", "",
                                         false, "", "", "", false);
  ASSERT_NE(added, nullptr);
  // QPointer turns null when the dialog object is destroyed, so the test can follow it after the
  // entry is deleted.
  QPointer<TFileExistsDialog> dialog = rig.Form->FileExistsDialogOf(*added);
  ASSERT_FALSE(dialog.isNull());
  rig.List().DeleteAt(rig.List().IndexOf(added));
  rig.Fake.ProcessEvents();  // the posted question finds its entry gone
  EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
  // The dialog goes through deferred deletion, which only happens once those deletes run.
  TEntryWindowsRig::RunDeferredDeletes();
  EXPECT_TRUE(dialog.isNull());
}

// --- Completion ---

class CompleteDialog : public ::testing::Test {
 protected:
  CompleteDialog() : entry(rig.Add("http://127.0.0.1/files/done.bin")) {
    // A finished download: the partial file holds the data, the job has closed it.
    target = rig.SaveDir() + "done.bin";
    entry.FileName = target;
    // Creates an empty partial file beside target; after Complete the first test expects target
    // itself to exist.
    std::ofstream(target + kPartialSuffix) << "";
    entry.DownloadedSize = 0;
    entry.Complete();
    // Complete shows the dialog for the entry; the tests reuse this one dialog when
    // ShowCompleteDialog shows it again.
    dialog = rig.Form->CompleteDialogOf(entry);
  }
  void Click(const char* button) {
    QTest::mouseClick(Child<QToolButton>(*dialog, button), Qt::LeftButton);
  }
  bool StoredSetting() {
    // Loads a fresh options object from the fake store, so it reports what was saved rather than
    // what is held in memory.
    TProgramOptions options(nullptr, &rig.Fake.Store);
    options.Load();
    return options.ShowDownloadCompleteDialog;
  }

  TEntryWindowsRig rig;
  TDownloadEntry& entry;
  std::string target;
  TDownloadCompleteDialog* dialog = nullptr;
};

TEST_F(CompleteDialog, ShowsTheFinishedFileAndOpensItsFolderThroughTheDesktop) {
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(dialog->windowTitle(), "done.bin - Download Complete");
  EXPECT_EQ(Child<QLabel>(*dialog, "FileLabel")->text(), "done.bin");
  EXPECT_EQ(Child<TValueLabel>(*dialog, "SavedInLabel")->FullText().toStdString(), target);
  EXPECT_EQ(Child<TValueLabel>(*dialog, "URLLabel")->FullText(), "http://127.0.0.1/files/done.bin");
  EXPECT_EQ(Child<QLabel>(*dialog, "SizeLabel")->text(), "0 bytes");
  Click("OpenFolderSpeedButton");
  EXPECT_FALSE(dialog->isVisible());
  // The folder request goes to the desktop's file manager with the file's full path, and nothing
  // is opened as a document.
  EXPECT_EQ(rig.Fake.FileManagerRequests, std::vector<std::string>{target});
  EXPECT_TRUE(rig.Fake.OpenedDocuments.empty());
  // Opening the folder leaves the show-dialog setting on.
  EXPECT_TRUE(StoredSetting());
}

TEST_F(CompleteDialog, OpenOpensTheFileAndEnterDoesTheSame) {
  ASSERT_NE(dialog, nullptr);
  Click("OpenSpeedButton");
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(rig.Fake.OpenedDocuments, std::vector<std::string>{target});
  // Showing again refreshes the labels with the new size.
  entry.ShowCompleteDialog("done.bin", target, 1234, "http://x/done.bin");
  EXPECT_EQ(Child<QLabel>(*dialog, "SizeLabel")->text(), "1234 bytes");
  // Return acts as the Open button and makes a second document request.
  QTest::keyClick(dialog, Qt::Key_Return);
  EXPECT_EQ(rig.Fake.OpenedDocuments.size(), 2u);
  // The desktop refusing changes nothing: the dialog has closed already.
  rig.Fake.OpenDocumentResult = false;
  entry.ShowCompleteDialog("done.bin", target, 1, "u");
  Click("OpenSpeedButton");
  EXPECT_FALSE(dialog->isVisible());
}

// A download that looks like a program (execute bit, ELF or "#!" at its start) is opened
// by the desktop like any other file, never run: its bytes and bits come from the server.
TEST_F(CompleteDialog, OpenNeverRunsADownloadedProgram) {
  ASSERT_NE(dialog, nullptr);
  // Each head replaces the file's content, and its owner permissions are set to read, write and
  // execute before Open is clicked; only a document request may follow.
  for (const std::string& head : {std::string("\x7F"
                                              "ELF\x02\x01\x01"),
                                  std::string("#!/bin/sh\nexit 0\n")}) {
    { std::ofstream(target, std::ios::binary | std::ios::trunc) << head; }
    fs::permissions(target, fs::perms::owner_all, fs::perm_options::replace);
    rig.Fake.OpenedDocuments.clear();
    entry.ShowCompleteDialog("done.bin", target, head.size(), "http://x/done.bin");
    Click("OpenSpeedButton");
    EXPECT_EQ(rig.Fake.OpenedDocuments, std::vector<std::string>{target});
    EXPECT_TRUE(rig.Fake.StartedPrograms.empty());
  }
}

TEST_F(CompleteDialog, TheDontShowBoxCountsOnlyWithAButton) {
  ASSERT_NE(dialog, nullptr);
  Child<QCheckBox>(*dialog, "DontShowCheckBox")->setChecked(true);
  // The close box leaves the setting on, in memory and in the store, even with the box ticked.
  dialog->close();
  EXPECT_TRUE(rig.Form->Options()->ShowDownloadCompleteDialog);
  EXPECT_TRUE(StoredSetting());

  entry.ShowCompleteDialog("done.bin", target, 0, "u");
  // Showing the dialog again clears the box.
  EXPECT_FALSE(Child<QCheckBox>(*dialog, "DontShowCheckBox")->isChecked());
  Child<QCheckBox>(*dialog, "DontShowCheckBox")->setChecked(true);
  // Escape counts as an answer: with the box ticked it turns the setting off and saves it.
  QTest::keyClick(dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_FALSE(rig.Form->Options()->ShowDownloadCompleteDialog);
  EXPECT_FALSE(StoredSetting());
}

}  // namespace
