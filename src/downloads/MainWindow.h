#pragma once

#include "downloads/ListObserver.h"
#include "downloads/SessionServices.h"
#include "downloads/UserPrompts.h"

// The main window: all three roles in one, as the Qt main window, the headless window of the
// console tool and the tests, and the console tool's window implement it. Code that needs one
// role reaches it through UserPrompts(), ListObserver() or SessionServices().
class TMainWindow : public TUserPrompts, public TListObserver, public TSessionServices {
 public:
  ~TMainWindow() override = default;
};

// The main window in use; set at start (or per test).
TMainWindow& MainWindow();
void SetMainWindow(TMainWindow* window);
// Whether a main window is installed (MainWindow() would not abort).
bool MainWindowInstalled();
