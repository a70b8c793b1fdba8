#pragma once

// What the window tests stand on: one QApplication for the test program (offscreen), the
// fake platform whose virtual clock drives the windows' countdowns, and a bounded way to act
// inside a modal dialog's own event loop.

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

// Made on first use and never destroyed: a QApplication torn down among the exit handlers
// would outlive parts of the platform plugin it still needs.
inline QApplication& GuiApplication() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static int argc = 1;
  static std::string name = "tests_gui";
  static char* argv[] = {name.data(), nullptr};
  static QApplication* application = new QApplication(argc, argv);
  return *application;
}

// Runs `inside` once the modal dialog that `open` starts is running, then returns what `open`
// returned. Should the dialog fail to close, it is rejected after a generous bound so that a
// fault fails the test instead of hanging it.
template <typename TOpen>
auto RunModal(TOpen open, std::function<void()> inside) {
  GuiApplication();
  bool done = false;
  QTimer::singleShot(0, [&] { inside(); });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    if (done) return;
    ADD_FAILURE() << "the modal dialog did not close";
    if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->done(-1);
  });
  guard.start(20000);
  auto result = open();
  done = true;
  return result;
}

// Runs the event loop until the condition holds, at most patienceMs.
inline bool ProcessEventsUntil(const std::function<bool()>& condition, int patienceMs = 5000) {
  QTimer deadline;
  deadline.setSingleShot(true);
  bool expired = false;
  QObject::connect(&deadline, &QTimer::timeout, [&] { expired = true; });
  deadline.start(patienceMs);
  while (!condition() && !expired)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  return condition();
}

template <typename T>
T* Child(QWidget& parent, const char* name) {
  T* child = parent.findChild<T*>(name);
  EXPECT_NE(child, nullptr) << name;
  return child;
}
