#include "downloads/UserPrompts.h"

#include "downloads/MainWindow.h"

// The role of the one main window; there is no separate installation per role.
TUserPrompts& UserPrompts() {
  return MainWindow();
}
