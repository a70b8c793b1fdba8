/*
 * Shows one download's progress in its own window: a bar of the received sections, rows of
 * captions and values, buttons, and a log section that opens on demand. The free functions at the
 * top turn entry figures into spans, captions, amounts and a log file name for the window to show.
 * The window holds a non-owning pointer to the entry, stored by SetEntry and filled in by ShowAll;
 * ProgressChanged and AddLogLine only mark changes, which ScheduleRefresh shows at once and then
 * throttles through the refresh timer. Detach clears the entry, stops the timer and drops pending
 * lines, and every show method returns early without an entry. Saving the log goes through a hook
 * or a file dialog and writes the file as a whole.
 */
#include "gui/ProgressWindow.h"

#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/AtomicFile.h"
#include "base/Language.h"
#include "base/Platform.h"
#include "base/Rounding.h"
#include "base/TextFormat.h"
#include "downloads/DownloadEntry.h"
#include "downloads/UserPrompts.h"
#include "engine/DownloadJob.h"
#include "gui/DownloadListModel.h"  // SpeedText
#include "gui/Pictures.h"
#include "gui/UiText.h"

namespace {

// Amounts switch from KB to MB above this; the comparisons use >, so exactly 1048576 bytes still
// shows in KB.
constexpr std::int64_t kMegabyte = 1048576;
constexpr int kIndicatorWidth = 350;
constexpr int kIndicatorHeight = 13;
// The window's least width; the URL and save-to labels get kFormWidth - 140 = 328 pixels of it.
constexpr int kFormWidth = 468;
const QColor kBarColour(0, 0, 128);  // navy

// A function-local static, so the hook exists before first use; while it is empty,
// SaveLogSpeedButtonClick shows the file dialog.
TSaveLogHook& SaveLogHook() {
  static TSaveLogHook hook;
  return hook;
}

// snprintf cuts anything beyond 63 characters and always ends the buffer with a terminator.
std::string Format(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Zero, negative sizes and kOpenEnd all count as unknown; every figure below then falls back to a
// plain amount with no percentage or total.
bool KnownSize(std::int64_t size) {
  return size > 0 && size != kOpenEnd;
}

// The amount in KB up to one megabyte, else in MB.
std::string Amount(std::int64_t bytes, bool inMegabytes) {
  // For example 1536 bytes in KB gives "1.50 KB", and 3145728 bytes in MB gives "3.000 MB".
  return inMegabytes ? Format("%.3f MB", bytes / 1048576.0) : Format("%.2f KB", bytes / 1024.0);
}

// Clamped to 0..width, so a position past the size or below zero never reaches outside the box.
int Column(std::int64_t offset, std::int64_t size, int width) {
  const std::int64_t column = ScaledShare(offset, size, width);
  return static_cast<int>(std::clamp<std::int64_t>(column, 0, width));
}

// The end of a job's log as the view shows it: lines end in CR LF in the log.
QString LogTail(const std::string& log, int characters) {
  // The trailing newline is chopped so the view gets no empty last line; right() keeps the last
  // characters, so the text may start in the middle of a line.
  QString text = QString::fromStdString(log);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (text.endsWith('\n')) text.chop(1);
  return text.right(characters);
}

// Strong focus makes the flat button reachable by Tab; its accessible name starts as its caption
// and is renewed wherever the text changes.
QToolButton* FlatButton(QWidget* parent, const char* name, const char* caption) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setAutoRaise(true);
  button->setText(QString::fromUtf8(caption));
  button->setAccessibleName(button->text());
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setFocusPolicy(Qt::StrongFocus);
  return button;
}

QLabel* Caption(QWidget* parent, const char* name, const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(name);
  return label;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Figures

std::vector<TIndicatorSpan> SectionSpans(const TSectionTable& ranges, std::int64_t size,
                                         int width) {
  // An unknown size or a width of zero or less gives no spans at all, so the indicator shows an
  // empty box.
  std::vector<TIndicatorSpan> spans;
  if (!KnownSize(size) || width <= 0) return spans;
  // The eleventh record is the table's spare; it never holds received data of its own.
  for (int i = 0; i < kSectionRecords - 1; ++i) {
    const TSectionRange& range = ranges[i];
    // Records with no end yet, or an open end, have no place on the bar and are skipped.
    if (range.EndPos <= 0 || range.EndPos == kOpenEnd) continue;
    const int left = Column(std::max<std::int64_t>(range.StartPos, 0), size, width);
    const int right = Column(std::max<std::int64_t>(range.Position, 0), size, width);
    // A section that has received nothing, or less than a column, has right equal to left and
    // draws nothing.
    if (right > left) spans.push_back({left, right});
  }
  return spans;
}

// With a known size the caption leads with the percentage, as in "42% file.zip"; without one it
// leads with the amount, or is the bare name while nothing is downloaded.
std::string ProgressCaption(std::int64_t size, std::int64_t downloaded,
                            const std::string& displayName) {
  if (KnownSize(size)) {
    const std::int64_t percent = ScaledShare(downloaded, size, 100);
    return std::to_string(percent) + "% " + displayName;
  }
  if (downloaded <= 0) return displayName;
  return Amount(downloaded, downloaded > kMegabyte) + " " + displayName;
}

// Both amounts use the unit chosen by the downloaded figure: 524288 bytes of a 10485760-byte file
// give "512.00 KB of 10240.00 KB" when ofWord is "of".
std::string DownloadedText(std::int64_t size, std::int64_t downloaded, const std::string& ofWord) {
  const bool inMegabytes = downloaded > kMegabyte;
  if (!KnownSize(size)) return Amount(downloaded, inMegabytes);
  return Amount(downloaded, inMegabytes) + " " + ofWord + " " + Amount(size, inMegabytes);
}

// Only the first dot is removed: "archive.tar.gz" gives "archivetar.gz.log", and "readme" gives
// "readme.log".
std::string LogFileName(const std::string& displayName) {
  std::string name = displayName;
  const std::size_t point = name.find('.');
  if (point != std::string::npos) name.erase(point, 1);
  return name + ".log";
}

// Passing an empty hook brings back the file dialog.
void SetSaveLogHook(TSaveLogHook hook) {
  SaveLogHook() = std::move(hook);
}

// ---------------------------------------------------------------------------------------
// Indicator and value labels

TSectionIndicator::TSectionIndicator(QWidget* parent) : QWidget(parent) {
  // The designed size is the least; with large fonts the bar grows with the window's text.
  setMinimumSize(kIndicatorWidth, kIndicatorHeight);
  // The height is 13 pixels or the font height less 2, whichever is larger, and the policy lets
  // only the width grow.
  setFixedHeight(std::max(kIndicatorHeight, fontMetrics().height() - 2));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  resize(kIndicatorWidth, height());
  // paintEvent fills its whole rectangle, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TSectionIndicator::SetRanges(const TSectionTable& ranges, std::int64_t size) {
  // Unchanged input costs nothing; changed input repaints only when the spans move, so progress of
  // less than a column causes no paint.
  if (ranges == ranges_ && size == size_) return;
  ranges_ = ranges;
  size_ = size;
  const std::vector<TIndicatorSpan> before = spans_;
  Recompute();
  if (spans_ != before) update();
}

void TSectionIndicator::Recompute() {
  // Spans depend on the current width, which is why resizeEvent recomputes them.
  spans_ = SectionSpans(ranges_, size_, width());
}

void TSectionIndicator::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Recompute();
}

void TSectionIndicator::paintEvent(QPaintEvent*) {
  // The whole box each time: a download restarted from scratch must lose its old bars.
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  for (const TIndicatorSpan& span : spans_)
    painter.fillRect(span.Left, 0, span.Right - span.Left, height(), kBarColour);
}

TValueLabel::TValueLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  // With the ignored horizontal policy and the 10-pixel hints below, the label never asks for its
  // text's width; the layout sets the width and Elide fits the text to it.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

// full_ keeps the whole text for FullText and for re-eliding after a resize; the accessible name
// and, if asked, the tooltip carry it whole too.
void TValueLabel::SetFullText(const QString& text, bool asHint) {
  full_ = text;
  setAccessibleName(text);
  if (asHint) setToolTip(text);
  Elide();
}

QSize TValueLabel::minimumSizeHint() const {
  return {10, QLabel::minimumSizeHint().height()};
}

QSize TValueLabel::sizeHint() const {
  return {10, QLabel::sizeHint().height()};
}

void TValueLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Elide();
}

void TValueLabel::Elide() {
  // Middle elision keeps both the start and the end of a URL or path; the floor of 10 gives
  // elidedText a usable width before layout.
  setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(width(), 10)));
}

// ---------------------------------------------------------------------------------------
// The window

TProgressWindow::TProgressWindow(std::string logsFolder)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      logsFolder_(std::move(logsFolder)),
      refreshTimer_(Platform().CreateTimer()) {
  setObjectName("DownloadProgressForm");
  setWindowIcon(ApplicationIcon());

  // These built-in captions are replaced by ApplyLanguage at the end of the constructor.
  IndicatorLabel = Caption(this, "IndicatorLabel", "Индикатор закачки:");
  auto* bevel = new QFrame(this);
  bevel->setObjectName("SIBevel");
  bevel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  SIPaintBox = new TSectionIndicator(bevel);
  SIPaintBox->setObjectName("SIPaintBox");
  SIPaintBox->setAccessibleName(IndicatorLabel->text());
  auto* bevelLayout = new QHBoxLayout(bevel);
  bevelLayout->setContentsMargins(1, 1, 1, 1);
  bevelLayout->addWidget(SIPaintBox);

  _UrlLabel = Caption(this, "_UrlLabel", "URL: ");
  UrlLabel = new TValueLabel(this);
  _StatusLabel = Caption(this, "_StatusLabel", "Состояние:");
  StatusLabel = new TValueLabel(this);
  QFont bold = StatusLabel->font();
  bold.setBold(true);
  StatusLabel->setFont(bold);
  _ResumeLabel = Caption(this, "_ResumeLabel", "Докачка:");
  ResumePaintBox = new QLabel(this);
  ResumePaintBox->setFixedSize(16, 16);
  ResumeLabel = new QLabel(this);
  _SaveToLabel = Caption(this, "_SaveToLabel", "Сохранить в:");
  SaveToLabel = new TValueLabel(this);
  _CommentLabel = Caption(this, "_CommentLabel", "Описание:");
  CommentLabel = new TValueLabel(this);
  _DownloadedLabel = Caption(this, "_DownloadedLabel", "Закачано:");
  DownloadedLabel = new QLabel(this);
  _SpeedLabel = Caption(this, "_SpeedLabel", "Скорость:");
  SpeedLabel = new QLabel(this);
  _TimeLeftLabel = Caption(this, "_TimeLeftLabel", "Осталось времени:");
  TimeLeftLabel = new QLabel(this);
  // Plain text makes markup in a URL or comment show literally; mouse selection lets the user copy
  // values.
  const struct {
    QLabel* Value;
    const char* Name;
  } values[] = {{UrlLabel, "UrlLabel"},
                {StatusLabel, "StatusLabel"},
                {ResumePaintBox, "ResumePaintBox"},
                {ResumeLabel, "ResumeLabel"},
                {SaveToLabel, "SaveToLabel"},
                {CommentLabel, "CommentLabel"},
                {DownloadedLabel, "DownloadedLabel"},
                {SpeedLabel, "SpeedLabel"},
                {TimeLeftLabel, "TimeLeftLabel"}};
  for (const auto& value : values) {
    value.Value->setObjectName(value.Name);
    value.Value->setTextFormat(Qt::PlainText);
    value.Value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }

  PauseResumeButton = FlatButton(this, "PauseResumeButton", "Пауза");
  CancelSpeedButton = FlatButton(this, "CancelSpeedButton", "Скрыть");
  CancelSpeedButton->setToolTip(QString::fromUtf8("Закрыть экран закачки"));
  CancelSpeedButton->setIcon(ActionIcon("window-close"));
  // With no text, its accessible name comes from the tooltip.
  PropertiesSpeedButton = FlatButton(this, "PropertiesSpeedButton", "");
  PropertiesSpeedButton->setIcon(ActionIcon("document-properties"));
  PropertiesSpeedButton->setToolTip(QString::fromUtf8("Свойства файла закачки"));
  PropertiesSpeedButton->setAccessibleName(PropertiesSpeedButton->toolTip());
  PropertiesSpeedButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
  AdditionalSpeedButton = FlatButton(this, "AdditionalSpeedButton", "Дополнительно >>");

  LogSection = new QWidget(this);
  LogSection->setObjectName("LogSection");
  LogLabel = Caption(LogSection, "LogLabel", "Лог закачки:");
  LogMemo = new QPlainTextEdit(LogSection);
  LogMemo->setObjectName("LogMemo");
  LogMemo->setReadOnly(true);
  LogMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  LogMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // At least 230 pixels or 15 lines, whichever is taller, so the log stays readable with large
  // fonts.
  LogMemo->setMinimumHeight(std::max(230, 15 * LogMemo->fontMetrics().lineSpacing()));
  LogMemo->setAccessibleName(LogLabel->text());
  // The filter hands Escape and Enter pressed inside the log to the window's own key handling.
  LogMemo->installEventFilter(this);
  SaveLogSpeedButton = FlatButton(LogSection, "SaveLogSpeedButton", "Сохранить лог");
  SaveLogSpeedButton->setIcon(ActionIcon("document-save"));

  // Layouts rather than the fixed places, so that translations and large fonts fit; the
  // window keeps the size its contents ask for, as a fixed border does.
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(4);
  grid->setColumnStretch(1, 1);
  int row = 0;
  // The null value marks the resume row, which gets the picture and label in a nested row instead.
  const std::pair<QLabel*, QWidget*> rows[] = {
      {_UrlLabel, UrlLabel},         {_StatusLabel, StatusLabel},
      {_ResumeLabel, nullptr},       {_SaveToLabel, SaveToLabel},
      {_CommentLabel, CommentLabel}, {_DownloadedLabel, DownloadedLabel},
      {_SpeedLabel, SpeedLabel},     {_TimeLeftLabel, TimeLeftLabel}};
  for (const auto& [caption, value] : rows) {
    grid->addWidget(caption, row, 0);
    if (value != nullptr) {
      grid->addWidget(value, row, 1);
    } else {
      auto* resumeRow = new QHBoxLayout;
      resumeRow->addWidget(ResumePaintBox);
      resumeRow->addWidget(ResumeLabel, 1);
      grid->addLayout(resumeRow, row, 1);
    }
    ++row;
  }

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(PauseResumeButton);
  buttons->addWidget(CancelSpeedButton);
  buttons->addWidget(PropertiesSpeedButton);
  buttons->addStretch();
  buttons->addWidget(AdditionalSpeedButton);

  auto* logLayout = new QVBoxLayout(LogSection);
  logLayout->setContentsMargins(0, 4, 0, 0);
  logLayout->addWidget(LogLabel);
  logLayout->addWidget(LogMemo, 1);
  auto* saveRow = new QHBoxLayout;
  saveRow->addStretch();
  saveRow->addWidget(SaveLogSpeedButton);
  logLayout->addLayout(saveRow);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 8);
  column->addWidget(IndicatorLabel);
  column->addWidget(bevel);
  column->addSpacing(4);
  column->addLayout(grid);
  column->addSpacing(4);
  column->addLayout(buttons);
  column->addWidget(LogSection, 1);
  // With SetFixedSize the window follows its contents' size hint, so showing or hiding the log
  // section resizes the window.
  column->setSizeConstraint(QLayout::SetFixedSize);
  setMinimumWidth(kFormWidth);
  // The fixed-size layout sizes the window from its contents; the labels ask for no width.
  for (QWidget* value : {static_cast<QWidget*>(UrlLabel), static_cast<QWidget*>(SaveToLabel)})
    value->setMinimumWidth(kFormWidth - 140);

  connect(PauseResumeButton, &QToolButton::clicked, this, [this] { PauseResumeButtonClick(); });
  connect(CancelSpeedButton, &QToolButton::clicked, this, [this] { CancelSpeedButtonClick(); });
  connect(PropertiesSpeedButton, &QToolButton::clicked, this,
          [this] { PropertiesSpeedButtonClick(); });
  connect(AdditionalSpeedButton, &QToolButton::clicked, this,
          [this] { AdditionalSpeedButtonClick(); });
  connect(SaveLogSpeedButton, &QToolButton::clicked, this, [this] { SaveLogSpeedButtonClick(); });

  // The timer starts disabled; ScheduleRefresh turns it on when the first change arrives.
  refreshTimer_->SetInterval(kRefreshMs);
  refreshTimer_->SetEnabled(false);
  refreshTimer_->OnTimer = [this] { TimerTimer(); };
  // Called last because it reaches every widget and opens nothing: it ends by closing the log
  // section.
  ApplyLanguage();
}

TProgressWindow::~TProgressWindow() {
  // The callback is cleared so the timer cannot call into this window while it is being destroyed.
  refreshTimer_->SetEnabled(false);
  refreshTimer_->OnTimer = nullptr;
}

void TProgressWindow::SetEntry(TDownloadEntry* entry) {
  // Only stores the pointer; nothing is shown until ShowAll.
  FEntry = entry;
}

// After this, every show method and button handler returns early until SetEntry gives a new entry.
void TProgressWindow::Detach() {
  FEntry = nullptr;
  refreshTimer_->SetEnabled(false);
  pendingLog_.clear();
  progressDirty_ = false;
}

void TProgressWindow::ApplyLanguage() {
  const struct {
    QWidget* Widget;
    int Number;
    const char* BuiltIn;
  } texts[] = {{IndicatorLabel, 17010, "Индикатор закачки:"}, {_UrlLabel, 17011, "URL: "},
               {_StatusLabel, 17012, "Состояние:"},           {_ResumeLabel, 17013, "Докачка:"},
               {_SaveToLabel, 17014, "Сохранить в:"},         {_CommentLabel, 17015, "Описание:"},
               {_DownloadedLabel, 17016, "Закачано:"},        {_SpeedLabel, 17017, "Скорость:"},
               {_TimeLeftLabel, 17018, "Осталось времени:"},  {LogLabel, 17019, "Лог закачки:"}};
  // Each caption comes from the language by its number, with the built-in text when the language
  // has none.
  for (const auto& text : texts)
    static_cast<QLabel*>(text.Widget)
        ->setText(UiText(lsDownloadProgressForm, text.Number, text.BuiltIn));
  CancelSpeedButton->setText(UiText(lsDownloadProgressForm, 17021, "Скрыть"));
  CancelSpeedButton->setToolTip(UiText(lsDownloadProgressForm, 17022, "Закрыть экран закачки"));
  PropertiesSpeedButton->setToolTip(
      UiText(lsDownloadProgressForm, 17023, "Свойства файла закачки"));
  SaveLogSpeedButton->setText(UiText(lsDownloadProgressForm, 17024, "Сохранить лог"));
  // Accessible names copied the old texts, so they are set again from the new ones.
  for (QToolButton* button : {CancelSpeedButton, SaveLogSpeedButton})
    button->setAccessibleName(button->text());
  PropertiesSpeedButton->setAccessibleName(PropertiesSpeedButton->toolTip());
  SIPaintBox->setAccessibleName(IndicatorLabel->text());
  LogMemo->setAccessibleName(LogLabel->text());

  FStartCaption = UiText(lsMainMenu, 11021, "Старт").toStdString();
  FPauseCaption = UiText(lsMainMenu, 11022, "Пауза").toStdString();
  FStartHint = UiText(lsMainMenu, 11121, "").toStdString();
  FPauseHint = UiText(lsMainMenu, 11122, "").toStdString();
  FOfWord = UiText(lsDownloadProgressForm, 17030, "из").toStdString();
  // The button keeps meaning start or pause in the new language.
  if (FState >= 0) SetState(FState, StatusLabel->FullText().toStdString());
  // Every language change leaves the log section closed.
  SetLogSection(false);
}

void TProgressWindow::SetLogSection(bool open) {
  logOpen_ = open;
  LogSection->setVisible(open);
  AdditionalSpeedButton->setText(UiText(lsGeneralMessages, 13086, "Дополнительно") +
                                 (open ? " <<" : " >>"));
  AdditionalSpeedButton->setAccessibleName(AdditionalSpeedButton->text());
  // The log was not shown while closed: it is filled again from the job's log on opening.
  if (open && FEntry != nullptr && FEntry->Job) {
    // Pending lines are dropped because the refilled view replaces them.
    pendingLog_.clear();
    LogMemo->setPlainText(LogTail(FEntry->Job->LogText, kLogShown));
    ScrollLogToEnd();
  }
  // Only a visible window is moved; a hidden one is placed when it shows.
  if (open && isVisible()) KeepOnScreen();
}

void TProgressWindow::ScrollLogToEnd() {
  LogMemo->moveCursor(QTextCursor::End);
  // The view knows its height only once laid out, after this event.
  QTimer::singleShot(0, LogMemo, [memo = LogMemo] {
    memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
  });
}

void TProgressWindow::KeepOnScreen() {
  // The open log makes the window taller: it moves up rather than past the screen's foot.
  layout()->activate();
  const QScreen* screen = this->screen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  QRect place = frameGeometry();
  place.setHeight(place.height() + (sizeHint().height() - height()));
  if (place.bottom() > area.bottom()) place.moveBottom(area.bottom());
  // Applied after the bottom check, so a window taller than the screen keeps its top edge visible.
  if (place.top() < area.top()) place.moveTop(area.top());
  if (place.topLeft() != frameGeometry().topLeft()) move(place.topLeft());
}

void TProgressWindow::ShowAll(const std::string& statusText) {
  if (FEntry == nullptr) return;
  TDownloadEntry& entry = *FEntry;
  FDisplayName = entry.GetFileName();
  UrlLabel->SetFullText(Q(entry.GetURLText()), true);
  SetState(static_cast<int>(entry.State), statusText);
  ShowFileName();
  CommentLabel->SetFullText(Q(entry.Comment), true);
  SetResumeMode(entry.ResumeMode);
  // Cleared before ShowRanges and ShowCounters, which show the current figures now, so the next
  // tick does not redraw them.
  progressDirty_ = false;
  ShowRanges();
  ShowCounters();
  pendingLog_.clear();
  // A hidden log section is filled when it opens; a long log shows its end only.
  LogMemo->clear();
  if (logOpen_ && entry.Job) {
    LogMemo->setPlainText(LogTail(entry.Job->LogText, kLogShown));
    ScrollLogToEnd();
  }
}

// Pause and error offer start, downloading and waiting offer pause, any other state disables the
// button; hints mention Enter because keyPressEvent runs the button on that key.
void TProgressWindow::SetState(int state, const std::string& statusText) {
  FState = state;
  StatusLabel->SetFullText(Q(statusText), false);
  PauseResumeButton->setEnabled(true);
  if (state == dsPause || state == dsError) {
    PauseResumeButton->setText(Q(FStartCaption));
    PauseResumeButton->setToolTip(Q(FStartHint + " (Enter)"));
    PauseResumeButton->setIcon(ActionIcon("media-playback-start"));
  } else if (state == dsDownloading || state == dsWaiting) {
    PauseResumeButton->setText(Q(FPauseCaption));
    PauseResumeButton->setToolTip(Q(FPauseHint + " (Enter)"));
    PauseResumeButton->setIcon(ActionIcon("media-playback-pause"));
  } else {
    PauseResumeButton->setEnabled(false);
  }
  PauseResumeButton->setAccessibleName(PauseResumeButton->text());
}

void TProgressWindow::ShowFileName() {
  if (FEntry == nullptr) return;
  FDisplayName = FEntry->GetFileName();
  // The entry's own file name is shown when set, else its full path.
  const std::string path = FEntry->FileName.empty() ? FEntry->GetFullPath() : FEntry->FileName;
  SaveToLabel->SetFullText(Q(path), true);
  setWindowTitle(Q(ProgressCaption(FEntry->Size, FEntry->DownloadedSize, FDisplayName)));
}

void TProgressWindow::ShowURL() {
  if (FEntry != nullptr) UrlLabel->SetFullText(Q(FEntry->GetURLText()), true);
}

void TProgressWindow::SetResumeMode(int mode) {
  // Mode 1 shows red text and the unsupported picture, mode 2 green text and the supported
  // picture, any other mode the usual text colour and no picture.
  ResumeLabel->setText(Q(ResumeModeCaption(static_cast<std::uint8_t>(mode))));
  ResumeLabel->setAccessibleName(ResumeLabel->text());
  QPalette palette = ResumeLabel->palette();
  palette.setColor(QPalette::WindowText, mode == 1   ? QColor(Qt::red)
                                         : mode == 2 ? QColor(0, 128, 0)
                                                     : this->palette().color(QPalette::WindowText));
  ResumeLabel->setPalette(palette);
  const int image = mode == 1 ? kResumeUnsupportedImage : mode == 2 ? kResumeSupportedImage : -1;
  ResumePaintBox->setPixmap(image < 0 ? QPixmap() : StateIcon(image).pixmap(16, 16));
}

void TProgressWindow::ShowCounters() {
  if (FEntry == nullptr) return;
  const TDownloadEntry& entry = *FEntry;
  setWindowTitle(Q(ProgressCaption(entry.Size, entry.DownloadedSize, FDisplayName)));
  DownloadedLabel->setText(Q(DownloadedText(entry.Size, entry.DownloadedSize, FOfWord)));
  SpeedLabel->setText(Q(SpeedText(entry.Speed)));
  // A time left of zero or less leaves the field blank.
  TimeLeftLabel->setText(entry.TimeLeft > 0 ? Q(FormatTimeLeft(entry.TimeLeft)) : QString());
}

void TProgressWindow::ShowRanges() {
  if (FEntry == nullptr) return;
  // Without a job there is no table: the indicator stays empty.
  if (FEntry->Job)
    SIPaintBox->SetRanges(FEntry->Job->Ranges, FEntry->Size);
  else
    SIPaintBox->SetRanges(TSectionTable{}, 0);
}

// Only marks the change; the counters and bar are redrawn by Refresh.
void TProgressWindow::ProgressChanged() {
  progressDirty_ = true;
  ScheduleRefresh();
}

void TProgressWindow::AddLogLine(const std::string& line) {
  // A hidden window or log section is refilled from the job's log when it shows.
  if (!isVisible() || !logOpen_) return;
  pendingLog_.push_back(Q(line));
  ScheduleRefresh();
}

void TProgressWindow::ScheduleRefresh() {
  // The first change after a quiet spell shows at once; later ones wait for the timer.
  if (refreshTimer_->Enabled()) return;
  Refresh();
  refreshTimer_->SetEnabled(true);
}

void TProgressWindow::TimerTimer() {
  if (!progressDirty_ && pendingLog_.isEmpty()) {
    refreshTimer_->SetEnabled(false);
    return;
  }
  Refresh();
}

void TProgressWindow::Refresh() {
  if (progressDirty_) {
    progressDirty_ = false;
    ShowRanges();
    ShowCounters();
  }
  if (pendingLog_.isEmpty()) return;
  QScrollBar* bar = LogMemo->verticalScrollBar();
  // Measured before the append, so a reader scrolled up keeps the position and only a view already
  // at the end follows new lines.
  const bool atEnd = bar->value() >= bar->maximum();
  // One append for all gathered lines: only the new blocks are laid out.
  LogMemo->appendPlainText(pendingLog_.join('\n'));
  pendingLog_.clear();
  QTextDocument* document = LogMemo->document();
  // characterCount includes the final paragraph separator, hence the - 1; the selection runs from
  // the start to leave the last kLogShown characters, which needs kLogCapacity to be at least
  // kLogShown.
  if (document->characterCount() > kLogCapacity) {
    QTextCursor cursor(document);
    cursor.setPosition(document->characterCount() - 1 - kLogShown, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  }
  if (atEnd) bar->setValue(bar->maximum());
}

// ---------------------------------------------------------------------------------------
// Buttons and keys

void TProgressWindow::PauseResumeButtonClick() {
  // The disabled check also stops Enter from toggling while a toggle is still pending.
  if (FEntry == nullptr || !PauseResumeButton->isEnabled()) return;
  // The next state report enables it again.
  PauseResumeButton->setEnabled(false);
  FEntry->Toggle();
}

void TProgressWindow::CancelSpeedButtonClick() {
  close();
}

void TProgressWindow::PropertiesSpeedButtonClick() {
  if (FEntry == nullptr) return;
  FEntry->ShowPropertiesDialog();
}

void TProgressWindow::AdditionalSpeedButtonClick() {
  SetLogSection(!logOpen_);
}

void TProgressWindow::SaveLogSpeedButtonClick() {
  if (FEntry == nullptr || !FEntry->Job || FEntry->Job->LogText.empty()) return;
  // The folder is joined to the name as it is, so logsFolder_ must end with a separator.
  const QString proposed = Q(logsFolder_ + LogFileName(FDisplayName));
  // The dialog or hook runs while events are handled, so the window may be deleted; the guarded
  // pointer tells afterwards.
  QPointer<TProgressWindow> self(this);
  QString path;
  if (SaveLogHook()) {
    path = SaveLogHook()(proposed);
  } else {
    QFileDialog dialog(this, UiText(lsDownloadProgressForm, 17024, "Сохранить лог"), proposed,
                       "TVX log files (*.log)");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("log");
    dialog.setFileMode(QFileDialog::AnyFile);
    // Leaves the platform's native save dialog in use where one exists.
    dialog.setOption(QFileDialog::DontUseNativeDialog, false);
    dialog.setSizeGripEnabled(true);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      path = dialog.selectedFiles().front();
  }
  // The entry may have gone while the dialog was open.
  if (self.isNull() || path.isEmpty() || FEntry == nullptr || !FEntry->Job) return;
  const std::string target = path.toStdString();
  const std::string error = WriteLog(target, FEntry->Job->LogText);
  if (error.empty()) return;
  // The error box has one OK button and answers OK itself after 30 seconds.
  UserPrompts().ShowMessageBox(
      miError, Text(lsGeneralMessages, 13053), "OK", "OK", 30,
      FillPlaceholders(
          UiText(lsDownloadProgressForm, 17031, "Не удалось сохранить лог в %1: %2").toStdString(),
          target, error));
}

std::string TProgressWindow::WriteLog(const std::string& path, const std::string& text) {
  // Replaced as a whole: a failed save leaves an older log as it was, never half of one.
  int error = 0;
  // Returns the error text for the error number the write reports, or for EIO when it reports
  // none; an empty string means success.
  if (!WriteFileAtomically(path, text, TFileMode::KeepReplaced, &error))
    return std::strerror(error != 0 ? error : EIO);
  return {};
}

void TProgressWindow::keyPressEvent(QKeyEvent* event) {
  // Escape closes the window and Enter toggles the download, the same as the Hide and Start/Pause
  // buttons.
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    PauseResumeButtonClick();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool TProgressWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == LogMemo && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Only these three keys are taken from the log; every other key, such as arrows or copy, stays
    // with the view.
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
      keyPressEvent(static_cast<QKeyEvent*>(event));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
