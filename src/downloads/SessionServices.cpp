#include "downloads/SessionServices.h"

#include "downloads/MainWindow.h"

// The role of the one main window; there is no separate installation per role.
TSessionServices& SessionServices() {
  return MainWindow();
}
