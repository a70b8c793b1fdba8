#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/PartFile.h"  // TSectionTable

class QPlainTextEdit;
class QToolButton;
class TDownloadEntry;
class TTimer;

// --- What the window shows, as functions of the entry's figures ---

// Columns [Left, Right) of the section indicator filled for one received range.
struct TIndicatorSpan {
  int Left = 0;
  int Right = 0;
  bool operator==(const TIndicatorSpan&) const = default;
};
// The filled columns of an indicator `width` pixels wide: for each of the first ten records
// in use (an end above 0 that is not open), from its start to its position, scaled to size.
// Nothing while the size is unknown. Records read from a damaged partial file never reach
// outside the box.
std::vector<TIndicatorSpan> SectionSpans(const TSectionTable& ranges, std::int64_t size, int width);
// The window's caption: "42% name", else the amount received and the name, else the name.
std::string ProgressCaption(std::int64_t size, std::int64_t downloaded,
                            const std::string& displayName);
// The received amount, with " <of> size" when the size is known; KB up to 1 MB, then MB.
std::string DownloadedText(std::int64_t size, std::int64_t downloaded, const std::string& ofWord);
// The name proposed for a saved log: the display name without its first "." and ".log".
std::string LogFileName(const std::string& displayName);

// The section indicator: navy bars over the panel colour.
class TSectionIndicator : public QWidget {
 public:
  explicit TSectionIndicator(QWidget* parent = nullptr);
  void SetRanges(const TSectionTable& ranges, std::int64_t size);
  const std::vector<TIndicatorSpan>& Spans() const { return spans_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Recompute();
  TSectionTable ranges_{};
  std::int64_t size_ = 0;
  std::vector<TIndicatorSpan> spans_;
};

// A one-line value that shows as much of its text as fits (elided in the middle) and keeps
// the whole text as its hint and accessible name, so long addresses never widen the window.
class TValueLabel : public QLabel {
 public:
  explicit TValueLabel(QWidget* parent = nullptr);
  void SetFullText(const QString& text, bool asHint);
  const QString& FullText() const { return full_; }
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Elide();
  QString full_;
};

// Tests answer the save dialog through this hook: while set, it gets the proposed path and
// returns the chosen one ("" = cancelled) instead of showing a dialog.
using TSaveLogHook = std::function<QString(const QString& proposedPath)>;
void SetSaveLogHook(TSaveLogHook hook);

// One download in detail: its figures, the section indicator and its log. A top-level
// window of its own (no owner) so that it stays on screen while the main window is in the
// tray. The entry feeds it; figures and log lines that come faster than the eye reads are
// gathered and shown at most kRefreshMs apart, so a fast download does not spend its time
// painting.
class TProgressWindow : public QWidget {
 public:
  // logsFolder: where the save dialog starts.
  explicit TProgressWindow(std::string logsFolder);
  ~TProgressWindow() override;

  static constexpr int kRefreshMs = 200;
  // The log view keeps the last kLogShown characters; it is cut back to them whenever it
  // grows past kLogCapacity, so appending stays cheap and the view small however long the
  // download runs. The job keeps the whole log for saving.
  static constexpr int kLogShown = 32000;
  static constexpr int kLogCapacity = 2 * kLogShown;

  void SetEntry(TDownloadEntry* entry);
  // The entry goes: the window shows nothing of it any more.
  void Detach();
  // Everything from the entry; statusText is the state or phase text.
  void ShowAll(const std::string& statusText);
  void SetState(int state, const std::string& statusText);
  void ShowFileName();
  void ShowURL();
  void SetResumeMode(int mode);
  // Progress figures changed; shown now or with the next refresh.
  void ProgressChanged();
  void AddLogLine(const std::string& line);
  void ApplyLanguage();
  // Shows what is gathered now (the refresh timer's work).
  void Refresh();

  // Handlers, public for the keyboard and the tests.
  void PauseResumeButtonClick();
  void CancelSpeedButtonClick();
  void PropertiesSpeedButtonClick();
  void AdditionalSpeedButtonClick();
  void SaveLogSpeedButtonClick();
  bool LogSectionOpen() const { return logOpen_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowCounters();
  void ShowRanges();
  void SetLogSection(bool open);
  void ScrollLogToEnd();
  void KeepOnScreen();
  void ScheduleRefresh();
  void TimerTimer();
  // "" when written, else why not.
  std::string WriteLog(const std::string& path, const std::string& text);

  TDownloadEntry* FEntry = nullptr;  // not owned
  std::string FDisplayName;
  std::string FStartCaption, FPauseCaption, FStartHint, FPauseHint, FOfWord;
  int FState = -1;
  std::string logsFolder_;

  QLabel* IndicatorLabel;
  TSectionIndicator* SIPaintBox;
  QLabel* _UrlLabel;
  TValueLabel* UrlLabel;
  QLabel* _StatusLabel;
  TValueLabel* StatusLabel;
  QLabel* _ResumeLabel;
  QLabel* ResumePaintBox;
  QLabel* ResumeLabel;
  QLabel* _SaveToLabel;
  TValueLabel* SaveToLabel;
  QLabel* _CommentLabel;
  TValueLabel* CommentLabel;
  QLabel* _DownloadedLabel;
  QLabel* DownloadedLabel;
  QLabel* _SpeedLabel;
  QLabel* SpeedLabel;
  QLabel* _TimeLeftLabel;
  QLabel* TimeLeftLabel;
  QToolButton* PauseResumeButton;
  QToolButton* CancelSpeedButton;
  QToolButton* PropertiesSpeedButton;
  QToolButton* AdditionalSpeedButton;
  QWidget* LogSection;
  QLabel* LogLabel;
  QPlainTextEdit* LogMemo;
  QToolButton* SaveLogSpeedButton;

  std::unique_ptr<TTimer> refreshTimer_;
  bool progressDirty_ = false;
  QStringList pendingLog_;
  bool logOpen_ = false;
};
