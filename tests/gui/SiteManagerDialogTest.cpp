/*
 * Tests drive the site manager dialog through key and mouse events while it runs modally, and
 * check what reaches the site file, the folder history and the message window. The fixture builds
 * a site list on a file in the test folder and a dialog over that list, with the download list of
 * the add-download rig attached. Each test opens the dialog through Show, whose callback acts as
 * the user while the dialog is open. Restarted reads the file into a new list object, so its
 * checks see only what was saved. A last test checks the row texts the site list shows, with the
 * password masked.
 */
#include "gui/SiteManagerDialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "base/History.h"
#include "base/Language.h"
#include "base/TextFormat.h"
#include "downloads/SitePasswordList.h"
#include "gui/AddDownloadDialogRig.h"
#include "gui/GuiRig.h"

namespace {

// The site dialog on a site file of its own in the test's program folder; the download list
// of the add-download rig supplies the hosts a new site is offered.
class SiteManagerDialog : public TFileInfoRig {
 protected:
  // The list is created before the dialog because the dialog keeps the list's pointer; the "temp"
  // folder passed here is the one the folder-history test later reads with LoadHistory.
  SiteManagerDialog() : SiteFile(Folder / "4711.SPL") {
    Sites = std::make_unique<TSitePasswordList>(SiteFile);
    Form = std::make_unique<TSiteManagerDialog>(nullptr, Sites.get(), Folder / "temp");
    Form->SetDownloadList(List.get());
  }
  // The dialog is destroyed in the body, so it is gone before the base rig's own destructor runs.
  ~SiteManagerDialog() override { Form.reset(); }

  // The program started again: a new list object reads the file.
  std::unique_ptr<TSitePasswordList> Restarted() const {
    // Every call builds a fresh object from the file, so nothing held in memory by Sites or the
    // dialog can make a check pass.
    auto sites = std::make_unique<TSitePasswordList>(SiteFile);
    EXPECT_TRUE(sites->LoadSites());
    return sites;
  }

  template <typename T>
  T* Get(const char* name) {
    // Looks the widget up by object name on each call, so it also finds the widgets of a dialog
    // built after Form was replaced.
    return Child<T>(*Form, name);
  }

  // Types into the dialog as a user does; a null text leaves the field alone.
  void Type(const char* site, const char* user, const char* password) {
    // The old text is cleared by selecting it and pressing Delete rather than by setText, so the
    // dialog gets the same edit events as from a keyboard.
    const auto retype = [](QLineEdit* edit, const char* text) {
      if (text == nullptr) return;
      edit->selectAll();
      QTest::keyClick(edit, Qt::Key_Delete);
      QTest::keyClicks(edit, QString::fromUtf8(text));
    };
    // The site box is an editable combo box, so typing goes into its line edit.
    retype(Get<QComboBox>("SiteComboBox")->lineEdit(), site);
    retype(Get<QLineEdit>("UserEdit"), user);
    retype(Get<QLineEdit>("PasswordEdit"), password);
  }
  void SetFolder(bool use, const char* folder) {
    QCheckBox* box = Get<QCheckBox>("UseSaveToCheckBox");
    // Space is pressed only when the box differs from the wanted state, so asking for the current
    // state changes nothing; the toggle comes from a key event so that the dialog's enabling of
    // the folder controls runs.
    if (box->isChecked() != use) QTest::keyClick(box, Qt::Key_Space);
    if (folder != nullptr) Get<QComboBox>("SaveToComboBox")->setEditText(folder);
  }
  void ClickOk() { QTest::mouseClick(Get<QPushButton>("OkSpeedButton"), Qt::LeftButton); }
  void ClickCancel() { QTest::mouseClick(Get<QPushButton>("CancelSpeedButton"), Qt::LeftButton); }

  // RunModal runs ShowSite and calls inside while the dialog is open, then returns ShowSite's
  // result; a null entry opens the dialog for a new site, an existing entry opens it for editing
  // that site.
  int Show(TSitePassword* entry, const std::function<void()>& inside) {
    return RunModal([&] { return Form->ShowSite(entry); }, inside);
  }

  std::string SiteFile;
  std::unique_ptr<TSitePasswordList> Sites;
  std::unique_ptr<TSiteManagerDialog> Form;
};

// One site goes through add, edit and delete, with each step checked against a fresh read of the
// file.
TEST_F(SiteManagerDialog, AddEditAndDeleteSurviveARestartThroughTheScrambledFile) {
  // Add.
  EXPECT_EQ(Show(nullptr,
                 [&] {
                   Type("files.example.com", "anna", "s3cret-Pass");
                   SetFolder(true, "/srv/downloads/files");
                   ClickOk();
                 }),
            QDialog::Accepted);
  EXPECT_TRUE(Window.Messages.empty());
  const std::string fileText = ReadFile(SiteFile);
  // The file is not empty, yet none of the plain strings appears in it; the read-back below shows
  // they are still recoverable from it.
  ASSERT_FALSE(fileText.empty());
  // The login is in the file only scrambled.
  for (const char* plain : {"s3cret-Pass", "anna", "files.example.com", "<SitePassword>"})
    EXPECT_EQ(fileText.find(plain), std::string::npos) << plain;
  {
    auto sites = Restarted();
    ASSERT_EQ(sites->SiteCount(), 1);
    const TSitePassword& site = *sites->GetSiteAt(0);
    EXPECT_EQ(site.Site, "files.example.com");
    EXPECT_EQ(site.User, "anna");
    EXPECT_EQ(site.Password, "s3cret-Pass");
    EXPECT_EQ(site.SaveTo, "/srv/downloads/files");
    EXPECT_EQ(site.NumberOfSections, 0);
  }
  // The ID as stored in the file, kept so the edit step can show the same site was changed rather
  // than replaced.
  const std::int32_t id = Restarted()->GetSiteAt(0)->ID;

  // Edit, after a restart, of a site whose sections another version had set: the dialog shows
  // the stored values; unticking the folder removes it, and Enter in the password box is OK.
  Sites = Restarted();
  // Set only in memory before the dialog saves; the read-back below expects 0, so the saved site
  // does not keep this value.
  Sites->GetSiteAt(0)->NumberOfSections = 4;
  // A new dialog is built over the new list object, since the earlier one was made on the list
  // object just replaced.
  Form = std::make_unique<TSiteManagerDialog>(nullptr, Sites.get(), Folder / "temp");
  EXPECT_EQ(Show(Sites->GetSiteAt(0),
                 [&] {
                   EXPECT_EQ(Get<QComboBox>("SiteComboBox")->currentText(), "files.example.com");
                   EXPECT_EQ(Get<QLineEdit>("UserEdit")->text(), "anna");
                   EXPECT_EQ(Get<QLineEdit>("PasswordEdit")->text(), "s3cret-Pass");
                   EXPECT_TRUE(Get<QCheckBox>("UseSaveToCheckBox")->isChecked());
                   EXPECT_EQ(Get<QComboBox>("SaveToComboBox")->currentText(),
                             "/srv/downloads/files");
                   Type("mirror.example.org", "bob", "other");
                   SetFolder(false, nullptr);
                   // Return in the password box accepts the dialog, as the expected Accepted
                   // result shows.
                   QTest::keyClick(Get<QLineEdit>("PasswordEdit"), Qt::Key_Return);
                 }),
            QDialog::Accepted);
  {
    auto sites = Restarted();
    ASSERT_EQ(sites->SiteCount(), 1);
    const TSitePassword& site = *sites->GetSiteAt(0);
    EXPECT_EQ(site.Site, "mirror.example.org");
    EXPECT_EQ(site.User, "bob");
    EXPECT_EQ(site.Password, "other");
    EXPECT_EQ(site.SaveTo, "");
    EXPECT_EQ(site.NumberOfSections, 0);
    EXPECT_EQ(site.ID, id);  // the same site, changed
  }

  // Delete: No keeps the site, Yes removes it for good.
  Sites = Restarted();
  // Answers are used in order: the first question gets No, the second Yes.
  Window.Answers = {mrNo, mrYes};
  // AskDeleteSite reports whether the site was removed; with No the file still holds one site.
  EXPECT_FALSE(AskDeleteSite(*Sites, 0));
  EXPECT_EQ(Restarted()->SiteCount(), 1);
  EXPECT_TRUE(AskDeleteSite(*Sites, 0));
  EXPECT_EQ(Restarted()->SiteCount(), 0);
  ASSERT_EQ(Window.Messages.size(), 2u);
  const auto& question = Window.Messages.back();
  EXPECT_EQ(question.Icon, miQuestion);
  EXPECT_EQ(question.Caption, Text(lsGeneralMessages, 13054));
  // The question names the site by its edited name, filled into the message's placeholder.
  EXPECT_EQ(question.Text, FillPlaceholders(Text(lsUserMessages, 14079), "mirror.example.org"));
  EXPECT_EQ(question.ButtonTokens, "YES NO");
  EXPECT_EQ(question.DefaultTokens, "YES");
  EXPECT_EQ(question.Seconds, 60);
  // The list is empty now, so index 0 has no site: the result is false and no question is shown,
  // leaving the message count at 2.
  EXPECT_FALSE(AskDeleteSite(*Sites, 0));  // nothing left at that index: nothing asked
  EXPECT_EQ(Window.Messages.size(), 2u);
}

TEST_F(SiteManagerDialog, EmptyShortDotlessAndDuplicateNamesAreRefusedAndTheDialogStaysOpen) {
  // Two sites are seeded, and the file is read right after so that the refused attempts below can
  // be shown to write nothing.
  ASSERT_TRUE(Sites->AddSite("files.example.com", "", 0, "", ""));
  ASSERT_TRUE(Sites->AddSite("ftp.example.net", "", 0, "", ""));
  const std::string before = ReadFile(SiteFile);
  // The add cases share one caption and the edit cases another; the empty, "a." and "localhost"
  // names share one text, the duplicate names another.
  const struct {
    bool Editing;  // the second site is being edited
    const char* Name;
    int Caption;
    int Text;
  } cases[] = {
      {false, "", 15520, 15521},          {false, "a.", 15520, 15521},
      {false, "localhost", 15520, 15521}, {false, "files.example.com", 15520, 15522},
      {true, "", 15523, 15521},           {true, "files.example.com", 15523, 15522},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Editing ? "edit " : "add ") + "\"" + c.Name + "\"");
    Window.Messages.clear();
    const int result = Show(c.Editing ? Sites->GetSiteAt(1) : nullptr, [&] {
      Type(c.Name, "typed-user", "typed-password");
      ClickOk();
      // After the refused OK the dialog is still open, with the typed values in place.
      EXPECT_TRUE(Form->isVisible());
      // What was typed is there to be corrected.
      EXPECT_EQ(Get<QComboBox>("SiteComboBox")->currentText(), c.Name);
      EXPECT_EQ(Get<QLineEdit>("UserEdit")->text(), "typed-user");
      EXPECT_EQ(Get<QLineEdit>("PasswordEdit")->text(), "typed-password");
      ClickCancel();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    ASSERT_EQ(Window.Messages.size(), 1u);
    EXPECT_EQ(Window.Messages[0].Icon, miError);
    EXPECT_EQ(Window.Messages[0].Caption, Text(lsOptionsForm, c.Caption));
    EXPECT_EQ(Window.Messages[0].Text, Text(lsOptionsForm, c.Text));
    // Nothing was written, and the edited site in memory still has its empty user although
    // "typed-user" was typed for it.
    EXPECT_EQ(ReadFile(SiteFile), before);
    ASSERT_EQ(Sites->SiteCount(), 2);
    EXPECT_EQ(Sites->GetSiteAt(1)->Site, "ftp.example.net");
    EXPECT_EQ(Sites->GetSiteAt(1)->User, "");
  }
  // Other capitals are another site; keeping its own name while editing is no duplicate.
  EXPECT_EQ(Show(nullptr,
                 [&] {
                   // Differs from an existing site only in case and is accepted, so the duplicate
                   // check compares case-sensitively.
                   Type("Files.Example.com", "", "");
                   ClickOk();
                 }),
            QDialog::Accepted);
  EXPECT_EQ(Show(Sites->GetSiteAt(1),
                 [&] {
                   // The site name is left as it was, so the edited site's own name does not count
                   // as a duplicate.
                   Type(nullptr, "carol", nullptr);
                   ClickOk();
                 }),
            QDialog::Accepted);
  EXPECT_EQ(Restarted()->SiteCount(), 3);
  // Index 1 is still the edited site, so the site added just before was placed after it.
  EXPECT_EQ(Restarted()->GetSiteAt(1)->User, "carol");
}

TEST_F(SiteManagerDialog, ANewSiteIsOfferedTheListsHostsAndAnEditedOneNone) {
  // Two of the hosts differ only in case; the combo box lists that host once, with the spelling of
  // the earlier download, and also lists a host that is already a site; the expected order is not
  // the order the downloads were added.
  for (const char* url : {"http://Mirror.example.org/a.zip", "ftp://files.example.com/b.iso",
                          "http://mirror.example.org/c.zip"})
    List->Add(url, SaveDir(), "", "", false, "", "", "", true);
  ASSERT_TRUE(Sites->AddSite("files.example.com", "", 0, "", ""));
  const auto items = [&] {
    std::vector<std::string> texts;
    QComboBox* box = Get<QComboBox>("SiteComboBox");
    for (int i = 0; i < box->count(); ++i)
      texts.push_back(box->itemText(i).toStdString());
    return texts;
  };
  Show(nullptr, [&] {
    EXPECT_EQ(items(), (std::vector<std::string>{"files.example.com", "Mirror.example.org"}));
    // The hosts are items of the list, but the site box text stays empty.
    EXPECT_EQ(Get<QComboBox>("SiteComboBox")->currentText(), "");  // offered, not chosen
    // The new-site title and the edit title come from different texts, 30601 here and 30600 below.
    EXPECT_EQ(Form->windowTitle().toStdString(), Text(lsOtherForms, 30601));
    ClickCancel();
  });
  Show(Sites->GetSiteAt(0), [&] {
    EXPECT_TRUE(items().empty());
    EXPECT_EQ(Form->windowTitle().toStdString(), Text(lsOtherForms, 30600));
    ClickCancel();
  });
  // Without a download list (none open) nothing is offered and nothing fails.
  Form->SetDownloadList(nullptr);
  Show(nullptr, [&] {
    EXPECT_TRUE(items().empty());
    ClickCancel();
  });
  EXPECT_EQ(Sites->SiteCount(), 1);
}

TEST_F(SiteManagerDialog, TheFolderControlsFollowTheCheckBoxAndTheFolderDialog) {
  // One older folder is seeded in the dialog's history, under the combo box's name and with the
  // dialog's own limit.
  SaveHistory(Folder / "temp", "SaveToComboBox", "/srv/older", TSiteManagerDialog::kHistoryLimit);
  QString askedPrompt, askedStart;
  QString answer = "/srv/chosen";
  // Replaces the folder dialog: the prompt and start folder are recorded, and an empty answer acts
  // as a cancelled dialog.
  Form->ChooseFolder = [&](const QString& prompt, const QString& start) {
    askedPrompt = prompt;
    askedStart = start;
    return answer;
  };
  const auto enabled = [&] {
    return std::vector<bool>{Get<QComboBox>("SaveToComboBox")->isEnabled(),
                             Get<QLabel>("SaveToLabel")->isEnabled(),
                             Get<QPushButton>("ChangeDirSpeedButton")->isEnabled()};
  };
  const std::vector<bool> allOn{true, true, true}, allOff{false, false, false};
  EXPECT_EQ(Show(nullptr,
                 [&] {
                   EXPECT_FALSE(Get<QCheckBox>("UseSaveToCheckBox")->isChecked());
                   EXPECT_EQ(enabled(), allOff);
                   // The folder box starts empty with the folder history as its list.
                   QComboBox* folder = Get<QComboBox>("SaveToComboBox");
                   EXPECT_EQ(folder->currentText(), "");
                   ASSERT_EQ(folder->count(), 1);
                   EXPECT_EQ(folder->itemText(0), "/srv/older");
                   Type("media.example.com", nullptr, nullptr);
                   SetFolder(true, "/srv/typed");
                   EXPECT_EQ(enabled(), allOn);
                   // Cancelled folder dialog: the typed folder stays.
                   answer.clear();
                   // The empty answer leaves the typed folder in the box.
                   QTest::mouseClick(Get<QPushButton>("ChangeDirSpeedButton"), Qt::LeftButton);
                   EXPECT_EQ(folder->currentText(), "/srv/typed");
                   answer = "/srv/chosen";
                   QTest::mouseClick(Get<QPushButton>("ChangeDirSpeedButton"), Qt::LeftButton);
                   EXPECT_EQ(folder->currentText(), "/srv/chosen");
                   ClickOk();
                 }),
            QDialog::Accepted);
  // Both clicks start from the typed folder, since the cancelled one did not change it.
  EXPECT_EQ(askedStart, "/srv/typed");
  // The prompt ends with the site name typed in the site box.
  EXPECT_EQ(askedPrompt,
            QString::fromUtf8("Выбрать папку для сохранения закачек с сайта: media.example.com"));
  // The list was empty, so the new site is at index 0.
  EXPECT_EQ(Sites->GetSiteAt(0)->SaveTo, "/srv/chosen");
  // The chosen folder heads the shared folder history; a site without one adds no blank line.
  std::vector<std::string> history;
  LoadHistory(Folder / "temp", "SaveToComboBox", history);
  // The chosen folder is put in front of the older entry.
  EXPECT_EQ(history, (std::vector<std::string>{"/srv/chosen", "/srv/older"}));
  EXPECT_EQ(Show(nullptr,
                 [&] {
                   Type("plain.example.com", nullptr, nullptr);
                   ClickOk();
                 }),
            QDialog::Accepted);
  LoadHistory(Folder / "temp", "SaveToComboBox", history);
  // Unchanged, as the site saved just before had no folder.
  EXPECT_EQ(history, (std::vector<std::string>{"/srv/chosen", "/srv/older"}));
  // A folder typed and then unticked is not kept.
  EXPECT_EQ(Show(nullptr,
                 [&] {
                   Type("other.example.com", nullptr, nullptr);
                   SetFolder(true, "/srv/dropped");
                   SetFolder(false, nullptr);
                   EXPECT_EQ(enabled(), allOff);
                   ClickOk();
                 }),
            QDialog::Accepted);
  // The third site added, whose folder was unticked before OK, is saved with no folder.
  EXPECT_EQ(Sites->GetSiteAt(2)->SaveTo, "");
}

TEST_F(SiteManagerDialog, WithoutASiteListOkDoesNothing) {
  // A dialog with no site list: OK leaves it open and puts up no message.
  TSiteManagerDialog form(nullptr, nullptr, Folder / "temp");
  const int result =
      RunModal([&] { return form.ShowSite(nullptr); },
               [&] {
                 QTest::keyClicks(Child<QComboBox>(form, "SiteComboBox"), "files.example.com");
                 QTest::mouseClick(Child<QPushButton>(form, "OkSpeedButton"), Qt::LeftButton);
                 EXPECT_TRUE(form.isVisible());
                 QTest::mouseClick(Child<QPushButton>(form, "CancelSpeedButton"), Qt::LeftButton);
               });
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_TRUE(Window.Messages.empty());
}

TEST_F(SiteManagerDialog, EveryCaptionComesFromTheLanguage) {
  TLanguage russian;
  // The loop checks both the default language and this Russian file from the source tree.
  ASSERT_TRUE(russian.LoadLanguage((SourceDir() / "data/Languages/Russian.lng").string()));
  for (TLanguage* language : {&Language, &russian}) {
    SetCurrentLanguage(language);
    // Switching the current language does not relabel the dialog by itself; ApplyLanguage is
    // called after each switch.
    Form->ApplyLanguage();
    const auto text = [&](int section, int number) {
      const std::string value = language->GetText(section, number);
      // An empty text would let an empty widget pass, so each text must exist in the language.
      EXPECT_FALSE(value.empty()) << number;
      return QString::fromStdString(value);
    };
    const struct {
      const char* Name;
      int Section;
      int Number;
    } labels[] = {{"SiteLabel", lsOtherForms, 30610},
                  {"UserLabel", lsGeneralMessages, 13017},
                  {"PasswordLabel", lsGeneralMessages, 13018},
                  {"SaveToLabel", lsOtherForms, 30613}},
      buttons[] = {{"ChangeDirSpeedButton", lsGeneralMessages, 13081},
                   {"OkSpeedButton", lsGeneralMessages, 13011},
                   {"CancelSpeedButton", lsGeneralMessages, 13014}};
    for (const auto& l : labels)
      EXPECT_EQ(Get<QLabel>(l.Name)->text(), text(l.Section, l.Number)) << l.Name;
    for (const auto& b : buttons)
      EXPECT_EQ(Get<QPushButton>(b.Name)->text(), text(b.Section, b.Number)) << b.Name;
    // The check box text carries a trailing space, and the group title has one on each side.
    EXPECT_EQ(Get<QCheckBox>("UseSaveToCheckBox")->text(), text(lsOtherForms, 30612) + " ");
    EXPECT_EQ(Get<QGroupBox>("SPUserPwdGroupBox")->title(), " " + text(lsOtherForms, 30611) + " ");
    EXPECT_EQ(Form->windowTitle(), text(lsOtherForms, 30601));
    // The user box's accessible name is the same text as its label.
    EXPECT_EQ(Get<QLineEdit>("UserEdit")->accessibleName(), text(lsGeneralMessages, 13017));
  }
  // The global language is set back to the default for later tests.
  SetCurrentLanguage(&Language);
}

TEST(SiteRowTexts, ThePasswordIsNeverShown) {
  TSitePassword site;
  site.Site = "files.example.com";
  site.User = "anna";
  site.SaveTo = "/srv/files";
  const struct {
    const char* Password;
    const char* Shown;
  } cases[] = {{"", ""}, {"x", "*****"}, {"a much longer secret", "*****"}};
  for (const auto& c : cases) {
    site.Password = c.Password;
    // The four columns are site, user, masked password and folder.
    EXPECT_EQ(SiteRowTexts(site),
              (std::array<std::string, 4>{"files.example.com", "anna", c.Shown, "/srv/files"}))
        << c.Password;
  }
}

}  // namespace
