#pragma once

// What the window tests stand on: one QApplication for the test program (offscreen), the
// fake platform whose virtual clock drives the windows' countdowns, and a bounded way to act
// inside a modal dialog's own event loop.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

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

// The controls of a window a user works with (buttons, boxes, lists, edits) that are ours: the
// edit inside a list or spin box belongs to its owner, and unnamed helpers are Qt's own.
inline std::vector<QWidget*> UserControls(QWidget& window) {
  std::vector<QWidget*> controls;
  for (QWidget* w : window.findChildren<QWidget*>()) {
    const bool input = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                       qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                       qobject_cast<QTextEdit*>(w) || qobject_cast<QAbstractItemView*>(w) ||
                       qobject_cast<QLineEdit*>(w);
    if (input && !qobject_cast<QComboBox*>(w->parentWidget()) &&
        !qobject_cast<QAbstractSpinBox*>(w->parentWidget()) && !w->objectName().isEmpty() &&
        !w->objectName().startsWith("qt_"))
      controls.push_back(w);
  }
  return controls;
}

// The object names of the window's controls a screen reader would announce without a name.
inline std::vector<std::string> ControlsWithoutNames(QWidget& window) {
  std::vector<std::string> unnamed;
  for (QWidget* w : UserControls(window)) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
    if (face == nullptr || face->text(QAccessible::Name).trimmed().isEmpty())
      unnamed.push_back(w->objectName().toStdString());
  }
  return unnamed;
}

// The object names of the window's read-only fields that a screen reader would not announce
// as read-only: they must say so and must not say they are editable.
inline std::vector<std::string> ReadOnlyFieldsAnnouncedEditable(QWidget& window) {
  std::vector<std::string> wrong;
  for (QWidget* w : UserControls(window)) {
    const auto* line = qobject_cast<QLineEdit*>(w);
    const auto* plain = qobject_cast<QPlainTextEdit*>(w);
    const auto* rich = qobject_cast<QTextEdit*>(w);
    const auto* spin = qobject_cast<QAbstractSpinBox*>(w);
    const bool readOnly =
        (line != nullptr && line->isReadOnly()) || (plain != nullptr && plain->isReadOnly()) ||
        (rich != nullptr && rich->isReadOnly()) || (spin != nullptr && spin->isReadOnly());
    if (!readOnly) continue;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
    if (face == nullptr || !face->state().readOnly || face->state().editable)
      wrong.push_back(w->objectName().toStdString());
  }
  return wrong;
}

// The object names of the window's controls that the Tab key never reaches.
inline std::vector<std::string> ControlsOutOfKeyboardReach(QWidget& window) {
  std::vector<std::string> unreachable;
  for (QWidget* w : UserControls(window))
    if ((w->focusPolicy() & Qt::TabFocus) == 0)
      unreachable.push_back(w->objectName().toStdString());
  return unreachable;
}
