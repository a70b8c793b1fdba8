#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "base/Platform.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TDialUp;
class TTimer;

// The dial-up window: dials a connection for the downloads that wait for one, shows the
// progress and a log, redials after a pause up to a number of attempts, and tells the main
// window when the connection is up or when it gave up.
class TDialUpWindow : public QWidget {
  Q_OBJECT
 public:
  // Heights with the log hidden and shown; the width is fixed too.
  static constexpr int kWidth = 393;
  static constexpr int kShortHeight = 107;
  static constexpr int kTallHeight = 195;
  // The log is emptied before a line would make it longer than this.
  static constexpr int kLogLimit = 32000;
  // The attempt count that stands for "not limited".
  static constexpr int kUnlimitedAttempts = 100000000;

  explicit TDialUpWindow(QWidget* parent = nullptr);
  ~TDialUpWindow() override;

  void StartDialing(const std::string& name, TDialUp* ras, int pause, int maxAttempts);
  void AddLog(const std::string& text, bool isError);
  void DialFailed();
  void ApplyLanguage();
  // A dial notification: one progress state, with an error code and its text.
  void DialNotification(const TDialUpProgress& progress);
  void RedialTimerTimer();
  // From the user: shows the log, or hides it when shown. From the program: hides it.
  void AdditionalSpeedButtonClick(bool fromUser);

  // The main window's DialUpConnected and CancelDialUpWait.
  std::function<void()> OnConnected;
  std::function<void()> OnCancelWait;

  // What the window is doing, for the main window and the tests.
  bool Dialing() const { return dialing_; }
  // The last dial ended by giving up; the window still shows why.
  bool GaveUp() const { return gaveUp_; }
  int Attempts() const { return attempts_; }
  int MaxAttempts() const { return maxAttempts_; }
  bool RedialPending() const;
  int RedialSecondsLeft() const;
  const std::string& ConnectionName() const { return connectionName_; }
  QString StateText() const;
  QString LogText() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormClose();
  void Dial();
  std::string StateText(int number) const;

  std::string connectionName_;
  TDialUp* ras_ = nullptr;  // not owned
  int maxAttempts_ = 0;
  int pause_ = 0;
  int attempts_ = 0;
  bool dialing_ = false;
  bool gaveUp_ = false;
  std::unique_ptr<TTimer> redialTimer_;
  // Dial notifications of a dial this window no longer waits for are dropped.
  std::shared_ptr<int> receiver_;

  QLabel* dialUpImage_ = nullptr;
  QLabel* stateLabel_ = nullptr;
  QPushButton* cancelSpeedButton_ = nullptr;
  QPushButton* additionalSpeedButton_ = nullptr;
  QPlainTextEdit* dialUpLogMemo_ = nullptr;
};
