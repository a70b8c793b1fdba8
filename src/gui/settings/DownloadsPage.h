#pragma once

#include "gui/settings/SettingsPage.h"

class QComboBox;
class QGroupBox;
class QPushButton;

// The folder downloads are saved to and the numbers every download works with.
class TDownloadsPage : public TSettingsPage {
  Q_OBJECT
 public:
  TDownloadsPage(TSettingsContext& context, QWidget* parent);

  void Load(const TProgramOptions& options) override;
  std::optional<TRefusal> Validate() const override;
  bool Save(TProgramOptions& options) override;
  void ApplyLanguage() override;

  // Shows the numbers a connection type suggests.
  void UseConnectionType(int sections, int downloads, int minSectionSize);

 private:
  void ChangeDirSpeedButtonClick();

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
};
