/*
 * Implements the dialog that collects a download's address, folder, comment, checksum, optional
 * name, login and rate limit, either to add a new entry to the queue or to edit an existing one.
 * ShowFileInfo resets and fills the fields: from the entry in edit mode, otherwise from the
 * arguments, the clipboard, the histories and the site list. It then either applies them at once
 * or shows the dialog. ApplyFileInfo validates the address, then the checksum, then the folder; it
 * records the histories and writes to the list, and keeps the dialog open on any refusal. A TBusy
 * counter spans both calls, so an owner can tell when the dialog must not be freed.
 */
#include "gui/AddDownloadDialog.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/Checksum.h"
#include "base/FileNameCleaning.h"
#include "base/History.h"
#include "base/Language.h"
#include "base/Text.h"
#include "base/TextFormat.h"
#include "downloads/DownloadEntry.h"
#include "downloads/DownloadQueue.h"
#include "downloads/ProgramOptions.h"
#include "downloads/SaveFailure.h"
#include "downloads/SitePasswordList.h"
#include "downloads/UserPrompts.h"
#include "engine/URL.h"
#include "gui/ChecksumField.h"
#include "gui/RateLimitControls.h"
#include "gui/UiText.h"

namespace fs = std::filesystem;

namespace {

// Passed as the seconds argument of every question and error box this dialog raises.
constexpr int kMessageSeconds = 30;

// Counts the dialog as busy for the life of a call, also when a nested loop runs inside it.
class TBusy {
 public:
  // Incremented here and decremented on scope exit, also when an exception leaves the call; each
  // call holds its own TBusy, so ApplyFileInfo run inside ShowFileInfo leaves the count at 2 until
  // it returns.
  explicit TBusy(int& counter) : counter_(counter) { ++counter_; }
  ~TBusy() { --counter_; }
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;

 private:
  int& counter_;
};

std::string Trimmed(const std::string& text) {
  return std::string(Trim(text));
}

std::string TextOf(QComboBox* box) {
  return box->currentText().toStdString();
}

void LoadHistoryInto(QComboBox* box, const std::string& folder, const char* name) {
  // Hands the box's current items to LoadHistory and refills the box with what it leaves in lines;
  // the typed text is saved first and put back, because clear() wipes it.
  std::vector<std::string> lines;
  for (int i = 0; i < box->count(); ++i)
    lines.push_back(box->itemText(i).toStdString());
  LoadHistory(folder, name, lines);
  const QString text = box->currentText();
  box->clear();
  for (const std::string& line : lines)
    box->addItem(QString::fromStdString(line));
  box->setEditText(text);
}

// Returns the result of the question box, which callers compare with mrYes.
int Question(int captionSection, int caption, const std::string& text) {
  return UserPrompts().ShowMessageBox(miQuestion, ::Text(captionSection, caption), "YES", "YES NO",
                                      kMessageSeconds, text);
}

void Error(int captionSection, int caption, const std::string& text) {
  UserPrompts().ShowMessageBox(miError, ::Text(captionSection, caption), "OK", "OK",
                               kMessageSeconds, text);
}

// A filesystem error such as a missing path or a denied permission lands in the error code and
// counts as not a folder, instead of throwing.
bool IsFolder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

}  // namespace

// The window stays above other windows and has only a title and a close button.
TAddDownloadDialog::TAddDownloadDialog(QWidget* parent, const TFileInfoContext& context)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      context_(context),
      URLLabel(new QLabel("URL:", this)),
      URLComboBox(new QComboBox(this)),
      SaveToLabel(new QLabel("Сохранить в:", this)),
      SaveToComboBox(new QComboBox(this)),
      ChangeDirSpeedButton(new QPushButton("Изменить", this)),
      CommentLabel(new QLabel("Комментарий:", this)),
      CommentEdit(new QLineEdit(this)),
      ChecksumField(new TChecksumField(this)),
      StartSpeedButton(new QPushButton("Начать закачку", this)),
      LaterSpeedButton(new QPushButton("Скачать позже", this)),
      AdvSpeedButton(new QPushButton("Дополнительно >>", this)),
      ExtraPanel(new QWidget(this)),
      NameLabel(new QLabel("Сохранить с заданным именем файла:", ExtraPanel)),
      NameEdit(new QLineEdit(ExtraPanel)),
      LoginCheckBox(new QCheckBox("Для доступа к серверу используется имя и пароль", ExtraPanel)),
      UserLabel(new QLabel("Имя:", ExtraPanel)),
      UserEdit(new QLineEdit(ExtraPanel)),
      PasswordLabel(new QLabel("Пароль:", ExtraPanel)),
      PasswordEdit(new QLineEdit(ExtraPanel)),
      RateLimitLabel(new QLabel("Предел скорости этой закачки:", ExtraPanel)),
      RateLimitSpinEdit(RateSpinBox(ExtraPanel, "RateLimitSpinEdit")) {
  setObjectName("FileInfoForm");
  setWindowTitle("Download file information");
  const struct {
    QWidget* Widget;
    const char* Name;
  } names[] = {
      {URLLabel, "URLLabel"},
      {URLComboBox, "URLComboBox"},
      {SaveToLabel, "SaveToLabel"},
      {SaveToComboBox, "SaveToComboBox"},
      {ChangeDirSpeedButton, "ChangeDirSpeedButton"},
      {CommentLabel, "CommentLabel"},
      {CommentEdit, "CommentEdit"},
      {StartSpeedButton, "StartSpeedButton"},
      {LaterSpeedButton, "LaterSpeedButton"},
      {AdvSpeedButton, "AdvSpeedButton"},
      {ExtraPanel, "ExtraPanel"},
      {NameLabel, "NameLabel"},
      {NameEdit, "NameEdit"},
      {LoginCheckBox, "LoginCheckBox"},
      {UserLabel, "UserLabel"},
      {UserEdit, "UserEdit"},
      {PasswordLabel, "PasswordLabel"},
      {PasswordEdit, "PasswordEdit"},
  };
  // Names let the widgets be found by name; RateLimitSpinEdit gets its name from RateSpinBox
  // instead.
  for (const auto& n : names)
    n.Widget->setObjectName(n.Name);
  for (QComboBox* box : {URLComboBox, SaveToComboBox}) {
    box->setEditable(true);
    // NoInsert keeps typed text out of the item list, so the items come only from the stored
    // histories, capped at kHistoryLimit.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMaxCount(kHistoryLimit);
    // Each line edit that takes typing gets the event filter, so Enter starts the download from
    // any field.
    box->lineEdit()->installEventFilter(this);
  }
  URLComboBox->setMinimumWidth(300);
  CommentEdit->setMaxLength(256);
  PasswordEdit->setEchoMode(QLineEdit::Password);
  for (QLineEdit* edit : {CommentEdit, ChecksumField->Edit(), NameEdit, UserEdit, PasswordEdit})
    edit->installEventFilter(this);
  // Raised buttons: flat ones read as plain text on the usual Linux styles. Enter is the
  // start button's key wherever the focus is (see eventFilter), so it is shown as the default.
  for (QPushButton* button :
       {ChangeDirSpeedButton, StartSpeedButton, LaterSpeedButton, AdvSpeedButton})
    button->setAutoDefault(false);
  StartSpeedButton->setDefault(true);
  // The buddies move focus to a field when its label's shortcut is used.
  URLLabel->setBuddy(URLComboBox);
  SaveToLabel->setBuddy(SaveToComboBox);
  CommentLabel->setBuddy(CommentEdit);
  NameLabel->setBuddy(NameEdit);
  UserLabel->setBuddy(UserEdit);
  PasswordLabel->setBuddy(PasswordEdit);

  auto* fields = new QGridLayout;
  fields->addWidget(URLLabel, 0, 0);
  fields->addWidget(URLComboBox, 0, 1, 1, 2);
  fields->addWidget(SaveToLabel, 1, 0);
  fields->addWidget(SaveToComboBox, 1, 1);
  fields->addWidget(ChangeDirSpeedButton, 1, 2);
  fields->addWidget(CommentLabel, 2, 0);
  fields->addWidget(CommentEdit, 2, 1, 1, 2);
  fields->addWidget(ChecksumField->Label(), 3, 0);
  fields->addWidget(ChecksumField, 3, 1, 1, 2);
  fields->addWidget(ChecksumField->Result(), 4, 1, 1, 2);
  fields->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(StartSpeedButton);
  buttons->addWidget(LaterSpeedButton);
  buttons->addStretch();
  buttons->addWidget(AdvSpeedButton);
  auto* extra = new QGridLayout(ExtraPanel);
  extra->setContentsMargins(0, 0, 0, 0);
  extra->addWidget(NameLabel, 0, 0, 1, 2);
  extra->addWidget(NameEdit, 1, 0, 1, 2);
  extra->addWidget(LoginCheckBox, 2, 0, 1, 2);
  extra->addWidget(UserLabel, 3, 0);
  extra->addWidget(UserEdit, 3, 1);
  extra->addWidget(PasswordLabel, 4, 0);
  extra->addWidget(PasswordEdit, 4, 1);
  extra->addWidget(RateLimitLabel, 5, 0);
  extra->addWidget(RateLimitSpinEdit, 5, 1);
  auto* column = new QVBoxLayout(this);
  column->addLayout(fields);
  column->addLayout(buttons);
  column->addWidget(ExtraPanel);
  // The window takes the size its contents need: the extra section opens and closes it.
  column->setSizeConstraint(QLayout::SetFixedSize);
  // Hidden at first; FormShow closes it again on every show.
  ExtraPanel->hide();
  // Base position; ShowFileInfo adds the caller's offset to it.
  move(kDesignLeft, kDesignTop);

  connect(StartSpeedButton, &QPushButton::clicked, this, [this] { StartSpeedButtonClick(); });
  connect(LaterSpeedButton, &QPushButton::clicked, this, [this] { LaterSpeedButtonClick(); });
  connect(AdvSpeedButton, &QPushButton::clicked, this, [this] { AdvSpeedButtonClick(); });
  connect(ChangeDirSpeedButton, &QPushButton::clicked, this,
          [this] { ChangeDirSpeedButtonClick(); });
  // A click has already toggled the box, so only the edits follow it (setCheckBox false).
  connect(LoginCheckBox, &QCheckBox::clicked, this,
          [this](bool checked) { SetLoginEnabled(checked, false); });
  // Only the user's changes look the site up: typing, or choosing from the history.
  connect(URLComboBox->lineEdit(), &QLineEdit::textEdited, this, [this] { URLComboBoxChange(); });
  connect(URLComboBox, &QComboBox::activated, this, [this] { URLComboBoxChange(); });
  ApplyLanguage();
}

void TAddDownloadDialog::ApplyLanguage() {
  // The title and the two button captions follow EditMode, so they match whichever entry FileData
  // points to when this runs.
  setWindowTitle(EditMode() ? UiText(lsOtherForms, 30301, "Download file information")
                            : UiText(lsOtherForms, 30300, "Download file information"));
  URLLabel->setText(UiText(lsOtherForms, 30310, "URL:"));
  SaveToLabel->setText(UiText(lsOtherForms, 30311, "Сохранить в:"));
  ChangeDirSpeedButton->setText(UiText(lsGeneralMessages, 13081, "Изменить"));
  CommentLabel->setText(UiText(lsOtherForms, 30312, "Комментарий:"));
  NameLabel->setText(UiText(lsOtherForms, 30313, "Сохранить с заданным именем файла:"));
  LoginCheckBox->setText(
      UiText(lsOtherForms, 30314, "Для доступа к серверу используется имя и пароль"));
  UserLabel->setText(UiText(lsGeneralMessages, 13017, "Имя:"));
  PasswordLabel->setText(UiText(lsGeneralMessages, 13018, "Пароль:"));
  ChecksumField->ApplyLanguage();
  if (EditMode()) {
    StartSpeedButton->setText(UiText(lsGeneralMessages, 13011, "Ok"));
    LaterSpeedButton->setText(UiText(lsGeneralMessages, 13014, "Отмена"));
  } else {
    StartSpeedButton->setText(UiText(lsOtherForms, 30320, "Начать закачку"));
    LaterSpeedButton->setText(UiText(lsOtherForms, 30321, "Скачать позже"));
  }
  // The arrow points the way the button will move the extra section: >> while it is hidden, <<
  // while it is open.
  AdvSpeedButton->setText(UiText(lsGeneralMessages, 13086, "Дополнительно") +
                          (ExtraPanel->isHidden() ? " >>" : " <<"));
  // The fields are named by their labels for screen readers and for driving the dialog.
  const struct {
    QWidget* Field;
    QLabel* Label;
  } fields[] = {{URLComboBox, URLLabel},     {SaveToComboBox, SaveToLabel},
                {CommentEdit, CommentLabel}, {NameEdit, NameLabel},
                {UserEdit, UserLabel},       {PasswordEdit, PasswordLabel}};
  // Must run after the labels get their new text, or the names would stay in the previous
  // language.
  for (const auto& f : fields)
    f.Field->setAccessibleName(f.Label->text());
  RateLimitLabel->setText(UiText(lsOtherForms, 30322, "Предел скорости этой закачки:"));
  ApplyRateTexts(RateLimitSpinEdit);
  // 0 leaves the download to the settings' limit for each download.
  RateLimitSpinEdit->setSpecialValueText(UiText(lsGeneralMessages, 13087, "По умолчанию"));
  RateLimitSpinEdit->setAccessibleName(RateLimitLabel->text());
}

void TAddDownloadDialog::ShowFileInfo(bool startNow, TDownloadEntry* fileData,
                                      const std::string& url, const std::string& referer,
                                      const std::string& fileName, bool nonModal, int offset,
                                      const std::string& comment) {
  // Marks the dialog busy for the whole call, including the modal exec below and an ApplyFileInfo
  // run from here.
  const TBusy busy(busy_);
  ApplyLanguage();
  Referer = referer;
  FileData = fileData;
  URLComboBox->setEditText(QString::fromStdString(Trimmed(url)));
  // Only a new download given no address takes the clipboard, and only when its text parses as a
  // valid address.
  if (url.empty() && fileData == nullptr) {
    const QString clip = QGuiApplication::clipboard()->text();
    if (TURL(clip.toStdString()).Valid) URLComboBox->setEditText(clip);
  }
  URLComboBox->setEnabled(true);
  // The history is loaded after the edit text is set, and LoadHistoryInto keeps that text.
  LoadHistoryInto(URLComboBox, context_.TempDir, kURLHistory);
  SaveToComboBox->setEditText(QString::fromStdString(context_.Options->DefaultSaveFolder));
  LoadHistoryInto(SaveToComboBox, context_.TempDir, kSaveToHistory);
  CommentEdit->clear();
  ChecksumField->ShowEntry(fileData);
  NameEdit->clear();
  // Every field is reset first, so a dialog shown again carries nothing over from its previous
  // use.
  SetLoginEnabled(false, true);
  UserEdit->clear();
  PasswordEdit->clear();
  RateLimitSpinEdit->setValue(0);
  setWindowTitle(UiText(lsOtherForms, 30300, "Download file information"));
  if (EditMode()) {
    setWindowTitle(UiText(lsOtherForms, 30301, "Download file information"));
    StartSpeedButton->setText(UiText(lsGeneralMessages, 13011, "Ok"));
    LaterSpeedButton->setText(UiText(lsGeneralMessages, 13014, "Отмена"));
    URLComboBox->setEditText(QString::fromStdString(fileData->URL));
    // Bytes already fetched belong to this address: it can no longer change.
    URLComboBox->setEnabled(fileData->DownloadedSize <= 0);
    SaveToComboBox->setEditText(QString::fromStdString(fileData->SaveDir));
    CommentEdit->setText(QString::fromStdString(fileData->Comment));
    NameEdit->setText(QString::fromStdString(fileData->SaveAs));
    UserEdit->setText(QString::fromStdString(fileData->User));
    PasswordEdit->setText(QString::fromStdString(fileData->Password));
    // UseLogin above zero turns the login on: it checks the box and enables both edits.
    if (fileData->UseLogin > 0) SetLoginEnabled(true, true);
    SetRateValue(RateLimitSpinEdit, fileData->RateLimit);
  } else {
    if (!comment.empty()) CommentEdit->setText(QString::fromStdString(comment));
    // Called directly because setEditText does not emit textEdited; it may replace the folder with
    // the site's folder.
    URLComboBoxChange();
  }
  // A name the browser add-on hands over is the server's, not the user's: it is cleaned as
  // every server's name is before it is shown to be accepted or edited.
  if (!fileName.empty())
    NameEdit->setText(QString::fromStdString(CleanServerFileName(fileName, TURL(url).Host)));

  // Also a dialog applied at once takes its place: should its input be refused, it comes up
  // there, not on top of another pool dialog.
  move(pos() + QPoint(offset, offset));
  // Applied without being shown. Any refusal inside ApplyFileInfo calls EnsureVisible, so the
  // dialog appears only when the user must act. With IShowAddDialog set, it is always shown.
  if (startNow && !context_.Options->IShowAddDialog) {
    ApplyFileInfo(true);
    return;
  }
  // A non-modal dialog returns at once; the modal path blocks in exec until the dialog closes.
  if (nonModal) {
    setModal(false);
    show();
    raise();
    activateWindow();
  } else {
    setModal(true);
    exec();
  }
}

void TAddDownloadDialog::SetLoginEnabled(bool enable, bool setCheckBox) {
  // setCheckBox is false when the box itself was clicked, because it already shows the new state.
  if (setCheckBox) LoginCheckBox->setChecked(enable);
  UserEdit->setEnabled(enable);
  PasswordEdit->setEnabled(enable);
}

void TAddDownloadDialog::EnsureVisible() {
  // An already visible dialog is left as it is; otherwise it is shown non-modal, so a dialog
  // applied without being shown can present its error without blocking.
  if (isVisible()) return;
  setModal(false);
  show();
  raise();
}

void TAddDownloadDialog::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
}

void TAddDownloadDialog::FormShow() {
  // Every show starts with the extra section closed, including a show through EnsureVisible.
  SetExtraSectionOpen(false);
}

void TAddDownloadDialog::SetExtraSectionOpen(bool open) {
  ExtraPanel->setVisible(open);
  AdvSpeedButton->setText(UiText(lsGeneralMessages, 13086, "Дополнительно") +
                          (open ? " <<" : " >>"));
}

void TAddDownloadDialog::AdvSpeedButtonClick() {
  // Toggles: a hidden section opens, a shown one closes.
  SetExtraSectionOpen(ExtraPanel->isHidden());
}

void TAddDownloadDialog::StartSpeedButtonClick() {
  ApplyFileInfo(true);
}

void TAddDownloadDialog::LaterSpeedButtonClick() {
  if (EditMode())
    reject();  // the changes are dropped
  else
    ApplyFileInfo(false);
}

void TAddDownloadDialog::ChangeDirSpeedButtonClick() {
  const QString folder = QFileDialog::getExistingDirectory(this, UiText(lsUserMessages, 14117),
                                                           SaveToComboBox->currentText());
  // An empty result means the chooser was cancelled, and the box keeps its text.
  if (folder.isEmpty()) return;
  // Deselects any history item, so the edit text holds only the chosen folder.
  SaveToComboBox->setCurrentIndex(-1);
  SaveToComboBox->setEditText(folder);
}

void TAddDownloadDialog::URLComboBoxChange() {
  // Without a site list the folder box is left alone.
  if (context_.Sites == nullptr) return;
  try {
    const TSitePassword* site = context_.Sites->FindSite(TextOf(URLComboBox));
    if (site != nullptr && !site->SaveTo.empty())
      SaveToComboBox->setEditText(QString::fromStdString(site->SaveTo));
  } catch (...) {
    // The site manager only offers a folder; the user's own input stays.
  }
}

bool TAddDownloadDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Enter is consumed in every filtered field, so no editable combo box or line edit handles it
    // itself, and the start button runs once.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      StartSpeedButtonClick();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TAddDownloadDialog::keyPressEvent(QKeyEvent* event) {
  // Enter that reaches the dialog itself, outside the filtered fields, also starts the download.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    StartSpeedButtonClick();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TAddDownloadDialog::CheckSaveFolder(std::string& saveDir) {
  // Downloads go to absolute paths only: a relative one would depend on the folder the
  // program happened to start in.
  if (saveDir.empty() || !fs::path(saveDir).is_absolute()) {
    EnsureVisible();
    // An empty box is refused here, and so is a path such as downloads/files.
    Error(lsGeneralMessages, 13053, ::Text(lsUserMessages, 14112));
    return false;
  }
  if (IsFolder(saveDir)) return true;
  EnsureVisible();
  // Asks whether to create the missing folder; a yes creates every missing level of the path.
  if (Question(lsGeneralMessages, 13054, ::Text(lsUserMessages, 14113)) == mrYes) {
    std::error_code error;
    // The error code is not read: the IsFolder check after it decides success, which also covers a
    // path that exists as a file.
    fs::create_directories(saveDir, error);
    if (!IsFolder(saveDir)) {
      Error(lsUserMessages, 14114, FillPlaceholders(::Text(lsUserMessages, 14115), saveDir));
      return false;
    }
    return true;
  }
  // No: the default folder takes the download, but only when it exists; otherwise the
  // download would fail on its first byte, so the user chooses again.
  const std::string& fallback = context_.Options->DefaultSaveFolder;
  if (fallback.empty() || !IsFolder(fallback)) return false;
  // The caller sees the replaced folder through saveDir, and the box shows it too.
  saveDir = fallback;
  SaveToComboBox->setEditText(QString::fromStdString(saveDir));
  return true;
}

bool TAddDownloadDialog::CheckChecksum(std::string& stored) {
  const std::string text = ChecksumField->Text();
  const TChecksumParse parse = ParseChecksumInput(text);
  // An empty field is accepted and leaves stored untouched, so the caller's empty string means no
  // checksum.
  if (parse.Error == TChecksumError::Empty) return true;
  if (!parse.Value) {
    EnsureVisible();
    // The message quotes the trimmed input, and focus goes to the field so it can be corrected.
    Error(lsDownloadMessages, 20130, ChecksumErrorText(parse.Error, Trimmed(text)));
    ChecksumField->Edit()->setFocus();
    return false;
  }
  // Keeps the parsed value in the form the list stores, not the text as typed.
  stored = parse.Value->Stored();
  return true;
}

bool TAddDownloadDialog::ApplyFileInfo(bool startNow) {
  const TBusy busy(busy_);
  const std::string urlText = TextOf(URLComboBox);
  // The order is length, validity, checksum, then folder. The first refusal shows its box and
  // returns false with the dialog open, so nothing is saved. The length message is filled with the
  // trimmed length and kMaxAddressLength.
  if (AddressTooLong(urlText)) {
    EnsureVisible();
    Error(lsUserMessages, 14110,
          FillPlaceholders(::Text(lsUserMessages, 14118), std::to_string(Trim(urlText).size()),
                           std::to_string(kMaxAddressLength)));
    return false;
  }
  if (!TURL(urlText).Valid) {
    EnsureVisible();
    Error(lsUserMessages, 14110, ::Text(lsUserMessages, 14111));
    return false;
  }
  std::string checksum;
  if (!CheckChecksum(checksum)) return false;
  std::string saveDir = TextOf(SaveToComboBox);
  if (!CheckSaveFolder(saveDir)) return false;
  TProgramOptions& options = *context_.Options;
  // When there is no default folder yet, offers to make the accepted folder the default, and saves
  // the options at once on yes.
  if (options.DefaultSaveFolder.empty()) {
    EnsureVisible();
    if (Question(lsGeneralMessages, 13054,
                 FillPlaceholders(::Text(lsUserMessages, 14116), saveDir)) == mrYes) {
      options.DefaultSaveFolder = saveDir;
      options.Save();
    }
  }
  // The histories get the address as typed, before trimming; only input that passed every check
  // reaches them.
  SaveHistoryReported(context_.TempDir, kSaveToHistory, saveDir, kHistoryLimit);
  SaveHistoryReported(context_.TempDir, kURLHistory, urlText, kHistoryLimit);

  // The entry itself gets the trimmed address.
  const std::string url = Trimmed(urlText);
  const std::string comment = CommentEdit->text().toStdString();
  const std::string saveAs = NameEdit->text().toStdString();
  const bool useLogin = LoginCheckBox->isChecked();
  const std::string user = UserEdit->text().toStdString();
  const std::string password = PasswordEdit->text().toStdString();
  const std::int32_t rateLimit = RateValue(RateLimitSpinEdit);
  if (EditMode()) {
    // A modal dialog lets the main loop run: the entry may have left the list meanwhile.
    if (context_.List->IndexOf(FileData) >= 0) {
      // The running job reads it with its settings, within a second.
      FileData->RateLimit = rateLimit;
      FileData->SetProperties(url, saveDir, comment, saveAs, useLogin, user, password);
      FileData->Checksum = checksum;
      context_.List->SaveToFile();
    }
  } else {
    // !startNow is true for the Later button; the browser context set by SetBrowserContext goes
    // with the new entry.
    TDownloadEntry* added = context_.List->Add(url, saveDir, comment, saveAs, useLogin, user,
                                               password, Referer, !startNow, Browser);
    // Set before the download's first tick, which is where a job could first finish.
    if (added != nullptr && (!checksum.empty() || rateLimit > 0)) {
      added->Checksum = checksum;
      added->RateLimit = rateLimit;
      // A second save happens only when a checksum or a rate limit was given; a null result from
      // Add skips both.
      context_.List->SaveToFile();
    }
  }
  // Also reached when an edited entry had already left the list, so an accepted dialog does not
  // mean the entry changed.
  accept();
  return true;
}
