/*
 * Dials a connection and redials it from a small always-on-top window with a state line and a log
 * that can be shown or hidden. StartDialing resets the counters, shows the window and posts the
 * first Dial. Each Dial gives the dialer a callback tied to a fresh receiver_ token, and
 * DialNotification logs the reported states until the connection is up (OnConnected, then closing)
 * or an error leads to DialFailed. DialFailed hangs up, then either starts the one-second redial
 * countdown or gives up and calls OnCancelWait. Resetting receiver_ is how every path stops
 * listening to a dial.
 */
#include "gui/DialUpWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

#include <cstdio>
#include <utility>

#include "app/DialUp.h"
#include "base/DateTime.h"
#include "base/Language.h"
#include "base/TextFormat.h"
#include "base/Timer.h"
#include "gui/Pictures.h"
#include "gui/UiText.h"

namespace {

constexpr int kRedialIntervalMs = 1000;
constexpr int kStatePrefix = 16010;
constexpr int kErrorPrefix = 16011;
constexpr int kRedialIn = 16012;
constexpr int kGivingUp = 16013;
constexpr int kAttemptHeader = 16014;
constexpr int kStateConnected = 8192;

// The line each progress state writes: a text number, 0 for a line with the time only, or -1
// for a state that writes nothing.
int StateTextNumber(int state) {
  // States 0 to 9 use consecutive text numbers: state 3 gives 16018.
  if (state >= 0 && state <= 9) return 16015 + state;
  switch (state) {
    case 10:
    case 11:
    case 12:
    case 18:
      return 0;
    case 13:
      return 16025;
    case 14:
      return 16026;
    case 15:
      return 16027;
    case 16:
      return 16028;
    case 17:
      return 16029;
    case 19:
      return 16030;
    case 20:
      return 16031;
    case 21:
      return 16032;
    case 4096:
      return 16033;
    case 4097:
      return 16034;
    case 4098:
      return 16035;
    case 4099:
      return 16036;
    case 8192:
      return 16037;
    case 8193:
      return 16038;
    default:
      return -1;
  }
}

std::string TimeOfDay(TDateTime now) {
  const TCalendarFields fields = DecodeDateTime(now);
  char text[16];
  // Each part has two digits, so 9:05:07 is written 09:05:07.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", fields.Hour, fields.Minute, fields.Second);
  return text;
}

}  // namespace

TDialUpWindow::TDialUpWindow(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName("DialUpForm");
  setFixedSize(kWidth, kShortHeight);

  dialUpImage_ = new QLabel(this);
  dialUpImage_->setObjectName("DialUpImage");
  dialUpImage_->setGeometry(8, 8, 32, 32);
  dialUpImage_->setPixmap(ActionIcon("modem").pixmap(32, 32));
  dialUpImage_->setAccessibleName("Dial-up");

  stateLabel_ = new QLabel(this);
  stateLabel_->setObjectName("StateLabel");
  stateLabel_->setGeometry(48, 8, kWidth - 56, 52);
  stateLabel_->setWordWrap(true);
  stateLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  additionalSpeedButton_ = new QPushButton(this);
  additionalSpeedButton_->setObjectName("AdditionalSpeedButton");
  additionalSpeedButton_->setGeometry(8, 70, 150, 28);
  connect(additionalSpeedButton_, &QPushButton::clicked, this,
          [this] { AdditionalSpeedButtonClick(true); });

  cancelSpeedButton_ = new QPushButton(this);
  cancelSpeedButton_->setObjectName("CancelSpeedButton");
  cancelSpeedButton_->setGeometry(kWidth - 128, 70, 120, 28);
  connect(cancelSpeedButton_, &QPushButton::clicked, this, &QWidget::close);

  dialUpLogMemo_ = new QPlainTextEdit(this);
  dialUpLogMemo_->setObjectName("DialUpLogMemo");
  dialUpLogMemo_->setReadOnly(true);
  dialUpLogMemo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The log starts at the short height, so it lies outside the window until the window is made
  // tall. Its height is 195 - 107 - 8 = 80.
  dialUpLogMemo_->setGeometry(8, kShortHeight, kWidth - 16, kTallHeight - kShortHeight - 8);
  dialUpLogMemo_->setAccessibleName("Log");

  redialTimer_ = Platform().CreateTimer();
  redialTimer_->SetInterval(kRedialIntervalMs);
  // Each one-second tick takes one second off the countdown held in the timer's Tag.
  redialTimer_->OnTimer = [this] { RedialTimerTimer(); };

  ApplyLanguage();
  // The window starts at the short height with the log hidden.
  AdditionalSpeedButtonClick(false);
}

TDialUpWindow::~TDialUpWindow() {
  // The receiver goes first, so notifications still queued for a dial find it expired and are
  // dropped.
  receiver_.reset();
  redialTimer_.reset();
}

void TDialUpWindow::ApplyLanguage() {
  cancelSpeedButton_->setText(UiText(lsGeneralMessages, 13014, "Отмена"));
  cancelSpeedButton_->setAccessibleName(cancelSpeedButton_->text());
  // 150 lies between the short (107) and tall (195) heights, so the height tells whether the log
  // is shown.
  const bool logShown = height() >= 150;
  additionalSpeedButton_->setText(UiText(lsGeneralMessages, 13086, "Доп") +
                                  (logShown ? " <<" : " >>"));
  additionalSpeedButton_->setAccessibleName(additionalSpeedButton_->text());
  // When the caption text is empty, "%1" is used instead, so the caption is filled from the
  // connection's name alone.
  setWindowTitle(QString::fromStdString(FillPlaceholders(
      Text(lsDialUpForm, 16000).empty() ? "%1" : Text(lsDialUpForm, 16000), connectionName_, "")));
  stateLabel_->setAccessibleName(stateLabel_->text());
}

std::string TDialUpWindow::StateText(int number) const {
  return Text(lsDialUpForm, number);
}

// --- Dialing ------------------------------------------------------------------------------

void TDialUpWindow::StartDialing(const std::string& name, TDialUp* ras, int pause,
                                 int maxAttempts) {
  // A new token here makes the callbacks of any dial started before this call expire.
  receiver_ = std::make_shared<int>();
  connectionName_ = name;
  ras_ = ras;
  pause_ = pause;
  maxAttempts_ = maxAttempts;
  dialUpLogMemo_->clear();
  AdditionalSpeedButtonClick(false);

  ApplyLanguage();  // the caption names the connection
  AddLog(windowTitle().toStdString(), false);
  stateLabel_->setText(QString::fromStdString(StateText(kStatePrefix) + " "));

  attempts_ = 0;
  dialing_ = true;
  gaveUp_ = false;
  // The window is centred on the primary screen only when it is not yet shown, so a window already
  // on screen stays where it is.
  if (!isVisible()) {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
      move(screen->availableGeometry().center() - rect().center());
  }
  show();
  raise();
  // Dialing can fail at once and stop every download; the job that asked must first return.
  Platform().Post([form = QPointer<TDialUpWindow>(this), receiver = std::weak_ptr<int>(receiver_)] {
    if (form && !receiver.expired()) form->Dial();
  });
}

// Each dial gets a receiver of its own, so that what an earlier dial still reports is dropped.
void TDialUpWindow::Dial() {
  receiver_ = std::make_shared<int>();
  const bool started =
      ras_ != nullptr && ras_->Dial(connectionName_, [form = QPointer<TDialUpWindow>(this),
                                                      receiver = std::weak_ptr<int>(receiver_)](
                                                         const TDialUpProgress& progress) {
        if (form && !receiver.expired()) form->DialNotification(progress);
      });
  // A missing dialer, or one that refuses to start, counts as a failed attempt at once.
  if (!started) DialFailed();
}

void TDialUpWindow::DialNotification(const TDialUpProgress& progress) {
  const int number = StateTextNumber(progress.State);
  // State 0 opens an attempt, numbered from 1: the first dial, with attempts_ at 0, writes attempt
  // 1.
  if (progress.State == 0) {
    AddLog("---------- " +
               FillPlaceholders(StateText(kAttemptHeader), std::to_string(attempts_ + 1), "") +
               " ----------",
           false);
  }
  if (number > 0)
    AddLog(StateText(number), false);
  else if (number == 0)
    AddLog("", false);

  // dialing_ is cleared before close(), so FormClose, run by closeEvent, neither hangs up the new
  // connection nor calls OnCancelWait.
  if (progress.State == kStateConnected) {
    dialing_ = false;
    receiver_.reset();
    if (OnConnected) OnConnected();
    close();
    return;
  }
  // An error leads to a failure only when it comes with a text. An error code with an empty
  // message is logged as its state alone.
  if (progress.ErrorCode != 0 && !progress.Message.empty()) {
    AddLog(progress.Message, true);
    DialFailed();
  }
}

void TDialUpWindow::DialFailed() {
  // dialing_ stays true through the countdown, so closing the window then still hangs up and
  // cancels the wait.
  dialing_ = true;
  receiver_.reset();  // the failed dial has nothing more to say
  if (ras_ != nullptr) ras_->HangUp();
  ++attempts_;
  // A hidden window never redials. With maxAttempts 3, the first two failures (attempts 1 and 2)
  // redial and the third gives up, making three dials in all.
  if (isVisible() && attempts_ < maxAttempts_) {
    redialTimer_->Tag = pause_;
    redialTimer_->SetEnabled(true);
    AddLog(FillPlaceholders(StateText(kRedialIn), std::to_string(pause_), ""), false);
    return;
  }
  redialTimer_->SetEnabled(false);
  // Cleared so that closing the window after giving up does not call OnCancelWait a second time.
  dialing_ = false;
  gaveUp_ = true;
  AddLog(StateText(kGivingUp), false);
  if (OnCancelWait) OnCancelWait();
}

void TDialUpWindow::RedialTimerTimer() {
  // Tag counts down from pause_: with a pause of 5 the label shows 4, 3, 2, 1 and 0, and the fifth
  // tick dials.
  --redialTimer_->Tag;
  stateLabel_->setText(QString::fromStdString(
      StateText(kStatePrefix) + " " +
      FillPlaceholders(StateText(kRedialIn), std::to_string(redialTimer_->Tag), "")));
  if (redialTimer_->Tag > 0) return;
  redialTimer_->SetEnabled(false);
  Dial();
}

bool TDialUpWindow::RedialPending() const {
  return redialTimer_->Enabled();
}

int TDialUpWindow::RedialSecondsLeft() const {
  return redialTimer_->Tag;
}

// --- The log ---------------------------------------------------------------------------------

void TDialUpWindow::AddLog(const std::string& text, bool isError) {
  // When the log already holds more than kLogLimit characters, it is emptied before the new line
  // is added.
  if (dialUpLogMemo_->toPlainText().size() > kLogLimit) dialUpLogMemo_->clear();
  const std::string prefix = StateText(isError ? kErrorPrefix : kStatePrefix);
  stateLabel_->setText(QString::fromStdString(prefix + " " + text));
  stateLabel_->setAccessibleName(stateLabel_->text());
  // Every log line starts with the time of day. An error line also carries the error prefix, which
  // the state label uses in place of the normal prefix.
  std::string line = TimeOfDay(Platform().Now()) + " ";
  if (isError) line += StateText(kErrorPrefix) + " ";
  line += text;
  dialUpLogMemo_->appendPlainText(QString::fromStdString(line));
  // Keeps the newest line in view.
  dialUpLogMemo_->verticalScrollBar()->setValue(dialUpLogMemo_->verticalScrollBar()->maximum());
}

QString TDialUpWindow::StateText() const {
  return stateLabel_->text();
}

QString TDialUpWindow::LogText() const {
  return dialUpLogMemo_->toPlainText();
}

// --- Closing and the log part ------------------------------------------------------------------

void TDialUpWindow::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TDialUpWindow::FormClose() {
  // The countdown stops on every close. The hang-up and OnCancelWait happen only while a dial or a
  // redial is pending.
  redialTimer_->SetEnabled(false);
  redialTimer_->Tag = 0;
  if (!dialing_) return;
  dialing_ = false;
  receiver_.reset();
  if (ras_ != nullptr) ras_->HangUp();
  if (OnCancelWait) OnCancelWait();
}

void TDialUpWindow::AdditionalSpeedButtonClick(bool fromUser) {
  // A call from the program always collapses the log. A call from the user toggles it, comparing
  // the current height with 150 as ApplyLanguage does.
  const bool show = fromUser && height() < 150;
  setFixedSize(kWidth, show ? kTallHeight : kShortHeight);
  additionalSpeedButton_->setText(UiText(lsGeneralMessages, 13086, "Доп") + (show ? " <<" : " >>"));
  additionalSpeedButton_->setAccessibleName(additionalSpeedButton_->text());
}
