/*
 * Declares the schedule page, which the settings dialog drives through the same three overrides as
 * its other pages: Load fills the controls from the settings, Save writes them back and may return
 * false to keep the dialog open, and ApplyLanguage relabels them after a language change.
 */
#pragma once

#include "gui/settings/SettingsPage.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QPushButton;
class QTimeEdit;

// The scheduler: when the downloads start (once, on weekdays or daily), when they stop, and
// what follows.
class TSchedulePage : public TSettingsPage {
  Q_OBJECT
 public:
  // The base page keeps the context by reference, so the dialog's context must outlive this page.
  TSchedulePage(TSettingsContext& context, QWidget* parent);

  void Load(const TProgramOptions& options) override;
  bool Save(TProgramOptions& options) override;
  void ApplyLanguage() override;

 private:
  void ShedulerWhenComboBoxChange();
  void UpdateScheduleControls();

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
};
