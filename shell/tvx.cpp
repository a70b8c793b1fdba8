#include <QApplication>
#include <QMainWindow>
#include <QtGlobal>

#include <cstdio>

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
  QMainWindow window;
  window.setWindowTitle("Tarvex");
  window.resize(640, 400);
  window.show();
  return QApplication::exec();
}
