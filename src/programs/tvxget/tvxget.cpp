#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "base/Platform.h"
#include "downloads/MainWindow.h"
#include "programs/tvxget/CommandLine.h"
#include "programs/tvxget/Console.h"
#include "programs/tvxget/ConsoleWindow.h"
#include "programs/tvxget/GetSession.h"
#include "qtplatform/QtPlatform.h"

namespace {

constexpr int kTickMs = 250;
// Once the queue is done, the last job still renames its file on its own next tick; the
// run looks more often then, so that it ends right after the rename, not up to a tick later.
// A queue that comes to life again (a retry after a redirect) gets the usual pace back.
constexpr int kEndTickMs = 10;
constexpr int kEndTicks = 300;

// SIGINT and SIGTERM reach the event loop through a pipe: the handler only writes a byte.
int signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

bool InstallSignalHandlers() {
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  KeepHeapForSocketReads();
  const std::vector<std::string> words(argv + 1, argv + argc);
  std::string error;
  const std::optional<TGetArguments> arguments = ParseGetArguments(words, error);
  if (!arguments) {
    std::fprintf(stderr, "tvxget: %s\n%s", error.c_str(), GetUsage().c_str());
    return kExitUsage;
  }
  if (arguments->Help) {
    std::fputs(GetUsage().c_str(), stdout);
    return kExitDownloaded;
  }
  if (!InstallSignalHandlers()) {
    std::perror("tvxget: signals");
    return kExitUsage;
  }

  QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationName("Tarvex");
  // The core reaches the system and the main window only through these two; the platform
  // needs the application object first, as its events run on the application's loop.
  TQtPlatform platform;
  SetPlatform(&platform);
  platform.WatchSystemEvents();
  TConsole console(!arguments->Quiet && ::isatty(STDERR_FILENO) == 1);
  TConsoleWindow window(console);
  // As long as the program's message box waits for an answer.
  constexpr int kQuestionSeconds = 30;
  if (::isatty(STDIN_FILENO) == 1)
    window.AskYesNo = [&console](const std::string& question) {
      return console.AskYesNo(question, STDIN_FILENO, kQuestionSeconds);
    };
  SetMainWindow(&window);

  int status = kExitUsage;
  {
    TGetSession session(*arguments, console, window);
    status = session.Start();
    if (status == 0) {
      session.Finished = [&status](int result) {
        status = result;
        QCoreApplication::exit(result);
      };
      QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
      QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&session] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        session.Interrupt();
      });
      QTimer ticks;
      int endTicksLeft = 0;
      QObject::connect(&ticks, &QTimer::timeout, [&session, &ticks, &endTicksLeft] {
        session.Tick();
        if (endTicksLeft > 0 && --endTicksLeft == 0) ticks.setInterval(kTickMs);
      });
      ticks.start(kTickMs);
      window.OnQueueFinished = [&ticks, &endTicksLeft] {
        endTicksLeft = kEndTicks;
        ticks.setInterval(kEndTickMs);
      };
      QCoreApplication::exec();
      window.OnQueueFinished = nullptr;
      ticks.stop();
    }
  }
  SetMainWindow(nullptr);
  SetPlatform(nullptr);
  return status;
}
