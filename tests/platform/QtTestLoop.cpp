/*
 * Keeps one QCoreApplication for the test process and spins its event loop until a condition holds
 * or kPatienceMs runs out.
 */
#include "QtTestLoop.h"

#include <QEventLoop>
#include <QTimer>

QCoreApplication& TestApplication() {
  // QCoreApplication keeps references to argc and argv, so both are statics that outlive it.
  if (QCoreApplication* existing = QCoreApplication::instance()) return *existing;
  static int argc = 1;
  static char name[] = "tests_platform";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
  return application;
}

bool RunUntil(const std::function<bool()>& condition) {
  bool expired = false;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, [&] { expired = true; });
  deadline.start(kPatienceMs);
  // WaitForMoreEvents blocks until an event arrives, and the deadline timer makes sure at least
  // one always does.
  while (!condition() && !expired)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // The condition is checked once more, so one that became true on the last pass still counts.
  return condition();
}
