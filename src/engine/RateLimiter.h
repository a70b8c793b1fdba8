#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "base/Timer.h"

class TClientSocket;

// A token bucket that holds reads to a rate: bytes per second, refilled on a platform timer
// every kRefillInterval ms and holding at most kBurstMilliseconds of the rate, so that a
// reader that paused cannot make up for it in one burst. A reader takes no more than the
// bucket allows and leaves the rest in the socket, where the kernel's receive window holds
// the sender back; a reader that found it empty waits for the next refill, which wakes the
// waiting readers in turn with equal shares: first per group (a download), then per reader
// (its sections). Bytes taken past the allowance (a reply header, the tail of a closed
// connection) are owed and paid off by the next refills.
//
// Unlimited (a rate of 0) it has no timer and every allowance is unbounded; limited, its timer
// stops while the bucket is full and nobody waits.
class TRateLimiter {
 public:
  static constexpr int kRefillInterval = 50;
  static constexpr int kBurstMilliseconds = 250;

  TRateLimiter();
  ~TRateLimiter();
  TRateLimiter(const TRateLimiter&) = delete;
  TRateLimiter& operator=(const TRateLimiter&) = delete;

  // Bytes per second; 0 or less is no limit. A change holds from the next refill on.
  void SetRate(std::int64_t bytesPerSecond);
  std::int64_t Rate() const { return rate_; }
  bool Limited() const { return rate_ > 0; }

  // The bytes a reader of `group` may take now; during a refill's wake-up its share.
  std::int64_t Allowance(const void* group) const;
  void Take(std::int64_t bytes);

  // `resume` runs once, at the next refill; a reader that waits again replaces its call.
  void Wait(const void* reader, const void* group, std::function<void()> resume);
  // The reader goes (its object may be freed): it is not woken.
  void Forget(const void* reader);

 private:
  struct TWaiter {
    const void* Reader;
    const void* Group;
    std::function<void()> Resume;
  };

  void Refill();
  // Starts the refills again after an idle spell (a full bucket stops them).
  void Rearm();
  void WakeReaders();
  std::int64_t Capacity() const;

  std::int64_t rate_ = 0;
  std::int64_t tokens_ = 0;
  // Refills are counted in milliseconds of the platform clock; the fraction of a byte a
  // short tick earns is carried to the next one.
  TDateTime lastRefill_ = 0;
  double carry_ = 0;
  std::unique_ptr<TTimer> timer_;
  std::vector<TWaiter> waiters_;
  // During a wake-up: the share of one reader of each group.
  std::vector<std::pair<const void*, std::int64_t>> shares_;
  bool waking_ = false;
  std::size_t rotation_ = 0;
  // Set to false by the destructor, so that a wake-up whose reader frees this bucket stops.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The buckets that a download's reads pass: its own and the one all downloads share (either
// null for none), and the group the download's readers belong to.
struct TReadLimits {
  TRateLimiter* Own = nullptr;
  TRateLimiter* Shared = nullptr;
  const void* Group = nullptr;

  bool Limited() const;
  // Takes from `socket` what both buckets allow now and charges them. When bytes are left
  // waiting, `resume` runs at the refill of the bucket that held them back.
  std::string Read(TClientSocket& socket, const void* reader,
                   const std::function<void()>& resume) const;
  // Charges bytes read without asking (a header read whole); no-op when unlimited.
  void Charge(std::int64_t bytes) const;
  void Forget(const void* reader) const;
};
