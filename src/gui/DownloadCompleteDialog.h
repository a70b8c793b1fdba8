#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

class QCheckBox;
class QLabel;
class QToolButton;
class TDownloadEntry;
class TValueLabel;

// Tells that a download has finished and offers to open the file or its folder. A ticked
// "don't show" box switches the notice off when a button answers (not by the close box).
class TDownloadCompleteDialog : public QDialog {
 public:
  explicit TDownloadCompleteDialog(QWidget* parent = nullptr);

  void ShowComplete(TDownloadEntry* entry, const std::string& fileName, std::int64_t size,
                    const std::string& url, const std::string& fullPath);
  void ApplyLanguage();
  // The entry goes: the buttons only close the dialog.
  void Detach() { FEntry = nullptr; }

  void OpenSpeedButtonClick();
  void OpenFolderSpeedButtonClick();
  void CancelSpeedButtonClick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void TakeDontShow();

  TDownloadEntry* FEntry = nullptr;  // not owned
  std::string FFileName;
  std::string FFullPath;
  std::string FURL;
  std::int64_t FSize = 0;

  QLabel* IconImage;
  QLabel* FileLabel;
  QLabel* _SavedInLabel;
  TValueLabel* SavedInLabel;
  QLabel* _URLLabel;
  TValueLabel* URLLabel;
  QLabel* _SizeLabel;
  QLabel* SizeLabel;
  QLabel* _ChecksumLabel;
  QLabel* ChecksumLabel;  // the expected checksum's match; hidden without one
  QCheckBox* DontShowCheckBox;
  QToolButton* OpenSpeedButton;
  QToolButton* OpenFolderSpeedButton;
  QToolButton* CancelSpeedButton;
};
