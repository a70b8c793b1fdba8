#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QMimeData;

// True when the URL names a file whose extension (the text after its last dot) is one of the
// blank-separated words of `extensions`, case ignored. A URL with a query is never one.
bool IsDownloadExtension(std::string_view url, std::string_view extensions);

// The addresses a drop carries: its links, else the lines of its text that are valid URLs.
std::vector<std::string> DroppedURLs(const QMimeData& data);

// Watches the desktop's clipboard and reports each new text to OnChanged while enabled. The
// program's own copy is not reported: the window names the text it is about to put there.
class TClipboardMonitor : public QObject {
  Q_OBJECT
 public:
  explicit TClipboardMonitor(QObject* parent = nullptr);

  void SetEnabled(bool on) { enabled_ = on; }
  bool Enabled() const { return enabled_; }
  // Puts text on the clipboard without reporting it.
  void CopyOwnText(const QString& text);
  // What the clipboard holds changed; also called by tests with the new text.
  void Changed(const QString& text);

  std::function<void(const QString& text)> OnChanged;

 private:
  bool enabled_ = false;
  bool ownWrite_ = false;
  QString ownText_;
};
