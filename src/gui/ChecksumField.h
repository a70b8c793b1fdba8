#pragma once

#include <QWidget>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class TDigestRun;
class TDownloadEntry;

// The add-download dialog's checksum line: the expected checksum the user types or pastes,
// and for a downloaded entry's properties a button that computes the file's SHA-256 away
// from the main loop and copies it to the clipboard.
class TChecksumField : public QWidget {
  Q_OBJECT
 public:
  explicit TChecksumField(QWidget* parent);
  ~TChecksumField() override;

  // The entry whose properties are shown (its checksum, and its file to hash when it is
  // downloaded); null for a new download. A hashing under way is dropped.
  void ShowEntry(const TDownloadEntry* entry);
  void ApplyLanguage();
  // The field's text as typed.
  std::string Text() const;
  QLineEdit* Edit() const { return Edit_; }
  QLabel* Label() const { return Label_; }
  // The computed digest's line, laid out by the dialog under the field.
  QLabel* Result() const { return ResultLabel_; }
  // The last computed digest ("" until one is done).
  const std::string& ComputedHex() const { return computed_; }

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void ComputeClick();

  QLabel* Label_;
  QLineEdit* Edit_;
  QPushButton* ComputeButton_;
  QLabel* ResultLabel_;
  std::string file_;  // the downloaded file to hash; "" when there is none
  std::string computed_;
  std::unique_ptr<TDigestRun> run_;
};
