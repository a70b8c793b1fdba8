#pragma once

#include <functional>

#include "fakes/QtEventLoop.h"

// How long a Qt test waits for an event before it counts as never coming.
constexpr int kPatienceMs = 10000;

inline QCoreApplication& TestApplication() {
  return QtTestApplication("tests_platform");
}

inline bool RunUntil(const std::function<bool()>& condition) {
  return RunEventsUntil(condition, kPatienceMs);
}
