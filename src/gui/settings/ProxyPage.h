/*
 * Declares the proxy settings page, which adds Validate and SaveHistories to the usual Load and
 * Save and holds its eleven controls as child widgets.
 */
#pragma once

#include "gui/settings/SettingsPage.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

// The HTTP and FTP proxies, and FTP's passive mode.
class TProxyPage : public TSettingsPage {
  Q_OBJECT
 public:
  TProxyPage(TSettingsContext& context, QWidget* parent);

  void Load(const TProgramOptions& options) override;
  std::optional<TRefusal> Validate() const override;
  bool Save(TProgramOptions& options) override;
  void SaveHistories() override;

 private:
  // Sets each proxy's fields enabled from its own use box.
  void UpdateProxyControls();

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
};
