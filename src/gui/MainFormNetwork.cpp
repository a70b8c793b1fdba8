// The list's reaction to sleep and the network: the status bar's "offline" and the tray's
// notice that a metered connection holds the queue.

#include "gui/MainForm.h"

#include <QLabel>
#include <QSystemTrayIcon>

#include "app/NetworkReaction.h"
#include "base/Language.h"
#include "base/Platform.h"
#include "downloads/DownloadQueue.h"
#include "gui/MainFormHelpers.h"

using mainform::Q;
using mainform::TextOr;

// The reaction object gets the list, the options and the platform's system events; both callbacks
// are set before ApplySettings, so any report made while the settings are applied already reaches
// the form.
void TMainForm::ConnectNetwork() {
  network_ = std::make_unique<TNetworkReaction>(*list_, *options_, Platform().SystemEvents());
  network_->ShowOffline = [this](bool offline) { ShowOffline(offline); };
  network_->ShowMeteredHold = [this] { ShowMeteredHold(); };
  network_->ApplySettings();
}

void TMainForm::ShowOffline(bool offline) {
  // Without the status bar panel nothing is shown and the status bar is not refreshed either.
  if (offlinePanel_ == nullptr) return;
  offlinePanel_->setText(TextOr(lsMainForm, 12071, "нет сети"));
  offlinePanel_->setToolTip(TextOr(lsMainForm, 12072, ""));
  // Text and tooltip are read again on each call; only the visibility follows the flag, and
  // UpdateStatusBar then lays the bar out again.
  offlinePanel_->setVisible(offline);
  UpdateStatusBar();
}

void TMainForm::ShowMeteredHold() {
  const std::string title = Text(lsUserMessages, 14131);
  const std::string text = Text(lsUserMessages, 14132);
  // The notice is always kept in Notifications, even when the tray cannot show a balloon.
  Notifications.push_back(title + ": " + text);
  if (tray_ != nullptr && QSystemTrayIcon::isSystemTrayAvailable() &&
      QSystemTrayIcon::supportsMessages())
    tray_->showMessage(Q(title), Q(text), QSystemTrayIcon::Information);
}
