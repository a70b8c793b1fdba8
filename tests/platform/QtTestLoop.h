#pragma once

#include <QCoreApplication>

#include <functional>

// How long a Qt test waits for an event before it counts as never coming.
constexpr int kPatienceMs = 10000;

// The one application object of the test program, made on first use.
QCoreApplication& TestApplication();

// Runs the event loop until the condition holds; false when it did not within the patience.
bool RunUntil(const std::function<bool()>& condition);
