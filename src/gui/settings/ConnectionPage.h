#pragma once

#include <vector>

#include "downloads/ConnectionType.h"
#include "gui/settings/SettingsPage.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The connection's type and speed, the dial-up connection with its login and redials, and
// whether a metered connection holds the queue.
// The connection's type and speed, the speed limits, and the dial-up connection with its
// login and redials.
class TConnectionPage : public TSettingsPage {
  Q_OBJECT
 public:
  TConnectionPage(TSettingsContext& context, QWidget* parent);

  void Load(const TProgramOptions& options) override;
  bool Save(TProgramOptions& options) override;
  void ApplyLanguage() override;

  // Reads typeconn.cfg from the program folder into the type list.
  void LoadConnectionTypes();
  const std::vector<TConnectionType>& ConnectionTypes() const { return ConnectionTypes_; }

 signals:
  // The user chose a type: the download numbers it suggests.
  void TypeChosen(int sections, int downloads, int minSectionSize);

 private:
  void TypeSpeedComboBoxChange(bool byUser);
  void UpdateDialUpControls();
  void ConnectionComboBoxChange();
  void DialUpApplySpeedButtonClick();

  std::vector<TConnectionType> ConnectionTypes_;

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
  QCheckBox* HoldQueueWhenMeteredCheckBox;
  QGroupBox* RateLimitGroupBox;
  QLabel* TotalRateLabel;
  QSpinBox* TotalRateSpinEdit;
  QLabel* DownloadRateLabel;
  QSpinBox* DownloadRateSpinEdit;
};
