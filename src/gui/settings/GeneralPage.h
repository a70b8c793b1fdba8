#pragma once

#include "gui/settings/SettingsPage.h"

class QCheckBox;
class QGroupBox;
class QPlainTextEdit;
class QPushButton;

// Start at login, clipboard monitoring, the browsers and the extensions started at once.
class TGeneralPage : public TSettingsPage {
  Q_OBJECT
 public:
  TGeneralPage(TSettingsContext& context, QWidget* parent);

  void Load(const TProgramOptions& options) override;
  bool Save(TProgramOptions& options) override;
  void ApplyLanguage() override;

 private:
  bool barState_ = false;  // the browser box as it was shown

  QCheckBox* StartUpCheckBox;
  QCheckBox* URLMonitoringCheckBox;
  QGroupBox* IntegrationOptionsGroupBox;
  QCheckBox* IEIntegrCheckBox;
  QCheckBox* ShowTVXBarCheckBox;
  QGroupBox* AutoStartGroupBox;
  QPlainTextEdit* DownloadExtensionsMemo;
  QPushButton* ResetToDefaultExtSpeedButton;
};
