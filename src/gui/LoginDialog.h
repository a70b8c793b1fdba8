#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;
class TDownloadEntry;

// Asks for a user name and password when a server refuses a download for want of them. Not
// modal: other downloads go on, and the one that asked stays stopped until the user answers.
class TLoginDialog : public QDialog {
 public:
  explicit TLoginDialog(QWidget* parent = nullptr);

  // Messages of this many characters or more get the tall message area.
  static constexpr int kTallMessageLength = 36;

  // Fills the dialog for the entry and shows it; an empty message shows the standard one.
  void ShowLogin(TDownloadEntry* entry, const std::string& message);
  void ApplyLanguage();
  // The entry goes: OK does nothing any more.
  void Detach() { FEntry = nullptr; }
  void OkSpeedButtonClick();
  bool TallMessage() const { return tall_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void SetMessageArea(bool tall);

  TDownloadEntry* FEntry = nullptr;  // not owned
  QLabel* InfoLabel;
  QLabel* _ServerLabel;
  QLineEdit* ServerEdit;
  QLabel* UserLabel;
  QLineEdit* UserEdit;
  QLabel* PasswordLabel;
  QLineEdit* PasswordEdit;
  QCheckBox* AddToSiteListCheckBox;
  QToolButton* OkSpeedButton;
  bool tall_ = true;
};
