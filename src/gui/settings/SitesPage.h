#pragma once

#include "gui/settings/SettingsPage.h"

class QPushButton;
class QTreeWidget;

// The site manager's list: the sites with their logins and folders, added, edited and
// deleted at once (the list is stored by the main window, not by OK).
class TSitesPage : public TSettingsPage {
  Q_OBJECT
 public:
  TSitesPage(TSettingsContext& context, QWidget* parent);

  void Load(const TProgramOptions& options) override;
  bool Save(TProgramOptions& options) override;
  void ApplyLanguage() override;

  void RefreshSiteList();

 private:
  void AddSite();
  void EditSite();
  void DeleteSite();
  void SiteHeaderClicked(int column);
  void UpdateSiteButtons();

  QTreeWidget* SPListView;
  QPushButton* AddSPSpeedButton;
  QPushButton* EditSPSpeedButton;
  QPushButton* DeleteSPSpeedButton;
};
