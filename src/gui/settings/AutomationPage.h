#pragma once

#include "gui/settings/SettingsPage.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

// What happens after the downloads: hanging up, powering off, the virus check; and the
// checks for a new version.
class TAutomationPage : public TSettingsPage {
  Q_OBJECT
 public:
  TAutomationPage(TSettingsContext& context, QWidget* parent);

  void Load(const TProgramOptions& options) override;
  bool Save(TProgramOptions& options) override;
  void SaveHistories() override;
  void ApplyLanguage() override;

 private:
  void AutoHangUpCheckBoxClick();
  void AntiVirusCheckBoxClick();
  void FindAVPathSpeedButtonClick();
  void AntivirusFileNameComboBoxChange();

  QCheckBox* AutoHangUpCheckBox;
  QCheckBox* AutoShutDownCheckBox;
  QCheckBox* AntiVirusCheckBox;
  QComboBox* AntivirusFileNameComboBox;
  QPushButton* FindAVPathSpeedButton;
  QLineEdit* AntiVirusParametersEdit;
  QGroupBox* FastUpdateGroupBox;
  QCheckBox* UseFastUpdateCheckBox;
  QComboBox* FUIntervalComboBox;
};
