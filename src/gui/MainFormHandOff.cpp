// Addresses from outside: another instance or the browser (the hand-off socket), the
// clipboard and drops; and socket errors that escaped the download code.

#include "gui/MainForm.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include <algorithm>
#include <iterator>

#include "base/ProgramRegistry.h"
#include "downloads/DownloadEntry.h"
#include "downloads/ProgramOptions.h"
#include "downloads/SaveFailure.h"
#include "gui/AddDownloadDialogPool.h"
#include "gui/ClipboardMonitor.h"
#include "gui/MainFormHelpers.h"
#include "qtplatform/HandOff.h"

using mainform::kAddUrlArgument;
using mainform::ValidURL;

void TMainForm::HandOffMessage(const std::string& message) {
  if (message == kAddUrlMessage) {
    TakeHandedOffURL();
  } else if (message == kShowOnTopMessage) {
    if (!mainWindowShown_) ShowMinimizeExecute();
    raise();
    activateWindow();
  }
}

void TMainForm::TakeHandedOffURL() {
  const std::string context = std::move(handedContext_);
  handedContext_.clear();
  if (!registry_) return;
  const std::string value = SettingValue("AddingURL");
  if (value.empty()) return;
  WriteSettingReported(*registry_, "AddingURL", "");
  const std::string referer = SettingValue("AddingREF");
  WriteSettingReported(*registry_, "AddingREF", "");
  if (value != kAddUrlArgument && !ValidURL(value)) return;
  const std::string url = value == kAddUrlArgument ? std::string() : value;
  // A context of another address (or none that reads) is left out: the download then goes
  // as one without the browser.
  const auto handed = ParseBrowserContext(context);
  const bool ours = handed && !url.empty() && handed->URL == url;
  const TBrowserContext browser = ours ? handed->Context : TBrowserContext{};
  // An address goes the way of a batch: without a dialog's window when none is to be shown.
  if (pool_ && !url.empty())
    pool_->OpenAll({url}, referer, browser);
  else
    OpenFileInfoDialog(nullptr, url, "", true, "", referer, browser);
}

void TMainForm::TakeHandedOffURLs(const std::vector<std::string>& urls) {
  std::vector<std::string> valid;
  std::copy_if(urls.begin(), urls.end(), std::back_inserter(valid), ValidURL);
  if (pool_ && !valid.empty()) pool_->OpenAll(valid);
}

void TMainForm::OpenFileInfoDialog(TDownloadEntry* entry, const std::string& url,
                                   const std::string& comment, bool nonModal,
                                   const std::string& fileName, const std::string& referer,
                                   const TBrowserContext& browser) {
  if (pool_) pool_->Open(entry, url, comment, nonModal, fileName, referer, browser);
}

void TMainForm::SetClipboardMonitoring(bool on) {
  if (clipboard_ != nullptr) clipboard_->SetEnabled(on);
}

void TMainForm::ClipboardChanged(const QString& clipboardText) {
  if (!options_ || !options_->URLClipboardMonitoring || !registry_) return;
  const std::string text = clipboardText.trimmed().toStdString();
  if (text.empty() || text == lastClipboardURL_) return;
  if (!ValidURL(text) || !IsDownloadExtension(text, options_->DownloadExtensions)) return;
  lastClipboardURL_ = text;
  // Not through the hand-off slot: a sender may have written its address there, and its
  // message is on the way; either would overwrite the other's. Opened after the clipboard's
  // own event, as a hand-off from outside arrives.
  QTimer::singleShot(0, this,
                     [this, text] { OpenFileInfoDialog(nullptr, text, "", true, "", ""); });
}

void TMainForm::AddDropped(const QMimeData* mime) {
  if (mime == nullptr) return;
  for (const std::string& url : DroppedURLs(*mime))
    OpenFileInfoDialog(nullptr, url, "", true, "", "");
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData() != nullptr && !DroppedURLs(*event->mimeData()).empty())
    event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  AddDropped(event->mimeData());
  event->acceptProposedAction();
}

void TMainForm::AppException(const std::string& message) {
  // Reported from inside the failing socket's handler: stopping every download frees that
  // socket, and the box runs a nested loop, so both wait until the handler has returned.
  QTimer::singleShot(0, this, [this, message] { loop_.SocketError(message); });
}
