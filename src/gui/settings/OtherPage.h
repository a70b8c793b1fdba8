/*
 * Declares the two-tab page for interface and HTTP options. Its pointers are child widgets created
 * in the constructor.
 */
#pragma once

#include "gui/settings/SettingsPage.h"

class QCheckBox;
class QComboBox;
class QTabWidget;

// The rest, on two tabs: the windows and list events, and how HTTP requests are made.
class TOtherPage : public TSettingsPage {
  Q_OBJECT
 public:
  TOtherPage(TSettingsContext& context, QWidget* parent);

  void Load(const TProgramOptions& options) override;
  bool Save(TProgramOptions& options) override;
  void ApplyLanguage() override;

 private:
  // Holds the interface tab at index 0 and the HTTP tab at index 1, the indices ApplyLanguage uses
  // for titles.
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
