#pragma once

#include <string>

// Icons of the program's message box.
enum TMessageIcon { miError = 1, miInformation = 2, miQuestion = 3 };

// Results of the program's message box.
enum TMessageResult { mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// The core's only way to the main window. The Qt main window implements it; the headless
// implementation serves the console tool and the tests.
class TMainWindow {
 public:
  virtual ~TMainWindow() = default;

  // A modal message. Buttons and the default are given by the tokens "OK", "YES", "NO",
  // "CANCEL"; after `seconds` (0 = never) the default button answers by itself.
  virtual int ShowMessageBox(TMessageIcon icon, const std::string& caption,
                             const std::string& defaultTokens, const std::string& buttonTokens,
                             int seconds, const std::string& text) = 0;
  // The same with a check box ("don't ask again") bound to flag.
  virtual int ShowMessageBoxEx(TMessageIcon icon, const std::string& caption, bool& flag,
                               const std::string& checkText, const std::string& defaultTokens,
                               const std::string& buttonTokens, int seconds,
                               const std::string& text) = 0;

  // Registers or unregisters the program to start with the desktop session.
  virtual void SetAutoStart(bool on) = 0;
};

// The main window in use; set at start (or per test).
TMainWindow& MainWindow();
void SetMainWindow(TMainWindow* window);
