/*
 * Shows and edits an entry's expected checksum. For a downloaded entry it also offers a button
 * that hashes the file with SHA-256 through the platform's digest runner. ShowEntry resets the
 * field for each entry and decides whether the button is shown. ComputeClick starts a run held in
 * run_: its progress callback writes a percentage on the button, and its finish callback shows the
 * result and copies it to the clipboard. A run is dropped by a new entry, by hiding or by
 * finishing, and ApplyLanguage restores the button's caption only while no run holds it.
 */
#include "gui/ChecksumField.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "base/Language.h"
#include "base/Platform.h"
#include "downloads/DownloadEntry.h"
#include "gui/UiText.h"

// The result label belongs to the parent rather than to this field, so the dialog can lay it out
// on a row of its own under the field.
TChecksumField::TChecksumField(QWidget* parent)
    : QWidget(parent),
      Label_(new QLabel(this)),
      Edit_(new QLineEdit(this)),
      ComputeButton_(new QPushButton(this)),
      ResultLabel_(new QLabel(parent)) {
  setObjectName("ChecksumField");
  Label_->setObjectName("ChecksumLabel");
  Edit_->setObjectName("ChecksumEdit");
  ComputeButton_->setObjectName("ComputeChecksumButton");
  ResultLabel_->setObjectName("ChecksumResultLabel");
  // A SHA-512 line of a sums file is long; the field takes it whole.
  Edit_->setMaxLength(1024);
  Label_->setBuddy(Edit_);
  ComputeButton_->setAutoDefault(false);
  ResultLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  ResultLabel_->setWordWrap(true);
  // One row, so that the dialog's label lines up with the edit; a hidden button takes no room.
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(Edit_, 1);
  row->addWidget(ComputeButton_);
  connect(ComputeButton_, &QPushButton::clicked, this, [this] { ComputeClick(); });
  ShowEntry(nullptr);
  ApplyLanguage();
}

TChecksumField::~TChecksumField() = default;

void TChecksumField::ShowEntry(const TDownloadEntry* entry) {
  // The run under way is dropped before anything else is reset for the new entry.
  run_.reset();
  computed_.clear();
  Edit_->setText(entry != nullptr ? Q(entry->Checksum) : QString());
  // Only a downloaded entry has a file to hash. For a new download or an unfinished one, file_
  // stays empty and the button is hidden.
  file_ = entry != nullptr && entry->State == dsDownloaded ? entry->FileName : std::string();
  ComputeButton_->setVisible(!file_.empty());
  ComputeButton_->setEnabled(true);
  ResultLabel_->clear();
  ResultLabel_->hide();
  ApplyLanguage();
}

void TChecksumField::ApplyLanguage() {
  Label_->setText(UiText(lsOtherForms, 30315, "Checksum:"));
  Edit_->setPlaceholderText(
      UiText(lsOtherForms, 30319, "sha256:HEX, the value alone, or a line of a SHA256SUMS file"));
  Edit_->setAccessibleName(Label_->text());
  // Selectable, so it takes focus: a screen reader names it with its row.
  ResultLabel_->setAccessibleName(Label_->text());
  // While a run is under way the button shows its progress, so a language change leaves that text
  // alone.
  if (!run_) ComputeButton_->setText(UiText(lsOtherForms, 30316, "Compute SHA-256"));
}

std::string TChecksumField::Text() const {
  return Edit_->text().toStdString();
}

void TChecksumField::hideEvent(QHideEvent* event) {
  // Nobody would see the outcome: the hashing stops with the dialog.
  run_.reset();
  ComputeButton_->setEnabled(true);
  ApplyLanguage();
  QWidget::hideEvent(event);
}

void TChecksumField::ComputeClick() {
  // A click with no file, or a second click while a run is held, does nothing.
  if (file_.empty() || run_) return;
  ComputeButton_->setEnabled(false);
  ComputeButton_->setText(UiText(lsOtherForms, 30318, "Computing..."));
  run_ = Platform().StartDigest(
      file_, TDigestAlgorithm::SHA256,
      [this](std::int64_t done, std::int64_t total) {
        // A zero total leaves the caption as it is. Otherwise the share is whole percent, rounded
        // down: 50 of 200 bytes shows 25%.
        if (total > 0)
          ComputeButton_->setText(UiText(lsOtherForms, 30318, "Computing...") + " " +
                                  QString::number(done * 100 / total) + "%");
      },
      [this](const TDigestOutcome& outcome) {
        // The run is dropped before ApplyLanguage is called, so the button gets its normal caption
        // back.
        run_.reset();
        ComputeButton_->setEnabled(true);
        ApplyLanguage();
        ResultLabel_->show();
        if (!outcome.Ok) {
          ResultLabel_->setText(Q(outcome.Error));
          return;
        }
        computed_ = outcome.Hex;
        QGuiApplication::clipboard()->setText(Q(outcome.Hex));
        ResultLabel_->setText("SHA-256: " + Q(outcome.Hex) + "\n" +
                              UiText(lsOtherForms, 30317, "Copied to the clipboard."));
      });
  // A null run means the hashing could not start, so the button is given back at once and no
  // result line appears.
  if (!run_) {
    ComputeButton_->setEnabled(true);
    ApplyLanguage();
  }
}
