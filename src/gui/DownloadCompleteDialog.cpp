/*
 * Tells the user that a download finished. It shows the file's name and icon, where it was saved,
 * its address, its size and, when the entry had an expected checksum, the result of checking it.
 * ShowComplete stores the entry and paths and fills the labels. Each of the three buttons, and
 * Return, Enter or Escape, first applies the don't-show box through TakeDontShow and then hides
 * the dialog. The two open buttons then hand the saved path to the desktop. Hiding keeps the
 * instance, so it can be filled again for the next download.
 */
#include "gui/DownloadCompleteDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/Language.h"
#include "base/Platform.h"
#include "base/SystemActions.h"
#include "downloads/DownloadEntry.h"
#include "downloads/ProgramOptions.h"
#include "gui/Pictures.h"
#include "gui/ProgressWindow.h"  // TValueLabel
#include "gui/UiText.h"

namespace {

constexpr int kIconSize = 32;
constexpr int kValueWidth = 300;

// A flat button with its text beside an optional icon; an empty icon name leaves it without one.
QToolButton* FlatButton(QWidget* parent, const char* name, const QString& icon) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setAutoRaise(true);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setMinimumWidth(90);
  if (!icon.isEmpty()) button->setIcon(ActionIcon(icon));
  return button;
}

}  // namespace

TDownloadCompleteDialog::TDownloadCompleteDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      IconImage(new QLabel(this)),
      FileLabel(new QLabel(this)),
      _SavedInLabel(new QLabel(this)),
      SavedInLabel(new TValueLabel(this)),
      _URLLabel(new QLabel(this)),
      URLLabel(new TValueLabel(this)),
      _SizeLabel(new QLabel(this)),
      SizeLabel(new QLabel(this)),
      _ChecksumLabel(new QLabel(this)),
      ChecksumLabel(new QLabel(this)),
      DontShowCheckBox(new QCheckBox(this)),
      OpenSpeedButton(FlatButton(this, "OpenSpeedButton", "document-open")),
      OpenFolderSpeedButton(FlatButton(this, "OpenFolderSpeedButton", "folder-open")),
      CancelSpeedButton(FlatButton(this, "CancelSpeedButton", "")) {
  setObjectName("DownloadCompleteDialogForm");
  setWindowIcon(ApplicationIcon());
  IconImage->setObjectName("IconImage");
  IconImage->setFixedSize(kIconSize, kIconSize);
  FileLabel->setObjectName("FileLabel");
  FileLabel->setTextFormat(Qt::PlainText);
  QFont bold = FileLabel->font();
  bold.setBold(true);
  FileLabel->setFont(bold);
  _SavedInLabel->setObjectName("_SavedInLabel");
  SavedInLabel->setObjectName("SavedInLabel");
  _URLLabel->setObjectName("_URLLabel");
  URLLabel->setObjectName("URLLabel");
  _SizeLabel->setObjectName("_SizeLabel");
  SizeLabel->setObjectName("SizeLabel");
  _ChecksumLabel->setObjectName("_ChecksumLabel");
  ChecksumLabel->setObjectName("ChecksumLabel");
  ChecksumLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  DontShowCheckBox->setObjectName("DontShowCheckBox");
  // The path and address labels get the same minimum width and can be selected for copying.
  for (QLabel* value : {static_cast<QLabel*>(SavedInLabel), static_cast<QLabel*>(URLLabel)}) {
    value->setMinimumWidth(kValueWidth);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }

  auto* head = new QHBoxLayout;
  head->addWidget(IconImage);
  head->addWidget(FileLabel, 1);
  auto* grid = new QGridLayout;
  grid->setColumnStretch(1, 1);
  grid->addWidget(_SavedInLabel, 0, 0);
  grid->addWidget(SavedInLabel, 0, 1);
  grid->addWidget(_URLLabel, 1, 0);
  grid->addWidget(URLLabel, 1, 1);
  grid->addWidget(_SizeLabel, 2, 0);
  grid->addWidget(SizeLabel, 2, 1);
  grid->addWidget(_ChecksumLabel, 3, 0);
  grid->addWidget(ChecksumLabel, 3, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OpenSpeedButton);
  buttons->addWidget(OpenFolderSpeedButton);
  buttons->addWidget(CancelSpeedButton);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 10, 10, 8);
  column->addLayout(head);
  column->addLayout(grid);
  column->addWidget(DontShowCheckBox);
  column->addLayout(buttons);
  // The dialog takes the layout's size, so it follows the texts shown and loses the checksum row's
  // height when that row is hidden.
  column->setSizeConstraint(QLayout::SetFixedSize);
  setMinimumWidth(387);

  connect(OpenSpeedButton, &QToolButton::clicked, this, [this] { OpenSpeedButtonClick(); });
  connect(OpenFolderSpeedButton, &QToolButton::clicked, this,
          [this] { OpenFolderSpeedButtonClick(); });
  connect(CancelSpeedButton, &QToolButton::clicked, this, [this] { CancelSpeedButtonClick(); });
  ApplyLanguage();
}

void TDownloadCompleteDialog::ApplyLanguage() {
  _SavedInLabel->setText(UiText(lsOtherForms, 30010, "Saved As:"));
  _URLLabel->setText(UiText(lsOtherForms, 30011, "URL:"));
  _SizeLabel->setText(UiText(lsOtherForms, 30012, "Size:"));
  _ChecksumLabel->setText(UiText(lsOtherForms, 30018, "Checksum:"));
  DontShowCheckBox->setText(UiText(lsOtherForms, 30013, "Don't show this dialog in future"));
  OpenSpeedButton->setText(UiText(lsOtherForms, 30014, "Открыть"));
  OpenSpeedButton->setToolTip(UiText(lsOtherForms, 30015, ""));
  OpenFolderSpeedButton->setText(UiText(lsOtherForms, 30016, "Открыть папку"));
  OpenFolderSpeedButton->setToolTip(UiText(lsOtherForms, 30017, ""));
  CancelSpeedButton->setText(UiText(lsGeneralMessages, 13014, "Отмена"));
  for (QToolButton* button : {OpenSpeedButton, OpenFolderSpeedButton, CancelSpeedButton})
    button->setAccessibleName(button->text());
  // Before the first ShowComplete there is no file name, and the title is left as it is.
  if (!FFileName.empty())
    setWindowTitle(QString::fromStdString(FFileName) + " - " +
                   UiText(lsOtherForms, 30000, "Download file complete"));
}

void TDownloadCompleteDialog::ShowComplete(TDownloadEntry* entry, const std::string& fileName,
                                           std::int64_t size, const std::string& url,
                                           const std::string& fullPath) {
  // These values are kept for the buttons, which act after the dialog is shown.
  FEntry = entry;
  FFileName = fileName;
  FSize = size;
  FURL = url;
  FFullPath = fullPath;
  ApplyLanguage();
  FileLabel->setText(QString::fromStdString(fileName));
  FileLabel->setAccessibleName(FileLabel->text());
  SavedInLabel->SetFullText(QString::fromStdString(fullPath), true);
  URLLabel->SetFullText(QString::fromStdString(url), true);
  // The size is the raw byte count, such as 1048576 bytes, with no scaling to larger units.
  SizeLabel->setText(QString::number(size) + " " + UiText(lsGeneralMessages, 13072, "bytes"));
  // Only a download that had an expected checksum reaches this dialog with a finding.
  const std::string finding = entry != nullptr ? entry->ChecksumFinding() : std::string();
  const bool checked = !finding.empty();
  ChecksumLabel->setText(Q(finding));
  // With no finding, the label and its caption are both hidden, so the whole checksum row
  // disappears.
  _ChecksumLabel->setVisible(checked);
  ChecksumLabel->setVisible(checked);
  // Each notice starts with the box unticked.
  DontShowCheckBox->setChecked(false);
  // A desktop without an icon theme has no picture for the file's type: the program's own.
  QPixmap picture = QFileIconProvider()
                        .icon(QFileInfo(QString::fromStdString(fullPath)))
                        .pixmap(kIconSize, kIconSize);
  // An icon that yields no pixmap falls back to the program's own icon.
  if (picture.isNull()) picture = ApplicationIcon().pixmap(kIconSize, kIconSize);
  IconImage->setPixmap(picture);
  // raise and activateWindow also bring an already visible notice to the front for the new
  // download.
  show();
  raise();
  activateWindow();
}

void TDownloadCompleteDialog::TakeDontShow() {
  // The setting changes only when the box is ticked and the entry has program options, and it is
  // then saved at once.
  if (!DontShowCheckBox->isChecked() || FEntry == nullptr || FEntry->Options == nullptr) return;
  FEntry->Options->ShowDownloadCompleteDialog = false;
  FEntry->Options->Save();
}

void TDownloadCompleteDialog::OpenSpeedButtonClick() {
  TakeDontShow();
  // Closed first: whatever the desktop does with the file, the notice has done its work.
  hide();
  OpenDownloadedFile(FFullPath);
}

void TDownloadCompleteDialog::OpenFolderSpeedButtonClick() {
  TakeDontShow();
  // Hidden before the file manager opens, as with opening the file.
  hide();
  Platform().ShowInFileManager(FFullPath);
}

void TDownloadCompleteDialog::CancelSpeedButtonClick() {
  TakeDontShow();
  hide();
}

void TDownloadCompleteDialog::keyPressEvent(QKeyEvent* event) {
  // Return and Enter act as Open and Escape as Cancel, so the don't-show box is applied from the
  // keyboard too, in place of QDialog's default handling.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    OpenSpeedButtonClick();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    CancelSpeedButtonClick();
    return;
  }
  QDialog::keyPressEvent(event);
}
