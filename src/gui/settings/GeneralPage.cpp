/*
 * Builds the general settings page: start at login, clipboard URL monitoring, browser download
 * capture, the browser add-on, and the extensions that start downloading on their own. Load fills
 * the controls and checks whether the add-on helper file exists and whether the add-on is
 * registered. barState_ keeps that registration state so Save runs the helper only when the check
 * really changed. Save also forwards the autostart and clipboard settings to the Host hooks.
 */
#include "gui/settings/GeneralPage.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

#include "app/BrowserBar.h"
#include "base/Language.h"
#include "base/Platform.h"
#include "downloads/ProgramOptions.h"
#include "gui/settings/SettingsControls.h"

namespace {

// Uses the error_code overload, so a missing or unreadable path gives false instead of throwing;
// an empty path is false at once.
bool IsFile(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error);
}

}  // namespace

TGeneralPage::TGeneralPage(TSettingsContext& context, QWidget* parent)
    : TSettingsPage(context, "GeneralTabSheet", parent) {
  StartUpCheckBox = CheckBox(this, "StartUpCheckBox", "Запускать при входе в систему");
  URLMonitoringCheckBox = CheckBox(this, "URLMonitoringCheckBox", "URL мониторинг буфера обмена");
  IntegrationOptionsGroupBox = GroupBox(this, "IntegrationOptionsGroupBox");
  IEIntegrCheckBox = CheckBox(IntegrationOptionsGroupBox, "IEIntegrCheckBox",
                              "Перехватывать закачки в браузерах Chromium, Chrome и Firefox");
  ShowTVXBarCheckBox = CheckBox(IntegrationOptionsGroupBox, "ShowTVXBarCheckBox",
                                "Подключить дополнение %1 к браузерам Chromium, Chrome и Firefox");
  AutoStartGroupBox = GroupBox(this, "AutoStartGroupBox");
  DownloadExtensionsMemo = new QPlainTextEdit(AutoStartGroupBox);
  DownloadExtensionsMemo->setObjectName("DownloadExtensionsMemo");
  DownloadExtensionsMemo->setTabChangesFocus(true);
  ResetToDefaultExtSpeedButton =
      Button(AutoStartGroupBox, "ResetToDefaultExtSpeedButton", "Default");

  Caption(StartUpCheckBox, lsOptionsForm, 15011, "Запускать при входе в систему");
  Caption(URLMonitoringCheckBox, lsOptionsForm, 15012, "URL мониторинг буфера обмена");
  Caption(IntegrationOptionsGroupBox, lsOptionsForm, 15013, "Опции интеграции", "g");
  Caption(IEIntegrCheckBox, lsOptionsForm, 15014,
          "Перехватывать закачки в браузерах Chromium, Chrome и Firefox");
  Caption(ShowTVXBarCheckBox, lsOptionsForm, 15015,
          "Подключить дополнение %1 к браузерам Chromium, Chrome и Firefox");
  Caption(AutoStartGroupBox, lsOptionsForm, 15016,
          "Автоматически запускать закачку для следующих расширений", "g");
  Caption(ResetToDefaultExtSpeedButton, lsGeneralMessages, 13087, "Default");
  Hint(ResetToDefaultExtSpeedButton, lsGeneralMessages, 13088, "");

  auto* integration = new QVBoxLayout(IntegrationOptionsGroupBox);
  integration->addWidget(IEIntegrCheckBox);
  integration->addWidget(ShowTVXBarCheckBox);
  auto* extensions = new QVBoxLayout(AutoStartGroupBox);
  extensions->addWidget(DownloadExtensionsMemo, 1);
  auto* reset = new QHBoxLayout;
  reset->addStretch();
  reset->addWidget(ResetToDefaultExtSpeedButton);
  extensions->addLayout(reset);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(StartUpCheckBox);
  layout->addWidget(URLMonitoringCheckBox);
  layout->addWidget(IntegrationOptionsGroupBox);
  layout->addWidget(AutoStartGroupBox, 1);

  // Does nothing without options in context_. The text is replaced only when it differs, so the
  // memo and its change signals are left alone when it already holds the defaults.
  connect(ResetToDefaultExtSpeedButton, &QPushButton::clicked, this, [this] {
    if (context_.Options == nullptr) return;
    const QString defaults = Q(context_.Options->DefaultExtensions);
    if (DownloadExtensionsMemo->toPlainText() != defaults)
      DownloadExtensionsMemo->setPlainText(defaults);
  });
  WatchChanges();
}

void TGeneralPage::ApplyLanguage() {
  TSettingsPage::ApplyLanguage();
  // The list is named for screen readers after the group it fills.
  DownloadExtensionsMemo->setAccessibleName(AutoStartGroupBox->title().trimmed());
}

void TGeneralPage::Load(const TProgramOptions& o) {
  StartUpCheckBox->setChecked(o.LaunchOnStartup);
  URLMonitoringCheckBox->setChecked(o.URLClipboardMonitoring);
  IEIntegrCheckBox->setChecked(o.IEInt);
  DownloadExtensionsMemo->setPlainText(Q(o.DownloadExtensions));

  // Without the helper file the add-on check is hidden and disabled, and the registry is not asked
  // at all.
  const bool barHelper = IsFile(context_.Hooks->BarHelper);
  ShowTVXBarCheckBox->setVisible(barHelper);
  ShowTVXBarCheckBox->setEnabled(barHelper);
  barState_ = barHelper && BarRegistered(Platform().Registry());
  ShowTVXBarCheckBox->setChecked(barState_);
}

bool TGeneralPage::Save(TProgramOptions& o) {
  const bool startUp = StartUpCheckBox->isChecked();
  // The autostart hook runs only when the choice changed. The clipboard hook below runs on every
  // Save.
  if (startUp != o.LaunchOnStartup) {
    o.LaunchOnStartup = startUp;
    if (context_.Host.SetAutoStart) context_.Host.SetAutoStart(startUp);
  }
  o.URLClipboardMonitoring = URLMonitoringCheckBox->isChecked();
  if (context_.Host.SetClipboardMonitoring)
    context_.Host.SetClipboardMonitoring(o.URLClipboardMonitoring);
  o.IEInt = IEIntegrCheckBox->isChecked();

  const bool bar = ShowTVXBarCheckBox->isChecked();
  // A disabled check, meaning no helper, never starts the helper. barState_ is updated so a second
  // Save with the same choice does not run it again.
  if (ShowTVXBarCheckBox->isEnabled() && bar != barState_) {
    Platform().StartProgram(context_.Hooks->BarHelper,
                            {bar ? kBarRegisterArgument : kBarUnregisterArgument});
    barState_ = bar;
  }

  // One line of text: the browser add-on and the clipboard read it word by word.
  o.DownloadExtensions = Trimmed(DownloadExtensionsMemo->toPlainText().simplified());
  return true;
}
