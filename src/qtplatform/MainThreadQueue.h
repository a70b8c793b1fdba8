#pragma once

#include <functional>

// Runs work on the main thread's event loop once the current event is finished.
//
// Every event the Qt platform hands to the core goes this way instead of running inside a
// Qt signal: a core handler may free the very socket or timer that raised the event, and a
// QObject must not be deleted while it is still emitting. The queue's receiver is the
// application object, which outlives every socket and timer.
void PostToMainThread(std::function<void()> work);
