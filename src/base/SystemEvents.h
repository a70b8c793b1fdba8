#pragma once

#include <functional>

// What the core does when the machine or its network changes; any may be empty.
struct TSystemEventHandlers {
  // The machine woke from suspend: connections open before it are likely dead.
  std::function<void()> Resumed;
  // The machine is about to suspend: what must survive a machine that never wakes is written.
  std::function<void()> AboutToSleep;
  // The network went away (false) or came back (true).
  std::function<void(bool online)> OnlineChanged;
  // The connection started (true) or stopped (false) being charged by the byte.
  std::function<void(bool metered)> MeteredChanged;
};

// The machine's sleep and network state as the platform learns of it (on Linux from logind
// and NetworkManager). A platform that learns nothing (no system bus, a container) never
// reports, and the state stays "online, not metered": the program then works as if the
// network were always there, retrying on its own timers.
class TSystemEvents {
 public:
  void SetHandlers(TSystemEventHandlers handlers);

  bool Offline() const { return offline_; }
  bool Metered() const { return metered_; }

  // --- Called by the platform's source of events ---
  void ReportResumed();
  void ReportAboutToSleep();
  // Only a change of state reaches the handlers: the sources repeat themselves (a property
  // sent again with an unrelated change, a second state signal for the same step).
  void ReportOnline(bool online);
  void ReportMetered(bool metered);

 private:
  TSystemEventHandlers handlers_;
  bool offline_ = false;
  bool metered_ = false;
};
