/*
 * Passes the platform's sleep and network reports on to the handlers stored by SetHandlers,
 * skipping empty ones; online and metered reports reach them only when they change the stored
 * state.
 */
#include "base/SystemEvents.h"

#include <utility>

void TSystemEvents::SetHandlers(TSystemEventHandlers handlers) {
  handlers_ = std::move(handlers);
}

void TSystemEvents::ReportResumed() {
  if (handlers_.Resumed) handlers_.Resumed();
}

void TSystemEvents::ReportAboutToSleep() {
  if (handlers_.AboutToSleep) handlers_.AboutToSleep();
}

void TSystemEvents::ReportOnline(bool online) {
  // Example: offline_ false and a report of online true is no change, so OnlineChanged is not
  // called.
  if (offline_ == !online) return;
  offline_ = !online;
  if (handlers_.OnlineChanged) handlers_.OnlineChanged(online);
}

void TSystemEvents::ReportMetered(bool metered) {
  if (metered_ == metered) return;
  metered_ = metered;
  if (handlers_.MeteredChanged) handlers_.MeteredChanged(metered);
}
