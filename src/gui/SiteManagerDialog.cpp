/*
 * Edits one site's login and download folder for a TSitePasswordList. ShowSite resets every field
 * and loads the folder history. For an existing entry it fills in that entry; for a new site it
 * offers the download list's hosts. It then runs the dialog modally. OK, from the button or from
 * Enter in any field, passes the values to UpdateSite or AddSite and closes the dialog only when
 * the list takes them; a non-empty folder is then written to the shared folder history. The folder
 * box, its label and its button work only while the check box is ticked. The folder picker is
 * reached through the ChooseFolder member. The file also gives the texts of a site's row and a
 * confirmed delete.
 */
#include "gui/SiteManagerDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <vector>

#include "base/History.h"
#include "base/Language.h"
#include "base/TextFormat.h"
#include "downloads/DownloadQueue.h"
#include "downloads/SaveFailure.h"
#include "downloads/SitePasswordList.h"
#include "downloads/UserPrompts.h"
#include "gui/UiText.h"

namespace {

// The history read here is the same one that OK writes a new folder into.
constexpr char kSaveToHistory[] = "SaveToComboBox";
constexpr int kVisibleRows = 10;
// The timeout in seconds passed with the delete question to ShowMessageBox.
constexpr int kDeleteQuestionSeconds = 60;
// The folder dialog's prompt is the dialog's own text, not one of the language file.
constexpr char kFolderPrompt[] = "Выбрать папку для сохранения закачек с сайта: ";

std::string TextOf(QComboBox* box) {
  return box->currentText().toStdString();
}

// Appends to the box without clearing it; ShowSite clears the box first.
void FillFromHistory(QComboBox* box, const std::string& folder) {
  std::vector<std::string> lines;
  LoadHistory(folder, kSaveToHistory, lines);
  for (const std::string& line : lines)
    box->addItem(Q(line));
}

}  // namespace

TSiteManagerDialog::TSiteManagerDialog(QWidget* parent, TSitePasswordList* sites,
                                       std::string tempDir)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      sites_(sites),
      tempDir_(std::move(tempDir)),
      SiteLabel(new QLabel("Сайт:", this)),
      SiteComboBox(new QComboBox(this)),
      SPUserPwdGroupBox(new QGroupBox(" Аутентификация ", this)),
      UserLabel(new QLabel("Пользователь:", SPUserPwdGroupBox)),
      UserEdit(new QLineEdit(SPUserPwdGroupBox)),
      PasswordLabel(new QLabel("Пароль:", SPUserPwdGroupBox)),
      PasswordEdit(new QLineEdit(SPUserPwdGroupBox)),
      SaveToGroupBox(new QGroupBox(this)),
      UseSaveToCheckBox(new QCheckBox("Сохранять в указанной папке ", SaveToGroupBox)),
      SaveToLabel(new QLabel("Сохранить закачанный файл в папку:", SaveToGroupBox)),
      SaveToComboBox(new QComboBox(SaveToGroupBox)),
      ChangeDirSpeedButton(new QPushButton("Изменить", SaveToGroupBox)),
      OkSpeedButton(new QPushButton("Ok", this)),
      CancelSpeedButton(new QPushButton("Отмена", this)) {
  setObjectName("SitePasswordForm");
  setModal(true);
  const struct {
    QWidget* Widget;
    const char* Name;
  } names[] = {
      {SiteLabel, "SiteLabel"},
      {SiteComboBox, "SiteComboBox"},
      {SPUserPwdGroupBox, "SPUserPwdGroupBox"},
      {UserLabel, "UserLabel"},
      {UserEdit, "UserEdit"},
      {PasswordLabel, "PasswordLabel"},
      {PasswordEdit, "PasswordEdit"},
      {SaveToGroupBox, "SaveToGroupBox"},
      {UseSaveToCheckBox, "UseSaveToCheckBox"},
      {SaveToLabel, "SaveToLabel"},
      {SaveToComboBox, "SaveToComboBox"},
      {ChangeDirSpeedButton, "ChangeDirSpeedButton"},
      {OkSpeedButton, "OkSpeedButton"},
      {CancelSpeedButton, "CancelSpeedButton"},
  };
  for (const auto& n : names)
    n.Widget->setObjectName(n.Name);

  // Both combo boxes are editable without inserting typed text. Their line edits get the Enter
  // filter, since the combo boxes do not receive the keys themselves.
  for (QComboBox* box : {SiteComboBox, SaveToComboBox}) {
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMaxVisibleItems(kVisibleRows);
    box->lineEdit()->installEventFilter(this);
  }
  // The folder box holds at most kHistoryLimit items, the same limit used when the history is
  // saved.
  SaveToComboBox->setMaxCount(kHistoryLimit);
  PasswordEdit->setEchoMode(QLineEdit::Password);
  for (QLineEdit* edit : {UserEdit, PasswordEdit})
    edit->installEventFilter(this);
  // Enter anywhere is OK (see eventFilter), so OK is shown as the default button.
  for (QPushButton* button : {ChangeDirSpeedButton, OkSpeedButton, CancelSpeedButton})
    button->setAutoDefault(false);
  OkSpeedButton->setDefault(true);
  SiteLabel->setBuddy(SiteComboBox);
  UserLabel->setBuddy(UserEdit);
  PasswordLabel->setBuddy(PasswordEdit);
  SaveToLabel->setBuddy(SaveToComboBox);

  auto* login = new QGridLayout(SPUserPwdGroupBox);
  login->addWidget(UserLabel, 0, 0);
  login->addWidget(UserEdit, 0, 1);
  login->addWidget(PasswordLabel, 1, 0);
  login->addWidget(PasswordEdit, 1, 1);
  login->setColumnStretch(1, 1);
  auto* folder = new QGridLayout(SaveToGroupBox);
  folder->addWidget(UseSaveToCheckBox, 0, 0, 1, 2);
  folder->addWidget(SaveToLabel, 1, 0, 1, 2);
  folder->addWidget(SaveToComboBox, 2, 0);
  folder->addWidget(ChangeDirSpeedButton, 2, 1);
  folder->setColumnStretch(0, 1);
  auto* site = new QHBoxLayout;
  site->addWidget(SiteLabel);
  site->addWidget(SiteComboBox, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OkSpeedButton);
  buttons->addWidget(CancelSpeedButton);
  auto* column = new QVBoxLayout(this);
  column->addLayout(site);
  column->addWidget(SPUserPwdGroupBox);
  column->addWidget(SaveToGroupBox);
  column->addLayout(buttons);
  // A fixed window, wide enough for a long folder path.
  column->setSizeConstraint(QLayout::SetFixedSize);
  SaveToComboBox->setMinimumWidth(260);

  // By default the system folder dialog is used; it returns an empty string when cancelled.
  ChooseFolder = [this](const QString& prompt, const QString& start) {
    return QFileDialog::getExistingDirectory(this, prompt, start);
  };
  connect(UseSaveToCheckBox, &QCheckBox::toggled, this, [this] { UseSaveToCheckBoxClick(); });
  connect(OkSpeedButton, &QPushButton::clicked, this, [this] { OkSpeedButtonClick(); });
  connect(CancelSpeedButton, &QPushButton::clicked, this, [this] { reject(); });
  connect(ChangeDirSpeedButton, &QPushButton::clicked, this,
          [this] { ChangeDirSpeedButtonClick(); });
  // Sets the folder controls to match the unticked box before the first showing.
  UseSaveToCheckBoxClick();
  ApplyLanguage();
}

void TSiteManagerDialog::ApplyLanguage() {
  // The title depends on Entry, which is why ShowSite sets Entry before calling this.
  setWindowTitle(Entry != nullptr ? UiText(lsOtherForms, 30600, "Свойства сайта")
                                  : UiText(lsOtherForms, 30601, "Свойства сайта"));
  SiteLabel->setText(UiText(lsOtherForms, 30610, "Сайт:"));
  // Group captions keep a blank on either side, clear of the frame line.
  SPUserPwdGroupBox->setTitle(" " + UiText(lsOtherForms, 30611, "Аутентификация").trimmed() + " ");
  UserLabel->setText(UiText(lsGeneralMessages, 13017, "Пользователь:"));
  PasswordLabel->setText(UiText(lsGeneralMessages, 13018, "Пароль:"));
  UseSaveToCheckBox->setText(UiText(lsOtherForms, 30612, "Сохранять в указанной папке") + " ");
  SaveToLabel->setText(UiText(lsOtherForms, 30613, "Сохранить закачанный файл в папку:"));
  ChangeDirSpeedButton->setText(UiText(lsGeneralMessages, 13081, "Изменить"));
  OkSpeedButton->setText(UiText(lsGeneralMessages, 13011, "Ok"));
  CancelSpeedButton->setText(UiText(lsGeneralMessages, 13014, "Отмена"));
  // The fields are named by their labels for screen readers and for driving the dialog.
  const struct {
    QWidget* Field;
    QLabel* Label;
  } fields[] = {{SiteComboBox, SiteLabel},
                {UserEdit, UserLabel},
                {PasswordEdit, PasswordLabel},
                {SaveToComboBox, SaveToLabel}};
  for (const auto& f : fields)
    f.Field->setAccessibleName(f.Label->text());
}

int TSiteManagerDialog::ShowSite(TSitePassword* entry) {
  // Entry must be set before ApplyLanguage so that the title suits editing or adding.
  Entry = entry;
  ApplyLanguage();
  SiteComboBox->clear();
  SiteComboBox->setEditText({});
  UserEdit->clear();
  PasswordEdit->clear();
  // setChecked calls the handler through toggled only when the state changes, so it is also called
  // directly to be sure.
  UseSaveToCheckBox->setChecked(false);
  UseSaveToCheckBoxClick();
  SaveToComboBox->clear();
  SaveToComboBox->setEditText({});
  FillFromHistory(SaveToComboBox, tempDir_);
  // No history item is preselected; the folder box starts blank with its history in the drop-down.
  SaveToComboBox->setCurrentIndex(-1);
  SaveToComboBox->setEditText({});
  if (entry != nullptr) {
    SiteComboBox->setEditText(Q(entry->Site));
    UserEdit->setText(Q(entry->User));
    PasswordEdit->setText(Q(entry->Password));
    // A stored folder ticks the box, and through toggled that enables the folder controls.
    UseSaveToCheckBox->setChecked(!entry->SaveTo.empty());
    SaveToComboBox->setEditText(Q(entry->SaveTo));
  } else if (downloadList_ != nullptr) {
    std::vector<std::string> hosts;
    downloadList_->GetHosts(hosts);
    for (const std::string& host : hosts)
      SiteComboBox->addItem(Q(host));
    SiteComboBox->setCurrentIndex(-1);
    SiteComboBox->setEditText({});
  }
  SiteComboBox->setFocus();
  // Returns exec's result: accepted only after an OK that the list took, rejected on Cancel or
  // close.
  return exec();
}

void TSiteManagerDialog::UseSaveToCheckBoxClick() {
  // The disabled look stands for the inactive colour of the folder box.
  const bool use = UseSaveToCheckBox->isChecked();
  SaveToComboBox->setEnabled(use);
  SaveToLabel->setEnabled(use);
  ChangeDirSpeedButton->setEnabled(use);
}

void TSiteManagerDialog::OkSpeedButtonClick() {
  if (sites_ == nullptr) return;
  // With the box unticked the folder is blanked first, so the site is stored with an empty folder.
  if (!UseSaveToCheckBox->isChecked()) SaveToComboBox->setEditText({});
  const std::string site = TextOf(SiteComboBox);
  const std::string user = UserEdit->text().toStdString();
  const std::string password = PasswordEdit->text().toStdString();
  const std::string folder = TextOf(SaveToComboBox);
  // The site manager keeps no section count of its own: every site made here gets 0.
  const bool taken = Entry != nullptr ? sites_->UpdateSite(*Entry, site, 0, folder, password, user)
                                      : sites_->AddSite(site, user, 0, folder, password);
  if (!taken) return;  // the list has said why; the typed values stay for correcting
  // An empty line would only be a blank row in the add-download dialog's folder history.
  if (!folder.empty()) SaveHistoryReported(tempDir_, kSaveToHistory, folder, kHistoryLimit);
  accept();
}

void TSiteManagerDialog::ChangeDirSpeedButtonClick() {
  // The prompt is the fixed text followed by whatever site is typed so far.
  const QString prompt = QString::fromUtf8(kFolderPrompt) + SiteComboBox->currentText();
  // Without a hook the choice counts as cancelled, and the folder stays as it is.
  const QString chosen = ChooseFolder ? ChooseFolder(prompt, SaveToComboBox->currentText()) : "";
  if (chosen.isEmpty()) return;
  // The current item is cleared first so that the chosen path becomes the box's text rather than a
  // history item.
  SaveToComboBox->setCurrentIndex(-1);
  SaveToComboBox->setEditText(chosen);
}

bool TSiteManagerDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Enter in any of the four filtered fields means OK; returning true keeps it from reaching the
    // dialog's own Enter handling, so OK runs only once.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      OkSpeedButtonClick();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TSiteManagerDialog::keyPressEvent(QKeyEvent* event) {
  // Enter that arrives at the dialog itself runs OK directly instead of QDialog's default-button
  // handling.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    OkSpeedButtonClick();
    return;
  }
  QDialog::keyPressEvent(event);
}

std::array<std::string, 4> SiteRowTexts(const TSitePassword& site) {
  // Four columns: site, user, password and folder. Any password shows as five asterisks, whatever
  // its length, and an empty one as blank.
  return {site.Site, site.User, site.Password.empty() ? std::string() : std::string("*****"),
          site.SaveTo};
}

bool AskDeleteSite(TSitePasswordList& sites, int index) {
  const TSitePassword* site = sites.GetSiteAt(index);
  // An index with no site asks nothing and gives false.
  if (site == nullptr) return false;
  // A yes/no question with yes as the default; the site's name fills the message's placeholder.
  const int answer = UserPrompts().ShowMessageBox(
      miQuestion, Text(lsGeneralMessages, 13054), "YES", "YES NO", kDeleteQuestionSeconds,
      FillPlaceholders(Text(lsUserMessages, 14079), site->Site));
  // The question let the event loop run: delete only the site that was asked about.
  if (answer != mrYes || sites.GetSiteAt(index) != site) return false;
  // The site is deleted only after the answer and the pointer check above, and true tells the
  // caller its list changed.
  sites.DeleteSite(index);
  return true;
}
