#include "downloads/ListObserver.h"

#include "downloads/MainWindow.h"

// The role of the one main window; there is no separate installation per role.
TListObserver& ListObserver() {
  return MainWindow();
}
