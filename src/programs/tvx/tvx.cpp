#include <QApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
#include <QtGlobal>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "base/Platform.h"
#include "base/ProgramFolder.h"
#include "base/ProgramRegistry.h"
#include "base/SingleInstance.h"
#include "downloads/MainWindow.h"
#include "gui/MainForm.h"
#include "qtplatform/HandOff.h"
#include "qtplatform/QtPlatform.h"

namespace {

// Qt aborts when it cannot reach a display; say so plainly instead.
bool DisplayAvailable() {
  return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
         qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

// A second start hands its arguments to the running instance and ends without a window.
int HandOff(const std::vector<std::string>& args) {
  TProgramRegistry registry("Tarvex");
  switch (HandToRunningInstance(registry, args)) {
    case THandOffResult::Handled:
      return 0;
    case THandOffResult::TimedOut:
      std::fputs("tvx: the running Tarvex did not answer in time; nothing was handed over.\n",
                 stderr);
      return 1;
    case THandOffResult::NoReceiver:
    case THandOffResult::Failed:
      break;
  }
  std::fputs("tvx: Tarvex is already running but could not be reached.\n", stderr);
  return 1;
}

// SIGTERM and SIGINT end the program as its Exit command does, so that the list and the window
// placement are saved when the session or a user stops it. The handler only writes a byte;
// the main loop reads it.
int signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(signalPipe[0], &byte, 1);
}

void EndOnSignals(TMainForm& form, QObject& owner) {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, &owner);
  QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form] {
    char byte = 0;
    [[maybe_unused]] const ssize_t got = read(signalPipe[1], &byte, 1);
    form.ExitProgram();
  });
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

// With TVX_REPORT_FIRST_SCREEN set, one line on stderr once the main window has been exposed
// and painted the first time: the benchmark times the start-up to it. Off by default.
class TFirstScreenReporter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && !reported_) {
      reported_ = true;
      // The expose event paints the window when it is handled: report after that.
      QTimer::singleShot(0, this, [] {
        std::fputs("tvx: first screen shown\n", stderr);
        std::fflush(stderr);
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool reported_ = false;
};

void ReportFirstScreen(QWidget& window) {
  if (!qEnvironmentVariableIsSet("TVX_REPORT_FIRST_SCREEN")) return;
  window.winId();  // makes the native window, which receives the expose events
  window.windowHandle()->installEventFilter(new TFirstScreenReporter(&window));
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
  KeepHeapForSocketReads();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  QApplication application(argc, argv);
  QApplication::setApplicationName(kProgramTitle);
  QApplication::setDesktopFileName("tarvex");
  // The close box hides to the tray: only Exit (or the session's end) ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  // The core reaches the system and the main window only through these two; the platform
  // needs the application object first, as its events run on the application's loop.
  TQtPlatform platform;
  SetPlatform(&platform);

  TSingleInstance instance(kProgramTitle);
  if (!instance.Acquire()) {
    const int status = HandOff(args);
    SetPlatform(nullptr);
    return status;
  }
  platform.WatchSystemEvents();

  int result = 0;
  {
    TMainForm form;
    SetMainWindow(&form);
    platform.SetUnhandledErrorHandler(
        [&form](const std::string& message) { form.AppException(message); });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &form,
                     [&form] { form.FormDestroy(); });
    EndOnSignals(form, form);
    if (form.FormCreate(ProgramFolder(), args)) {
      ReportFirstScreen(form);
      form.FormShow();
      result = QApplication::exec();
    } else {
      result = 1;
    }
    form.FormDestroy();
    platform.SetUnhandledErrorHandler(nullptr);
    SetMainWindow(nullptr);
  }
  SetPlatform(nullptr);
  return result;
}
