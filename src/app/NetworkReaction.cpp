#include "app/NetworkReaction.h"

#include "base/SystemEvents.h"
#include "downloads/DownloadQueue.h"
#include "downloads/ProgramOptions.h"
#include "engine/DownloadJob.h"
#include "engine/JobInterruption.h"

TNetworkReaction::TNetworkReaction(TDownloadQueue& list, TProgramOptions& options,
                                   TSystemEvents& events)
    : list_(list), options_(options), events_(events) {
  events_.SetHandlers({
      .Resumed = [this] { ReconnectAll(); },
      .AboutToSleep = [this] { FlushAll(); },
      .OnlineChanged = [this](bool online) { OnlineChanged(online); },
      .MeteredChanged = [this](bool) { UpdateMeteredHold(); },
  });
}

TNetworkReaction::~TNetworkReaction() {
  events_.SetHandlers({});
}

void TNetworkReaction::ApplySettings() {
  UpdateMeteredHold();
  if (ShowOffline) ShowOffline(events_.Offline());
}

bool TNetworkReaction::Offline() const {
  return events_.Offline();
}

bool TNetworkReaction::HoldingForMeteredConnection() const {
  return list_.MeteredHold;
}

void TNetworkReaction::ReconnectAll() {
  // By index: a reconnection that fails at once may end its download and change the list's
  // states, never its length.
  for (int i = 0; i < list_.Count(); ++i) {
    TDownloadEntry* entry = list_.At(i);
    if (entry != nullptr && entry->Job && entry->State == dsDownloading)
      ReconnectJobNow(*entry->Job);
  }
  StartWaiting();
}

void TNetworkReaction::StartWaiting() {
  // Only with downloads waiting: a pass over a list with nothing busy reports the end of the
  // queue again, which may power the machine off just after it woke.
  if (list_.CountWaiting() > 0) list_.ProcessQueue(false);
}

void TNetworkReaction::FlushAll() {
  for (int i = 0; i < list_.Count(); ++i) {
    TDownloadEntry* entry = list_.At(i);
    if (entry != nullptr && entry->Job && entry->State == dsDownloading) FlushJobTable(*entry->Job);
  }
  // The list's file holds each download's state and place: saved too, or a machine that never
  // wakes starts with the list as it was long before.
  list_.SaveToFile();
}

void TNetworkReaction::OnlineChanged(bool online) {
  if (ShowOffline) ShowOffline(!online);
  if (online) ReconnectAll();
}

void TNetworkReaction::UpdateMeteredHold() {
  const bool hold = options_.HoldQueueWhenMetered && events_.Metered();
  if (hold == list_.MeteredHold) return;
  list_.MeteredHold = hold;
  if (hold) {
    if (ShowMeteredHold) ShowMeteredHold();
  } else {
    StartWaiting();
  }
}
