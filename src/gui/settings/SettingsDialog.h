#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "downloads/ConnectionType.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTimeEdit;
class QTreeWidget;
class QWidget;
class TMainForm;
class TProgramOptions;
class TSitePassword;

// The settings dialog: every setting of the program and the site manager's list, on eight
// pages. Made once and reused; ShowOptions fills it from the settings and shows it modally,
// ApplyOptions stores it back and saves.
class TSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  // Pages, in the order the main window's commands name them.
  enum TPage {
    pgGeneral = 0,
    pgConnection = 1,
    pgDownloads = 2,
    pgProxy = 3,
    pgAutomation = 4,
    pgSites = 5,
    pgSchedule = 6,
    pgOther = 7,
  };
  static constexpr int kPageCount = 8;
  static constexpr int kHistoryLimit = 20;

  // mainForm (the parent) answers for autostart, clipboard monitoring, scheduler, dial-up and
  // the site list; programFolder (ending in "/") holds typeconn.cfg, temp/ and help/.
  TSettingsDialog(TMainForm* mainForm, const std::string& programFolder);
  ~TSettingsDialog() override;

  // Fills the dialog from options, selects the page (a page that does not exist shows the
  // first) and shows it modally. Returns the dialog's result.
  int ShowOptions(TProgramOptions& options, int pageIndex);
  // Stores the dialog into the settings and saves them; false when something was refused
  // (then the dialog stays open). Nothing is stored when a value is invalid.
  bool ApplyOptions();
  void LoadConnectionTypes();
  void RefreshSiteList();
  void ApplyLanguage();
  // Forgets the settings it works on; the main window calls it before freeing them.
  void Detach();

  int CurrentPage() const;
  const std::vector<TConnectionType>& ConnectionTypes() const { return ConnectionTypes_; }

  // --- What the desktop supplies; tests replace them ---
  // The folder dialog (caption, start folder); "" when cancelled.
  std::function<QString(const QString& caption, const QString& folder)> ChooseFolder;
  // The file dialog for the virus scanner (start folder); "" when cancelled.
  std::function<QString(const QString& folder)> ChooseScanner;
  // The site dialog for a site (null: a new one); returns the dialog's result. While unset,
  // sites can be listed and deleted here but not added or edited.
  std::function<int(TSitePassword* site)> ShowSite;
  // The dial-up entries offered; by default the platform's.
  std::function<std::vector<std::string>()> DialUpEntries;
  // The stored login of a dial-up entry, and storing one; unset while the main window has no
  // dial-up wrapper.
  std::function<bool(const std::string& entry, std::string& user, std::string& password)>
      GetDialParams;
  std::function<bool(const std::string& entry, const std::string& user,
                     const std::string& password)>
      SetDialParams;
  // The program that registers the browser add-on's native host; the box is offered only
  // when it exists.
  std::string BarHelper;
  // The virus scanners this platform may have, looked up on PATH, first found first offered.
  std::vector<std::string> SuggestedScanners{"clamscan", "clamdscan"};

 private:
  void CreateGeneralPage(QWidget* page);
  void CreateConnectionPage(QWidget* page);
  void CreateDownloadsPage(QWidget* page);
  void CreateProxyPage(QWidget* page);
  void CreateAutomationPage(QWidget* page);
  void CreateSitesPage(QWidget* page);
  void CreateSchedulePage(QWidget* page);
  void CreateOtherPage(QWidget* page);
  void ConnectChanges();
  void SetPage(int index);

  void FillControls();
  // False (the user told, the control focused) when a value cannot be stored.
  bool Validate();
  void SaveHistories();

  void TypeSpeedComboBoxChange(bool byUser);
  void UpdateDialUpControls();
  void ConnectionComboBoxChange();
  void DialUpApplySpeedButtonClick();
  void UpdateProxyControls();
  void AutoHangUpCheckBoxClick();
  void AntiVirusCheckBoxClick();
  void FindAVPathSpeedButtonClick();
  void AntivirusFileNameComboBoxChange();
  void ChangeDirSpeedButtonClick();
  void ShedulerWhenComboBoxChange();
  void UpdateScheduleControls();
  void AddSite();
  void EditSite();
  void DeleteSite();
  void SiteHeaderClicked(int column);
  void UpdateSiteButtons();
  void HelpSpeedButtonClick();
  void Changed();

  TMainForm* mainForm_;  // not owned (the parent)
  std::string programFolder_;
  TProgramOptions* options_ = nullptr;  // not owned; set while shown
  std::vector<TConnectionType> ConnectionTypes_;
  bool barState_ = false;           // the browser box as it was shown
  bool dialUpUnavailable_ = false;  // no dial-up on this computer
  bool filling_ = false;            // controls are being filled: not the user's changes

  struct TCaption {
    QObject* Target;
    int Section;
    int Number;
    const char* BuiltIn;
    const char* Around;  // "g": a group box title with a blank either side; "s": a blank after
  };
  std::vector<TCaption> captions_;
  void Caption(QObject* target, int section, int number, const char* builtIn,
               const char* around = "");
  void Hint(QWidget* target, int section, int number, const char* builtIn);
  struct THint {
    QWidget* Target;
    int Section;
    int Number;
    const char* BuiltIn;
  };
  std::vector<THint> hints_;

  QListWidget* PageList;
  QStackedWidget* PageControl;
  QPushButton* OkSpeedButton;
  QPushButton* ApplySpeedButton;
  QPushButton* HelpSpeedButton;
  QPushButton* CancelSpeedButton;

  // Page 0
  QCheckBox* StartUpCheckBox;
  QCheckBox* URLMonitoringCheckBox;
  QGroupBox* IntegrationOptionsGroupBox;
  QCheckBox* IEIntegrCheckBox;
  QCheckBox* ShowTVXBarCheckBox;
  QGroupBox* AutoStartGroupBox;
  QPlainTextEdit* DownloadExtensionsMemo;
  QPushButton* ResetToDefaultExtSpeedButton;
  // Page 1
  QGroupBox* ConnectionTypeGroupBox;
  QComboBox* TypeSpeedComboBox;
  QLabel* SpeedLabel;
  QGroupBox* DialUpGroupBox;
  QCheckBox* UseDialUPCheckBox;
  QLabel* DialUpConnectionLabel;
  QComboBox* ConnectionComboBox;
  QLabel* DialUpUserLabel;
  QLineEdit* DialUpLoginEdit;
  QLabel* DialUpPasswordLabel;
  QLineEdit* DialUpPasswordEdit;
  QPushButton* DialUpApplySpeedButton;
  QLabel* NumberRedialLabel;
  QSpinBox* NumberRedialSpinEdit;
  QCheckBox* DialUpNumberAttemptsNotLimitCheckBox;
  QLabel* PauseBetweenRedialLabel;
  QSpinBox* PauseBetweenRedialSpinEdit;
  QLabel* SecLabel;
  // Page 2
  QGroupBox* DFolderGroupBox;
  QComboBox* SaveToComboBox;
  QPushButton* ChangeDirSpeedButton;
  QGroupBox* OtherConnectionGroupBox;
  QComboBox* MaxDownloadsComboBox;
  QComboBox* MaxSectionsComboBox;
  QComboBox* MaxErrorsComboBox;
  QComboBox* AntiFreezeTimerIntervalComboBox;
  QComboBox* AttemptPauseComboBox;
  QComboBox* MinSectionSizeComboBox;
  // Page 3
  QCheckBox* UseHTTPProxyCheckBox;
  QComboBox* HTTPProxyServerComboBox;
  QLineEdit* HTTPProxyPortEdit;
  QLineEdit* HTTPProxyUserEdit;
  QLineEdit* HTTPProxyPasswordEdit;
  QCheckBox* UseFTPProxyCheckBox;
  QComboBox* FTPProxyServerComboBox;
  QLineEdit* FTPProxyPortEdit;
  QLineEdit* FTPProxyUserEdit;
  QLineEdit* FTPProxyPasswordEdit;
  QCheckBox* UseFTPPasvModeCheckBox;
  // Page 4
  QCheckBox* AutoHangUpCheckBox;
  QCheckBox* AutoShutDownCheckBox;
  QCheckBox* AntiVirusCheckBox;
  QComboBox* AntivirusFileNameComboBox;
  QPushButton* FindAVPathSpeedButton;
  QLineEdit* AntiVirusParametersEdit;
  QGroupBox* FastUpdateGroupBox;
  QCheckBox* UseFastUpdateCheckBox;
  QComboBox* FUIntervalComboBox;
  // Page 5
  QTreeWidget* SPListView;
  QPushButton* AddSPSpeedButton;
  QPushButton* EditSPSpeedButton;
  QPushButton* DeleteSPSpeedButton;
  // Page 6
  QCheckBox* StartShCheckBox;
  QComboBox* ShedulerWhenComboBox;
  QLabel* DayShLabel;
  QDateEdit* DateShPicker;
  QPushButton* CurrDateShSpeedButton;
  QListWidget* DayShRxCheckListBox;
  QTimeEdit* TimeStartShPicker;
  QPushButton* CurrTimeSh1SpeedButton;
  QCheckBox* StopShCheckBox;
  QTimeEdit* TimeStopShPicker;
  QPushButton* CurrTimeSh2SpeedButton;
  QCheckBox* AlwaysStopShCheckBox;
  QCheckBox* ShutDownShCheckBox;
  QCheckBox* QuitShCheckBox;
  QCheckBox* HangUpShCheckBox;
  QCheckBox* SheduledUncheckFilesCheckBox;
  // Page 7
  QTabWidget* OtherPageControl;
  QCheckBox* IShowAddDialogCheckBox;
  QCheckBox* ShowDownloadCompleteCheckBox;
  QCheckBox* IShowProgressWindowOnBeginCheckBox;
  QCheckBox* IAskWhenDeleteCheckBox;
  QCheckBox* IAddItemToBeginCheckBox;
  QCheckBox* ISortByDateWhenAppStartCheckBox;
  QCheckBox* IAutomaticallyDeleteDownloadedCheckBox;
  QComboBox* UserAgentComboBox;
  QCheckBox* UseHTTP1_1CheckBox;
  QCheckBox* UseCookiesCheckBox;
  QCheckBox* UseReffererCheckBox;
  QCheckBox* UseCheckLastModifiedCheckBox;
};

// The parameters a known virus scanner takes, found by the scanner's file name (case
// ignored); "" when the name is none of them.
std::string KnownScannerParameters(const std::string& scannerPath);
