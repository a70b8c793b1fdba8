/*
 * Runs the token bucket. SetRate creates the timer and fills the bucket when a limit starts, Take
 * charges reads and restarts an idle timer, and each timer tick calls Refill, which adds the bytes
 * earned and passes the waiting readers to WakeReaders. WakeReaders empties the wait list before
 * it resumes anyone, so a reader that waits again from its resume call joins the next round; while
 * it runs, Allowance gives per-group shares instead of the whole bucket. TReadLimits puts a socket
 * read through one or two buckets and queues the reader on whichever held it back.
 */
#include "engine/RateLimiter.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/ClientSocket.h"
#include "base/Platform.h"

namespace {

constexpr std::int64_t kUnbounded = std::numeric_limits<std::int64_t>::max();

}  // namespace

TRateLimiter::TRateLimiter() = default;

// Clearing the shared flag stops a WakeReaders loop still running further up the stack; disabling
// the timer and dropping its callback keeps a later tick from reaching a freed object.
TRateLimiter::~TRateLimiter() {
  *alive_ = false;
  if (timer_) {
    timer_->SetEnabled(false);
    timer_->OnTimer = nullptr;
  }
}

void TRateLimiter::SetRate(std::int64_t bytesPerSecond) {
  const std::int64_t rate = std::max<std::int64_t>(bytesPerSecond, 0);
  // An unchanged rate leaves the tokens and carry as they are.
  if (rate == rate_) return;
  const bool wasLimited = Limited();
  rate_ = rate;
  if (!Limited()) return;  // the next refill lets every waiting reader through
  if (!timer_) {
    timer_ = Platform().CreateTimer();
    timer_->SetInterval(kRefillInterval);
    timer_->OnTimer = [this] { Refill(); };
  }
  if (!wasLimited) {
    // A limit starts with a full bucket, so the first reads need not wait for a refill.
    tokens_ = Capacity();
    carry_ = 0;
    lastRefill_ = Platform().Now();
  }
  // A lower rate shrinks the capacity, so tokens above it are cut; a debt (negative tokens) is
  // kept.
  tokens_ = std::min(tokens_, Capacity());
  timer_->SetEnabled(true);
}

std::int64_t TRateLimiter::Capacity() const {
  // For example, 100000 B/s gives 100000*250/1000 = 25000 bytes; a rate of 3 B/s gives 0, and the
  // floor of 1 lets the bucket hold at least a byte.
  return std::max<std::int64_t>(rate_ * kBurstMilliseconds / 1000, 1);
}

std::int64_t TRateLimiter::Allowance(const void* group) const {
  if (!Limited()) return kUnbounded;
  // A debt from bytes taken past the allowance shows as 0, never as a negative allowance.
  const std::int64_t tokens = std::max<std::int64_t>(tokens_, 0);
  // Outside a wake-up, and for a group with no share, a reader sees the whole bucket.
  if (!waking_) return tokens;
  for (const auto& [shareGroup, share] : shares_) {
    if (shareGroup == group) return std::min(tokens, share);
  }
  return tokens;
}

void TRateLimiter::Take(std::int64_t bytes) {
  if (!Limited() || bytes <= 0) return;
  // Tokens may go below zero here; later refills pay off the debt before any reader is let
  // through.
  tokens_ -= bytes;
  Rearm();
}

void TRateLimiter::Rearm() {
  // Resetting lastRefill_ keeps the idle spell from counting as earned time when a stopped timer
  // starts again.
  if (!timer_ || timer_->Enabled()) return;
  lastRefill_ = Platform().Now();
  carry_ = 0;
  timer_->SetEnabled(true);
}

void TRateLimiter::Wait(const void* reader, const void* group, std::function<void()> resume) {
  // A reader already waiting keeps its place in the line; only its group and callback change.
  for (TWaiter& waiter : waiters_) {
    if (waiter.Reader == reader) {
      waiter.Group = group;
      waiter.Resume = std::move(resume);
      return;
    }
  }
  waiters_.push_back({reader, group, std::move(resume)});
  if (Limited()) Rearm();
}

void TRateLimiter::Forget(const void* reader) {
  std::erase_if(waiters_, [reader](const TWaiter& waiter) { return waiter.Reader == reader; });
}

void TRateLimiter::Refill() {
  if (!Limited()) {
    timer_->SetEnabled(false);
    WakeReaders();
    return;
  }
  const TDateTime now = Platform().Now();
  // A clock set back, or a tick late by more than a second, earns no more than a second.
  const double elapsed = std::clamp((now - lastRefill_) * kMillisecondsPerDay, 0.0, 1000.0);
  lastRefill_ = now;
  // At 30 B/s a 50 ms tick earns 1.5: 1 byte now and 0.5 carried, so the next tick earns 2.
  const double earned = static_cast<double>(rate_) * elapsed / 1000.0 + carry_;
  const auto whole = static_cast<std::int64_t>(earned);
  carry_ = earned - static_cast<double>(whole);
  tokens_ += whole;
  if (tokens_ >= Capacity()) {
    tokens_ = Capacity();
    carry_ = 0;
    // Full and nobody waiting: no ticks until the next read takes from it.
    if (waiters_.empty()) {
      timer_->SetEnabled(false);
      return;
    }
  }
  // While refills are still paying off a debt, the waiters stay queued.
  if (tokens_ > 0) WakeReaders();
}

void TRateLimiter::WakeReaders() {
  if (waiters_.empty()) return;
  // Swapping the list out first lets a resumed reader call Wait again without touching the round
  // being walked.
  std::vector<TWaiter> round = std::exchange(waiters_, {});
  // The first in line gets the share that rounding leaves over: it changes every refill.
  rotation_ = (rotation_ + 1) % round.size();
  std::rotate(round.begin(), round.begin() + static_cast<std::ptrdiff_t>(rotation_), round.end());

  shares_.clear();
  for (const TWaiter& waiter : round) {
    const auto known = std::find_if(shares_.begin(), shares_.end(),
                                    [&](const auto& share) { return share.first == waiter.Group; });
    if (known == shares_.end())
      shares_.emplace_back(waiter.Group, 1);
    else
      ++known->second;
  }
  // For example, 900 tokens shared by group A with two readers and group B with one give
  // groupShare 450: 225 for each A reader and 450 for the B reader, never less than 1.
  const auto groups = static_cast<std::int64_t>(shares_.size());
  const std::int64_t groupShare =
      Limited() ? std::max<std::int64_t>(tokens_, 0) / groups : kUnbounded;
  for (auto& [group, readers] : shares_)
    readers = std::max<std::int64_t>(groupShare / readers, 1);

  waking_ = true;
  // The local copy keeps the flag alive if a resume call destroys this bucket; after that no
  // member is touched.
  const std::shared_ptr<bool> alive = alive_;
  for (const TWaiter& waiter : round) {
    if (waiter.Resume) waiter.Resume();
    if (!*alive) return;
  }
  waking_ = false;
  shares_.clear();
}

// --- TReadLimits -----------------------------------------------------------------------

bool TReadLimits::Limited() const {
  return (Own != nullptr && Own->Limited()) || (Shared != nullptr && Shared->Limited());
}

std::string TReadLimits::Read(TClientSocket& socket, const void* reader,
                              const std::function<void()>& resume) const {
  // Asking with the group gives this reader its share during a wake-up.
  const std::int64_t own = Own != nullptr ? Own->Allowance(Group) : kUnbounded;
  const std::int64_t shared = Shared != nullptr ? Shared->Allowance(Group) : kUnbounded;
  const std::int64_t allowed = std::min(own, shared);
  const std::int64_t waiting = socket.ReceiveLength();
  std::string bytes;
  // When the allowance covers all waiting bytes the whole buffer is taken; with an allowance of 0
  // nothing is read.
  if (allowed >= waiting)
    bytes = socket.ReceiveText();
  else if (allowed > 0)
    bytes = socket.ReceiveUpTo(static_cast<std::size_t>(allowed));
  // Only the bytes actually taken are charged to the buckets.
  Charge(static_cast<std::int64_t>(bytes.size()));
  if (socket.ReceiveLength() > 0) {
    // Held back: wait for the bucket (or both) that set the amount.
    if (own == allowed && Own != nullptr) Own->Wait(reader, Group, resume);
    if (shared == allowed && Shared != nullptr) Shared->Wait(reader, Group, resume);
  }
  return bytes;
}

void TReadLimits::Charge(std::int64_t bytes) const {
  if (Own != nullptr) Own->Take(bytes);
  if (Shared != nullptr) Shared->Take(bytes);
}

void TReadLimits::Forget(const void* reader) const {
  // The reader is dropped from both buckets, since Read may have queued it on either or on both.
  if (Own != nullptr) Own->Forget(reader);
  if (Shared != nullptr) Shared->Forget(reader);
}
