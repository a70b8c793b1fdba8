#pragma once

// For the test programs that run the real Qt platform (they link Qt; the fakes library does
// not, so this stays header-only).

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <string>

// The one application object of the test program, made on first use and named `program`.
inline QCoreApplication& QtTestApplication(const char* program) {
  if (QCoreApplication* existing = QCoreApplication::instance()) return *existing;
  static int argc = 1;
  static std::string name = program;
  static char* argv[] = {name.data(), nullptr};
  static QCoreApplication application(argc, argv);
  return application;
}

// Runs the event loop until the condition holds; false when it did not within the patience.
inline bool RunEventsUntil(const std::function<bool()>& condition, int patienceMs) {
  bool expired = false;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, [&] { expired = true; });
  deadline.start(patienceMs);
  while (!condition() && !expired)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return condition();
}
