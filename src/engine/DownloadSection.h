#pragma once

#include <cstdint>
#include <functional>

class TClientSocket;
class TDownloadJob;

constexpr int kMaxSections = 10;

// What a connection may have on its way and not yet read. A server writes ahead as far as
// its send buffer lets it (Linux grows one to 4 MiB), and a throttling server such as nginx
// with limit_rate writes up to a second of its rate ahead; what the receiving kernel holds
// comes on top (Linux grows a receive buffer to 6 MiB). A range cut closer than this to its
// position gets bytes twice: once in flight to the section it was cut from, and again from
// the section that takes the rest. At 4 MiB, 900 MiB over loopback with 5 sections still had
// 3 MiB sent twice; 8 MiB sent none, and a 10 MiB/s link's tail is no slower for it.
constexpr std::int64_t kInFlightAllowance = 8 * 1024 * 1024;

// One connection of a job that fills one record of the section table. The protocol
// sections derive from it; the job owns them by SID (their slot).
class TDownloadSection {
 public:
  virtual ~TDownloadSection() = default;

  // Starts (or restarts) the connection.
  virtual void Connect() = 0;
  // The connection is open (connecting or connected).
  virtual bool IsActive() const = 0;
  // The job wants the section gone: it closes its connection, whose end queues the
  // deletion (QueueSectionDelete), or queues it at once when nothing is open.
  virtual void RequestDelete() = 0;
  // Once a second while the job downloads: counts down a pending retry and reconnects.
  virtual void RetryTick() = 0;
  // Drops the connection; the section reconnects by itself after its pause.
  virtual void DropConnection() = 0;
  // A reconnection or the section's deletion is pending: it will act by itself.
  virtual bool Waiting() const = 0;
  // Connects again at once from the record's position, whatever the connection is doing:
  // after a wake-up or a change of network the old one is likely dead, and a retry pending
  // need not wait out its pause. A section on its way out stays on it.
  virtual void ReconnectNow() = 0;
  // The end of the section's range moved closer (a split took the rest): a section that
  // asked the server for more than that asks again, so that no byte comes twice.
  virtual void RangeCut() {}
  // The connection brings the file on past the range's end (it was asked for no end), so
  // the range can grow without a new request.
  virtual bool ReadsPastItsEnd() const { return false; }
  // A cut of the range before this position would drop bytes the connection has asked for
  // and may have on their way (kInFlightAllowance beyond the position at most); 0 when
  // nothing is asked for.
  virtual std::int64_t InFlightEnd() const { return 0; }
  // The job has given the section its next range (FTAIndex), or left it its own: it asks for
  // it on the connection it keeps, or on a new one when the server has closed that.
  virtual void ContinueOnConnection() {}

  int SID = 0;           // slot in the job, 0..9
  int FTAIndex = 0;      // record of the section table it fills, 0..10
  bool GotData = false;  // data arrived since the job last looked (HasRecentProgress)

 protected:
  // What a section does on its control connection's events.
  struct TSocketHandlers {
    std::function<void()> Connecting;
    std::function<void()> Connect;
    std::function<void()> Read;
    std::function<void()> Disconnect;
    std::function<void(int& code)> Error;
    // Closes the section's connections without raising their events.
    std::function<void()> Detach;
  };

  // The job still holds this section in its slot. A section the job has let go of may
  // still hear from its sockets until it is freed.
  bool HeldBy(const TDownloadJob& job) const;
  // Binds the control connection's events to the handlers while `job` holds the section;
  // once it has let go, an event detaches the section instead and an error is swallowed.
  void BindControlSocket(TClientSocket& socket, const TDownloadJob& job, TSocketHandlers handlers);
};
