#pragma once

#include <functional>
#include <string>
#include <vector>

#include "catalogue/MainWindow.h"

// The main window of the console tool and the tests: every message box is answered at once
// with its default button, and every call is recorded so that a caller can be checked.
class THeadlessMainWindow : public TMainWindow {
 public:
  struct TMessage {
    TMessageIcon Icon;
    std::string Caption;
    std::string DefaultTokens;
    std::string ButtonTokens;
    int Seconds;
    std::string Text;
  };

  int ShowMessageBox(TMessageIcon icon, const std::string& caption,
                     const std::string& defaultTokens, const std::string& buttonTokens, int seconds,
                     const std::string& text) override;
  int ShowMessageBoxEx(TMessageIcon icon, const std::string& caption, bool& flag,
                       const std::string& checkText, const std::string& defaultTokens,
                       const std::string& buttonTokens, int seconds,
                       const std::string& text) override;
  void SetAutoStart(bool on) override { AutoStartCalls.push_back(on); }

  // Called for every message box, e.g. to print it; may be empty.
  std::function<void(const TMessage&)> OnMessage;
  std::vector<TMessage> Messages;
  std::vector<bool> AutoStartCalls;  // the argument of every SetAutoStart
};

// The result a default-button token stands for ("OK" when the token names none).
int DefaultButtonResult(const std::string& defaultTokens);
