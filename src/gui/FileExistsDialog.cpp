/*
 * Asks what to do when a new download's file name already belongs to another entry in the same
 * list: replace the old entry, rename the new one, or cancel the new one. Prepare records both
 * entries and the name, and Run checks that the clash still holds before showing the modal
 * question with a one-second countdown. When the countdown runs out, it cancels. answered_ records
 * that a button has acted, so that a later close or Escape does not also cancel. Detach lets go of
 * the entry from outside and closes the dialog if it is open.
 */
#include "gui/FileExistsDialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/Language.h"
#include "base/Platform.h"
#include "base/TextFormat.h"
#include "downloads/DownloadEntry.h"
#include "downloads/DownloadQueue.h"
#include "downloads/SessionServices.h"
#include "downloads/UserPrompts.h"
#include "gui/Pictures.h"
#include "gui/UiText.h"

namespace {

// A flat tool button with its object name and a minimum width of 90.
QToolButton* FlatButton(QWidget* parent, const char* name) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setAutoRaise(true);
  button->setMinimumWidth(90);
  return button;
}

// Puts the file name into the translated text.
QString Filled(int section, int number, const char* builtIn, const std::string& name) {
  return QString::fromStdString(
      FillPlaceholders(UiText(section, number, builtIn).toStdString(), name));
}

}  // namespace

// Stays on top and has only a title and close box; the timer stays disabled until Run starts the
// countdown.
TFileExistsDialog::TFileExistsDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      InfoLabel(new QLabel(this)),
      FileNameEdit(new QLineEdit(this)),
      RemoveSpeedButton(FlatButton(this, "RemoveSpeedButton")),
      RenameSpeedButton(FlatButton(this, "RenameSpeedButton")),
      CancelSpeedButton(FlatButton(this, "CancelSpeedButton")),
      Timer(Platform().CreateTimer()) {
  setObjectName("FileExistsDialogForm");
  setWindowIcon(ApplicationIcon());
  InfoLabel->setObjectName("InfoLabel");
  InfoLabel->setWordWrap(true);
  InfoLabel->setTextFormat(Qt::PlainText);
  InfoLabel->setMinimumWidth(329);
  FileNameEdit->setObjectName("FileNameEdit");
  FileNameEdit->setMinimumWidth(331);
  FileNameEdit->hide();
  FileNameEdit->setEnabled(false);

  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch();
  buttonRow->addWidget(RemoveSpeedButton);
  buttonRow->addWidget(RenameSpeedButton);
  buttonRow->addWidget(CancelSpeedButton);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 6, 6, 6);
  column->addWidget(InfoLabel);
  column->addWidget(FileNameEdit);
  column->addLayout(buttonRow);
  // The dialog takes the layout's size, so it grows and shrinks as the name edit is shown or
  // hidden.
  column->setSizeConstraint(QLayout::SetFixedSize);

  connect(RemoveSpeedButton, &QToolButton::clicked, this, [this] { RemoveSpeedButtonClick(); });
  connect(RenameSpeedButton, &QToolButton::clicked, this, [this] { RenameSpeedButtonClick(); });
  connect(CancelSpeedButton, &QToolButton::clicked, this, [this] { CancelSpeedButtonClick(); });
  Timer->SetInterval(1000);
  Timer->SetEnabled(false);
  Timer->OnTimer = [this] { TimerTimer(); };
  ApplyLanguage();
}

// Disabling the timer and clearing its callback keeps a late tick from reaching a dialog that is
// being destroyed.
TFileExistsDialog::~TFileExistsDialog() {
  Timer->SetEnabled(false);
  Timer->OnTimer = nullptr;
}

void TFileExistsDialog::ApplyLanguage() {
  RemoveSpeedButton->setText(UiText(lsOtherForms, 30220, "Заменить"));
  RemoveSpeedButton->setToolTip(
      UiText(lsOtherForms, 30221, "Заменить существующий в списке файл новым"));
  // Depends on renaming_, so a language change in the middle of renaming keeps the confirming
  // caption.
  RenameSpeedButton->setText(renaming_ ? UiText(lsGeneralMessages, 13011, "Ok")
                                       : UiText(lsOtherForms, 30222, "Переименовать"));
  RenameSpeedButton->setToolTip(UiText(lsOtherForms, 30223, "Указать новое имя для файла"));
  // Kept so the countdown can append seconds to the plain caption.
  FCancelText = UiText(lsGeneralMessages, 13014, "Отмена");
  CancelSpeedButton->setText(FCancelText);
  CancelSpeedButton->setToolTip(UiText(lsOtherForms, 30224, "Отменить закачку файла"));
  // The countdown changes the visible caption; a screen reader keeps the plain one.
  for (QToolButton* button : {RemoveSpeedButton, RenameSpeedButton, CancelSpeedButton})
    button->setAccessibleName(button->text());
  FileNameEdit->setAccessibleName(RenameSpeedButton->toolTip());
}

// Prepares and asks straight away, inside the caller.
void TFileExistsDialog::ShowCollision(int newIndex, int oldIndex, bool startNow,
                                      TDownloadEntry* newEntry) {
  Prepare(newIndex, oldIndex, startNow, newEntry);
  Run();
}

// Both entries are cleared first, so a failed check leaves FEntry null and Run does nothing. The
// check requires the new entry to still be at newIndex in its own list and oldIndex to hold an
// entry.
void TFileExistsDialog::Prepare(int newIndex, int oldIndex, bool startNow,
                                TDownloadEntry* newEntry) {
  FEntry = nullptr;
  FOld = nullptr;
  FStartNow = startNow;
  TDownloadQueue* list = newEntry != nullptr ? newEntry->Owner : nullptr;
  if (list == nullptr || list->At(newIndex) != newEntry || list->At(oldIndex) == nullptr) return;
  FEntry = newEntry;
  FOld = list->At(oldIndex);
  FFileName = newEntry->GetFileName();
}

// An open dialog is not run a second time. If the old entry has gone meanwhile, there is no clash
// left: the new entry is queued when asked to start, and no question appears.
void TFileExistsDialog::Run() {
  if (FEntry == nullptr || isVisible()) return;
  if (OldIndex() < 0) {
    if (FStartNow) FEntry->Queue();
    return;
  }
  renaming_ = false;
  ApplyLanguage();
  answered_ = false;
  setWindowTitle(Filled(lsOtherForms, 30214, "Предупреждение", FFileName));
  InfoLabel->setText(Filled(
      lsOtherForms, 30210, "Файл с именем уже существует в списке закачек. Вы хотите:", FFileName));
  InfoLabel->setAccessibleName(InfoLabel->text());
  FileNameEdit->setEnabled(false);
  FileNameEdit->hide();
  FileNameEdit->clear();
  RemoveSpeedButton->setEnabled(true);
  RemoveSpeedButton->show();
  // Each question gets the whole countdown, also a later one of the same entry.
  Timer->Tag = kCountdownSeconds;
  Timer->SetEnabled(true);
  // Blocks in a local event loop until Finish or Detach calls done().
  exec();
}

// detached_ makes a posted Run skip this dialog, and answered_ keeps reject and closeEvent from
// running the cancel path.
void TFileExistsDialog::Detach() {
  FEntry = nullptr;
  detached_ = true;
  StopCountdown();
  answered_ = true;
  if (isVisible()) done(QDialog::Rejected);
}

// The new entry's current position, or -1 once it has left its list.
int TFileExistsDialog::NewIndex() const {
  if (FEntry == nullptr || FEntry->Owner == nullptr) return -1;
  return FEntry->Owner->IndexOf(FEntry);
}

// Searched for each time because the list can change while the question is open.
int TFileExistsDialog::OldIndex() const {
  if (FEntry == nullptr || FEntry->Owner == nullptr || FOld == nullptr) return -1;
  TDownloadQueue& list = *FEntry->Owner;
  for (int i = 0; i < list.Count(); ++i) {
    TDownloadEntry* entry = list.At(i);
    // The same address alone could be a new entry made where a removed one was.
    if (entry == FOld && entry != FEntry && entry->GetFileName() == FFileName) return i;
  }
  return -1;
}

void TFileExistsDialog::StopCountdown() {
  Timer->SetEnabled(false);
}

void TFileExistsDialog::Finish() {
  answered_ = true;
  if (isVisible()) done(QDialog::Accepted);
}

void TFileExistsDialog::TimerTimer() {
  // Tag counts down: starting at N, the ticks show N down to 0, and the next tick, N+2 seconds
  // after the start, cancels.
  if (Timer->Tag == -1) {
    StopCountdown();
    CancelSpeedButtonClick();
    return;
  }
  CancelSpeedButton->setText(FCancelText + " (" + QString::number(Timer->Tag) + ")");
  --Timer->Tag;
}

// The old index is looked up before the deletion, so it is still valid for DeleteAt.
void TFileExistsDialog::RemoveSpeedButtonClick() {
  StopCountdown();
  answered_ = true;
  TDownloadEntry* entry = FEntry;
  if (entry != nullptr && entry->Owner != nullptr) {
    const int old = OldIndex();
    if (old >= 0) entry->Owner->DeleteAt(old);
    // Queued whatever the user chose when adding: replacing means downloading now.
    entry->Queue();
  }
  Finish();
}

// Tries NumberedFileName with 1, 2, … and returns the first name no other entry uses; a list of 3
// entries is tried up to 4.
std::string TFileExistsDialog::ProposeName() const {
  TDownloadQueue* list = FEntry != nullptr ? FEntry->Owner : nullptr;
  // Bounded: a list cannot hold more names than entries.
  const int limit = list != nullptr ? list->Count() + 1 : 1;
  for (int number = 1; number <= limit; ++number) {
    const std::string name = NumberedFileName(FFileName, number);
    if (list == nullptr || list->FindByFileName(name, FEntry) < 0) return name;
  }
  return NumberedFileName(FFileName, limit);
}

// The first click switches to rename mode and stops the countdown, leaving the question unanswered
// in list terms; the second click checks and applies the typed name.
void TFileExistsDialog::RenameSpeedButtonClick() {
  if (!renaming_) {
    StopCountdown();
    answered_ = true;
    renaming_ = true;
    setWindowTitle(Filled(lsOtherForms, 30211, "Переименование", FFileName));
    InfoLabel->setText(Filled(lsOtherForms, 30212, "Введите новое имя для файла", FFileName));
    InfoLabel->setAccessibleName(InfoLabel->text());
    RenameSpeedButton->setText(UiText(lsGeneralMessages, 13011, "Ok"));
    RenameSpeedButton->setAccessibleName(RenameSpeedButton->text());
    FileNameEdit->setEnabled(true);
    FileNameEdit->show();
    FileNameEdit->setText(QString::fromStdString(ProposeName()));
    FileNameEdit->setFocus();
    FileNameEdit->selectAll();
    RemoveSpeedButton->setEnabled(false);
    RemoveSpeedButton->hide();
    return;
  }
  // The name is taken as the list will use it, so that the check sees what will be stored.
  const std::string name = SafeFileName(FileNameEdit->text().trimmed().toStdString());
  TDownloadEntry* entry = FEntry;
  // A name is free when it is non-empty and no other entry uses it; an entry with no list accepts
  // any non-empty name.
  const bool free = entry != nullptr && !name.empty() &&
                    (entry->Owner == nullptr || entry->Owner->FindByFileName(name, entry) < 0);
  if (!free) {
    // On a taken or empty name the error is shown and the dialog stays open for another try.
    UserPrompts().ShowMessageBox(miError, Text(lsGeneralMessages, 13053), "OK", "OK", 30,
                                 UiText(lsOtherForms, 30213, "").toStdString());
    return;
  }
  entry->SetSaveAs(name);
  // Unlike replacing, renaming queues the entry only when the caller asked it to start.
  if (FStartNow) entry->Queue();
  Finish();
}

// Asks for the new entry's removal by its current index; if it has already gone, nothing is
// removed, and the dialog still closes.
void TFileExistsDialog::CancelSpeedButtonClick() {
  StopCountdown();
  const int index = NewIndex();
  if (index >= 0) SessionServices().RequestEntryRemoval(index);
  Finish();
}

void TFileExistsDialog::reject() {
  // Escape acts as cancel.
  if (!answered_) {
    CancelSpeedButtonClick();
    return;
  }
  // Once answered, Escape closes the dialog normally.
  QDialog::reject();
}

// The countdown stops either way; an unanswered close cancels the new entry.
void TFileExistsDialog::closeEvent(QCloseEvent* event) {
  StopCountdown();
  // After a first rename click the new entry stays as it is, unqueued.
  if (!answered_) CancelSpeedButtonClick();
  QDialog::closeEvent(event);
}

void TFileExistsDialog::keyPressEvent(QKeyEvent* event) {
  // Enter does nothing: only the buttons answer.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
  QDialog::keyPressEvent(event);
}
