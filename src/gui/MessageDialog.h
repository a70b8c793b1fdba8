#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "downloads/UserPrompts.h"  // TMessageIcon, TMessageResult

class QCheckBox;
class QLabel;
class QPushButton;
class TTimer;

// The program's own message box.
class TMessageDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TMessageDialog(QWidget* parent = nullptr);
  ~TMessageDialog() override;
  // Modal; returns mrOk, mrCancel, mrYes or mrNo. After `seconds` the default answers.
  int ShowModalMessage(TMessageIcon icon, const QString& caption, const std::string& defaultTokens,
                       const std::string& buttonTokens, int seconds, const QString& text);
  // With the "don't ask again" check box when flag is true; a ticked box sets flag to false
  // (the caller saves the settings then).
  int ShowModalMessageEx(TMessageIcon icon, const QString& caption, bool& flag,
                         const QString& checkText, const std::string& defaultTokens,
                         const std::string& buttonTokens, int seconds, const QString& text);
  // Non-modal countdown notice. Actions: 0 power off, 1 hang up, 2 exit, 12 hang up and exit.
  void ShowCountdown(TMessageIcon icon, const QString& caption, int action, int seconds,
                     const QString& text);
  // Runs a notice's action (set by the main window: power off / hang up / exit).
  std::function<void(int action)> OnAction;

  // The smallest client area; a text longer than kWideTextLength characters widens it.
  static constexpr int kMinimumWidth = 334;
  static constexpr int kMinimumHeight = 124;
  static constexpr int kCheckBoxMinimumHeight = 166;
  static constexpr int kWidening = 150;
  static constexpr int kWideTextLength = 100;
  // How far a notice that is not the active window creeps each second.
  static constexpr int kCreepStep = 7;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void Prepare(TMessageIcon icon, const QString& caption, int seconds, const QString& text);
  void ApplyButtonTokens(const std::string& defaultTokens, const std::string& buttonTokens);
  void SetButton(QPushButton* button, const QString& caption, int result);
  void Tick();
  void LeftButtonClick();
  void RightButtonClick();
  void Answer(QPushButton* button);
  void RunAction(int action);
  void StartCountdown();
  void StopCountdown();

  QLabel* InfoImage;
  QLabel* InfoLabel;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;
  QPushButton* BitBtn3;
  QCheckBox* DontShowCheckBox;
  std::unique_ptr<TTimer> Timer;  // one tick per second; its Tag counts the seconds left

  QPushButton* FDefaultButton = nullptr;
  QString FDefaultCaption;
  int FAction = -1;  // -1 a modal message, else the notice's action
};

// Tests answer modal messages through this hook: while set, ShowModalMessage and
// ShowModalMessageEx return its answer without showing anything (flag is left unchanged).
using TMessageAnswerHook = std::function<int(const QString& caption, const QString& text)>;
void SetMessageAnswerHook(TMessageAnswerHook hook);
