#pragma once

#include <functional>

class TDownloadQueue;
class TProgramOptions;
class TSystemEvents;

// How the download list follows the machine and its network (see base/SystemEvents.h):
// - after a wake-up, or when the network is back after it was gone, running downloads connect
//   again at once and waiting ones start as the queue allows;
// - before sleep, running downloads flush their partial files and the list is saved;
// - while the connection is metered and the settings say so, waiting downloads stay waiting.
// While the network is gone, the engine counts no attempt against a download's limit.
// It takes the events' handlers while it lives.
class TNetworkReaction {
 public:
  // None is owned; all must outlive this object.
  TNetworkReaction(TDownloadQueue& list, TProgramOptions& options, TSystemEvents& events);
  ~TNetworkReaction();
  TNetworkReaction(const TNetworkReaction&) = delete;
  TNetworkReaction& operator=(const TNetworkReaction&) = delete;

  // Takes the state as it is now (the settings may hold the queue already); call after the
  // settings change as well.
  void ApplySettings();

  bool Offline() const;
  bool HoldingForMeteredConnection() const;

  // What the window shows; any may be empty.
  std::function<void(bool offline)> ShowOffline;
  // The queue has just been held for a metered connection.
  std::function<void()> ShowMeteredHold;

 private:
  void ReconnectAll();
  void StartWaiting();
  void FlushAll();
  void OnlineChanged(bool online);
  void UpdateMeteredHold();

  TDownloadQueue& list_;
  TProgramOptions& options_;
  TSystemEvents& events_;
};
