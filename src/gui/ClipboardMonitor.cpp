/*
 * Recognises download addresses by their extension, in a drag-and-drop, and on the clipboard.
 * TClipboardMonitor routes every clipboard change to Changed. Changed drops the one change the
 * program caused through CopyOwnText and, while enabled, passes any other non-empty text to
 * OnChanged.
 */
#include "gui/ClipboardMonitor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include "engine/URL.h"

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool ValidURL(const std::string& text) {
  return !text.empty() && TURL(text).Valid;
}

}  // namespace

bool IsDownloadExtension(std::string_view url, std::string_view extensions) {
  if (url.find('?') != std::string_view::npos) return false;
  const std::size_t dot = url.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = url.substr(dot + 1);
  if (extension.empty()) return false;
  std::size_t pos = 0;
  // Walks the words between blanks: with "zip rar" and x.RAR, the second word matches. The <= lets
  // the word after the final blank be checked too.
  while (pos <= extensions.size()) {
    const std::size_t end = std::min(extensions.find(' ', pos), extensions.size());
    if (EqualNoCase(extensions.substr(pos, end - pos), extension)) return true;
    pos = end + 1;
  }
  return false;
}

std::vector<std::string> DroppedURLs(const QMimeData& data) {
  std::vector<std::string> urls;
  if (data.hasUrls()) {
    for (const QUrl& url : data.urls()) {
      const std::string text = url.toString().toStdString();
      // Local files are skipped. When at least one remote link is valid, the drop's text is not
      // looked at.
      if (!url.isLocalFile() && ValidURL(text)) urls.push_back(text);
    }
    if (!urls.empty()) return urls;
  }
  if (data.hasText()) {
    for (const QString& line : data.text().split('\n', Qt::SkipEmptyParts)) {
      const std::string text = line.trimmed().toStdString();
      if (ValidURL(text)) urls.push_back(text);
    }
  }
  return urls;
}

TClipboardMonitor::TClipboardMonitor(QObject* parent) : QObject(parent) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) {
    connect(clipboard, &QClipboard::dataChanged, this, [this] {
      const QMimeData* data = QGuiApplication::clipboard()->mimeData();
      Changed(data != nullptr && data->hasText() ? data->text() : QString());
    });
  }
}

void TClipboardMonitor::CopyOwnText(const QString& text) {
  // The change may be reported at once or later by the desktop: both are recognised.
  ownText_ = text;
  // ownWrite_ catches a change signalled while setText runs; ownText_ catches one the desktop
  // reports later.
  ownWrite_ = true;
  QGuiApplication::clipboard()->setText(text);
  ownWrite_ = false;
}

void TClipboardMonitor::Changed(const QString& text) {
  // Either way the remembered text is cleared, so only the first matching change is ignored and a
  // later copy of the same text by the user is reported.
  if (ownWrite_ || (!ownText_.isNull() && text == ownText_)) {
    ownText_ = QString();
    return;
  }
  ownText_ = QString();
  if (enabled_ && !text.isEmpty() && OnChanged) OnChanged(text);
}
