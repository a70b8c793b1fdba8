#pragma once
#include <QDialog>
#include <QString>
#include <functional>
#include <string>

#include "catalogue/MainWindow.h"  // TMessageIcon, TMessageResult

// The program's own message box.
class TMessageForm : public QDialog {
  Q_OBJECT
 public:
  explicit TMessageForm(QWidget* parent = nullptr);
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
};

// Tests answer modal messages through this hook: while set, ShowModalMessage and
// ShowModalMessageEx return its answer without showing anything (flag is left unchanged).
using TMessageAnswerHook = std::function<int(const QString& caption, const QString& text)>;
void SetMessageAnswerHook(TMessageAnswerHook hook);
