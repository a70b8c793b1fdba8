#pragma once

#include <QDialog>
#include <string>

#include "engine/BrowserContext.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QPushButton;
class QWidget;
class TChecksumField;
class TDownloadEntry;
class TDownloadQueue;
class TProgramOptions;
class TSitePasswordList;

// What the add-download dialog works on; none of it is owned.
struct TFileInfoContext {
  TDownloadQueue* List = nullptr;
  TProgramOptions* Options = nullptr;
  TSitePasswordList* Sites = nullptr;  // may be null
  std::string TempDir;                 // the program's temp/ folder (histories)
};

// The add-download dialog. Questions and errors go through UserPrompts().ShowMessageBox.
class TAddDownloadDialog : public QDialog {
  Q_OBJECT
 public:
  TAddDownloadDialog(QWidget* parent, const TFileInfoContext& context);
  void ShowFileInfo(bool startNow, TDownloadEntry* fileData, const std::string& url,
                    const std::string& referer, const std::string& fileName, bool nonModal,
                    int offset, const std::string& comment);
  bool ApplyFileInfo(bool startNow);
  // What the browser sent with the address it handed over; the new download takes it.
  void SetBrowserContext(TBrowserContext browser) { Browser = std::move(browser); }
  void ApplyLanguage();

  // True while ShowFileInfo or ApplyFileInfo runs (a message box or the list may run a
  // nested event loop meanwhile): the dialog must not be freed then, even when hidden.
  bool Busy() const { return busy_ > 0; }

  // Where the dialog opens before the caller's offset.
  static constexpr int kDesignLeft = 294;
  static constexpr int kDesignTop = 222;
  static constexpr int kHistoryLimit = 20;
  // The histories of the address and folder boxes (base/History.h).
  static constexpr const char* kURLHistory = "URLComboBox";
  static constexpr const char* kSaveToHistory = "SaveToComboBox";

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void SetLoginEnabled(bool enable, bool setCheckBox);
  void EnsureVisible();
  void FormShow();
  void AdvSpeedButtonClick();
  void StartSpeedButtonClick();
  void LaterSpeedButtonClick();
  void ChangeDirSpeedButtonClick();
  void URLComboBoxChange();
  void SetExtraSectionOpen(bool open);
  bool EditMode() const { return FileData != nullptr; }
  // The folder a download is saved in: false (and the dialog stays open) when there is
  // none usable; saveDir may be replaced by the default folder.
  bool CheckSaveFolder(std::string& saveDir);
  // The checksum field's value as the list stores it ("" when empty): false (and the dialog
  // stays open with the reason) when it is malformed.
  bool CheckChecksum(std::string& stored);

  TFileInfoContext context_;
  std::string Referer;
  TBrowserContext Browser;             // never shown
  TDownloadEntry* FileData = nullptr;  // not owned; the entry being edited
  int busy_ = 0;

  QLabel* URLLabel;
  QComboBox* URLComboBox;
  QLabel* SaveToLabel;
  QComboBox* SaveToComboBox;
  QPushButton* ChangeDirSpeedButton;
  QLabel* CommentLabel;
  QLineEdit* CommentEdit;
  TChecksumField* ChecksumField;
  QPushButton* StartSpeedButton;
  QPushButton* LaterSpeedButton;
  QPushButton* AdvSpeedButton;
  QWidget* ExtraPanel;
  QLabel* NameLabel;
  QLineEdit* NameEdit;
  QCheckBox* LoginCheckBox;
  QLabel* UserLabel;
  QLineEdit* UserEdit;
  QLabel* PasswordLabel;
  QLineEdit* PasswordEdit;
  QLabel* RateLimitLabel;
  QSpinBox* RateLimitSpinEdit;  // KiB/s; 0 = the settings' per-download limit
};
