#pragma once

#include <QDialog>

#include <array>
#include <string>
#include <vector>

#include "downloads/ConnectionType.h"
#include "gui/settings/SettingsPage.h"

class QListWidget;
class QPushButton;
class QStackedWidget;
class TAutomationPage;
class TConnectionPage;
class TDownloadsPage;
class TGeneralPage;
class TOtherPage;
class TProgramOptions;
class TProxyPage;
class TSchedulePage;
class TSitesPage;

// The settings dialog: every setting of the program and the site manager's list, on eight
// pages, each a class of its own. Made once and reused; ShowOptions fills it from the
// settings and shows it modally, ApplyOptions stores it back and saves. What the desktop
// supplies (TSettingsHooks) may be replaced after it is made.
class TSettingsDialog : public QDialog, public TSettingsHooks {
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

  // host answers for autostart, clipboard monitoring, scheduler, dial-up and the site list;
  // programFolder (ending in "/") holds typeconn.cfg, temp/ and help/.
  TSettingsDialog(QWidget* parent, const std::string& programFolder, TSettingsHost host = {});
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
  const std::vector<TConnectionType>& ConnectionTypes() const;

 private:
  void SetPage(int index);
  void FillControls();
  // False (the user told, the control focused) when a value cannot be stored.
  bool Validate();
  void HelpSpeedButtonClick();
  void Changed();

  TSettingsContext context_;

  QListWidget* PageList;
  QStackedWidget* PageControl;
  QPushButton* OkSpeedButton;
  QPushButton* ApplySpeedButton;
  QPushButton* HelpSpeedButton;
  QPushButton* CancelSpeedButton;

  TGeneralPage* generalPage_;
  TConnectionPage* connectionPage_;
  TDownloadsPage* downloadsPage_;
  TProxyPage* proxyPage_;
  TAutomationPage* automationPage_;
  TSitesPage* sitesPage_;
  TSchedulePage* schedulePage_;
  TOtherPage* otherPage_;
  std::array<TSettingsPage*, kPageCount> pages_{};
};
