/*
 * Routes a section's control-socket events to its handlers only while the job still holds the
 * section in its slot. Once the job lets go, any event closes the section's connections instead,
 * and an error is also swallowed.
 */
#include "engine/DownloadSection.h"

#include <utility>

#include "base/ClientSocket.h"
#include "engine/DownloadJob.h"

bool TDownloadSection::HeldBy(const TDownloadJob& job) const {
  // The slot must hold this very object, so a newer section in the same SID slot does not count.
  return SID >= 0 && SID < kMaxSections && job.Sections[SID].get() == this;
}

void TDownloadSection::BindControlSocket(TClientSocket& socket, const TDownloadJob& job,
                                         TSocketHandlers handlers) {
  const TDownloadJob* owner = &job;
  const auto guarded = [this, owner, detach = handlers.Detach](std::function<void()> handler) {
    return [this, owner, detach, handler = std::move(handler)] {
      if (!HeldBy(*owner)) {
        detach();
        return;
      }
      handler();
    };
  };
  socket.OnConnecting = guarded(std::move(handlers.Connecting));
  socket.OnConnect = guarded(std::move(handlers.Connect));
  socket.OnRead = guarded(std::move(handlers.Read));
  socket.OnDisconnect = guarded(std::move(handlers.Disconnect));
  socket.OnError = [this, owner, detach = std::move(handlers.Detach),
                    error = std::move(handlers.Error)](TSocketErrorEvent, int& code) {
    if (!HeldBy(*owner)) {
      // Zeroing the code swallows the error of a section the job no longer holds.
      code = 0;
      detach();
      return;
    }
    error(code);
  };
}
