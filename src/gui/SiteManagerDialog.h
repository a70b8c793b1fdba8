#pragma once

#include <QDialog>
#include <QString>

#include <array>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TDownloadQueue;
class TSitePassword;
class TSitePasswordList;

// The small dialog in which a site of the site manager is added or changed: its name, a
// login and optionally a folder for its downloads. One instance serves the whole run; the
// settings dialog's site page opens it. Refusals (a name without a dot, too short, or one
// that is already in the list) come from the site list as message boxes, and the dialog then
// stays open with what was typed.
class TSiteManagerDialog : public QDialog {
  Q_OBJECT
 public:
  // sites may be null (OK then does nothing); tempDir holds the folder history.
  TSiteManagerDialog(QWidget* parent, TSitePasswordList* sites, std::string tempDir);

  // The list whose hosts are offered when adding; may be null. The main window changes it
  // when the user opens another list.
  void SetDownloadList(TDownloadQueue* list) { downloadList_ = list; }

  // Fills the dialog for entry (or for a new site when null) and shows it modally. Returns
  // QDialog::Accepted when the site list took the values.
  int ShowSite(TSitePassword* entry);
  void ApplyLanguage();

  // Asks for a folder (prompt, starting folder); "" when the user chose none. Tests replace it.
  std::function<QString(const QString& prompt, const QString& start)> ChooseFolder;

  static constexpr int kHistoryLimit = 20;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void UseSaveToCheckBoxClick();
  void OkSpeedButtonClick();
  void ChangeDirSpeedButtonClick();

  TSitePasswordList* sites_;                // not owned
  TDownloadQueue* downloadList_ = nullptr;  // not owned
  std::string tempDir_;
  TSitePassword* Entry = nullptr;  // not owned; the site being edited, null when adding

  QLabel* SiteLabel;
  QComboBox* SiteComboBox;
  QGroupBox* SPUserPwdGroupBox;
  QLabel* UserLabel;
  QLineEdit* UserEdit;
  QLabel* PasswordLabel;
  QLineEdit* PasswordEdit;
  QGroupBox* SaveToGroupBox;
  QCheckBox* UseSaveToCheckBox;
  QLabel* SaveToLabel;
  QComboBox* SaveToComboBox;
  QPushButton* ChangeDirSpeedButton;
  QPushButton* OkSpeedButton;
  QPushButton* CancelSpeedButton;
};

// --- The site page's editing, shared with the settings dialog ----------------------------

// The texts of a site's row on the site page: site, user, "*****" when it has a password
// (else ""), folder.
std::array<std::string, 4> SiteRowTexts(const TSitePassword& site);

// Asks whether the site at index should be deleted and deletes it on Yes. True when it was
// deleted; false for No or an index outside the list.
bool AskDeleteSite(TSitePasswordList& sites, int index);
