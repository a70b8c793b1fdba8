#include <QApplication>
#include <QMainWindow>
#include <QtGlobal>

#include <cstdio>

#include "catalogue/HeadlessMainWindow.h"
#include "catalogue/MainWindow.h"
#include "platform/Platform.h"
#include "platform/qt/QtPlatform.h"

namespace {

// Qt aborts when it cannot reach a display; say so plainly instead.
bool DisplayAvailable() {
  return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
         qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!DisplayAvailable()) {
    std::fputs(
        "tvx: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
        "Start Tarvex from a desktop session, or use tvxget to download from a terminal.\n",
        stderr);
    return 1;
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName("Tarvex");
  // The core reaches the system and the main window only through these two; the platform
  // needs the application object first, as its events run on the application's loop.
  TQtPlatform platform;
  SetPlatform(&platform);
  THeadlessMainWindow mainWindow;
  SetMainWindow(&mainWindow);
  QMainWindow window;
  window.setWindowTitle("Tarvex");
  window.resize(640, 400);
  window.show();
  const int result = QApplication::exec();
  SetMainWindow(nullptr);
  SetPlatform(nullptr);
  return result;
}
