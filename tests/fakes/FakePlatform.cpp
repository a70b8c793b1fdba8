/*
 * Implements the test platform: a shared virtual clock with manually driven timers, plus recorders
 * for desktop, power, dial-up and digest calls. Each timer registers itself in the clock's map by
 * id and holds the clock only by weak_ptr. Advance alternates between draining the fake network's
 * event queue and firing the earliest due timer, setting the clock to that timer's due time first.
 * Delayed signals are one-shot timers on the same clock, so they interleave with other timers and
 * socket events in virtual-time order. Construction installs the platform and main window and
 * turns background part-file flushing off; destruction undoes each step in reverse order.
 */
#include "fakes/FakePlatform.h"

#include "engine/PartFile.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

class TFakeTimer;

// Virtual time and the timers that run on it. Shared with the timers by weak reference, so a
// timer that outlives the platform is merely inert.
class TFakeClock {
 public:
  std::int64_t Now = 0;  // milliseconds since the platform was made
  // Increases on every arm, so timers with equal due times fire in the order they were armed.
  std::uint64_t NextOrder = 1;
  // Gives each timer its map key; a counter that only increases never hands out the same id twice.
  std::uint64_t NextId = 1;
  // Raw pointers: each timer erases its own entry in its destructor, so the map holds only live
  // timers.
  std::map<std::uint64_t, TFakeTimer*> Timers;

  // The enabled timer due first, no later than limit; ties go to the one armed first.
  TFakeTimer* NextDue(std::int64_t limit) const;
};

class TFakeTimer : public TTimer {
 public:
  // Without a live clock the timer gets no id and never shows up in NextDue.
  explicit TFakeTimer(std::weak_ptr<TFakeClock> clock) : clock_(std::move(clock)) {
    if (const auto c = clock_.lock()) {
      id_ = c->NextId++;
      c->Timers[id_] = this;
    }
  }
  ~TFakeTimer() override {
    if (const auto c = clock_.lock()) c->Timers.erase(id_);
  }

  // For an enabled timer, a new interval restarts it from now; for a disabled one, the due time is
  // computed when it is enabled.
  void SetInterval(int milliseconds) override {
    interval_ = milliseconds;
    if (enabled_) Arm();
  }
  int Interval() const override { return interval_; }
  void SetEnabled(bool enabled) override {
    // Enabling a timer that is already enabled returns here, so its due time is not pushed back.
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (enabled_) Arm();
  }
  bool Enabled() const override { return enabled_; }

  // A timer with an interval of 0 or less is never picked by NextDue, however long Advance runs.
  bool Pending() const { return enabled_ && interval_ > 0; }
  std::int64_t Due() const { return due_; }
  std::uint64_t Order() const { return order_; }

  // Runs the handler at its due time. The next tick is armed first: virtual time stands still
  // inside the handler, so "interval after the handler ends" is "interval after now", and the
  // handler may still disable, re-arm or free the timer.
  void Fire() {
    Arm();
    if (!OnTimer) return;
    // Copied because the handler may free this timer, and OnTimer with it.
    const std::function<void()> handler = OnTimer;
    handler();
  }

 private:
  void Arm() {
    const auto c = clock_.lock();
    if (!c) return;
    // For example, Now 5000 and interval 1000 give a due time of 6000; the fresh order places it
    // after any timer already due at 6000.
    due_ = c->Now + interval_;
    order_ = c->NextOrder++;
  }

  std::weak_ptr<TFakeClock> clock_;
  std::uint64_t id_ = 0;
  int interval_ = 1000;
  bool enabled_ = false;
  std::int64_t due_ = 0;
  std::uint64_t order_ = 0;
};

TFakeTimer* TFakeClock::NextDue(std::int64_t limit) const {
  TFakeTimer* next = nullptr;
  for (const auto& [id, timer] : Timers) {
    // Skips disabled timers, timers with no positive interval, and timers due after limit.
    if (!timer->Pending() || timer->Due() > limit) continue;
    if (next == nullptr || timer->Due() < next->Due() ||
        (timer->Due() == next->Due() && timer->Order() < next->Order()))
      next = timer;
  }
  return next;
}

TFakePlatform::TFakePlatform()
    : clock_(std::make_shared<TFakeClock>()), network_(std::make_shared<TFakeNetwork>()) {
  // Errors that no socket handler cleared are passed from the network to the platform, so they end
  // up in UnhandledErrors.
  network_->OnUnhandledError = [this](const std::string& message) {
    ReportUnhandledError(message);
  };
  SetPlatform(this);
  SetMainWindow(&Window);
  // Part files flush on the calling thread, so nothing they do happens outside virtual time.
  TPartFile::SetFlushInBackground(false);
}

TFakePlatform::~TFakePlatform() {
  // Turned back on, mirroring the constructor.
  TPartFile::SetFlushInBackground(true);
  network_->OnUnhandledError = nullptr;
  SetMainWindow(nullptr);
  SetPlatform(nullptr);
}

void TFakePlatform::Signal(TSystemSignal signal, std::int64_t afterMs) {
  // A delay of zero or less delivers the signal at once, inside the caller.
  if (afterMs <= 0) {
    Deliver(signal);
    return;
  }
  std::unique_ptr<TTimer> timer = CreateTimer();
  TTimer* once = timer.get();
  // Disabled before delivery so the timer fires once; it stays in signalTimers_ until the platform
  // is destroyed.
  once->OnTimer = [this, once, signal] {
    once->SetEnabled(false);
    Deliver(signal);
  };
  once->SetInterval(static_cast<int>(afterMs));
  once->SetEnabled(true);
  signalTimers_.push_back(std::move(timer));
}

void TFakePlatform::Deliver(TSystemSignal signal) {
  TSystemEvents& events = SystemEvents();
  switch (signal) {
    case TSystemSignal::Resume:
      return events.ReportResumed();
    case TSystemSignal::Sleep:
      return events.ReportAboutToSleep();
    case TSystemSignal::Offline:
    case TSystemSignal::Online:
      return events.ReportOnline(signal == TSystemSignal::Online);
    case TSystemSignal::Metered:
    case TSystemSignal::Unmetered:
      return events.ReportMetered(signal == TSystemSignal::Metered);
  }
}

TDateTime TFakePlatform::StartTime() {
  return EncodeDateTime({2026, 1, 5, 10, 0, 0, 0});
}

TDateTime TFakePlatform::Now() {
  // Virtual milliseconds are converted to a fraction of a day and added to the fixed start.
  return StartTime() + static_cast<double>(clock_->Now) / kMillisecondsPerDay;
}

std::int64_t TFakePlatform::Elapsed() const {
  return clock_->Now;
}

void TFakePlatform::Advance(std::int64_t milliseconds) {
  // A negative amount acts as 0, so time never moves back, but pending events are still processed.
  const std::int64_t target = clock_->Now + std::max<std::int64_t>(milliseconds, 0);
  for (;;) {
    // Events are drained, then one timer fires, then events are drained again, so socket events
    // queued by a handler arrive before the next timer due at the same instant.
    ProcessEvents();
    TFakeTimer* next = clock_->NextDue(target);
    if (next == nullptr) break;
    // Time jumps straight to each due time; a timer re-armed by Fire is due at that time plus its
    // interval, so it may fire again within this same call.
    clock_->Now = next->Due();
    next->Fire();
  }
  // After the last due timer, time lands exactly on the target even when no timer was due there.
  clock_->Now = target;
  ProcessEvents();
}

void TFakePlatform::AdvanceTo(TDateTime moment) {
  // Rounded to the nearest millisecond, so a moment less than half a millisecond ahead changes
  // nothing.
  const double milliseconds = std::round((moment - Now()) * kMillisecondsPerDay);
  if (milliseconds > 0) Advance(static_cast<std::int64_t>(milliseconds));
}

int TFakePlatform::ProcessEvents() {
  return network_->ProcessEvents();
}

std::unique_ptr<TTimer> TFakePlatform::CreateTimer() {
  return std::make_unique<TFakeTimer>(clock_);
}

int TFakePlatform::TimerCount() const {
  return static_cast<int>(clock_->Timers.size());
}

std::unique_ptr<TClientSocket> TFakePlatform::CreateClientSocket() {
  return std::make_unique<TFakeClientSocket>(network_);
}

std::unique_ptr<TServerSocket> TFakePlatform::CreateServerSocket() {
  return std::make_unique<TFakeServerSocket>(network_);
}

void TFakePlatform::ReportUnhandledError(const std::string& message) {
  UnhandledErrors.push_back(message);
}

namespace {

class TFakeDigestRun : public TDigestRun {
 public:
  explicit TFakeDigestRun(std::shared_ptr<bool> dropped) : dropped_(std::move(dropped)) {}
  // Destroying the run sets the shared flag, which Report checks so that a dropped digest never
  // calls back.
  ~TFakeDigestRun() override { *dropped_ = true; }

 private:
  std::shared_ptr<bool> dropped_;
};

}  // namespace

bool TFakePlatform::TDigestRequest::Report(const TDigestOutcome& outcome) const {
  // Returns false once the run has been freed, so a test can tell that its outcome went nowhere.
  if (*Dropped) return false;
  // The callback may drop the run, and with it the request's callbacks.
  const TDigestDone done = Done;
  done(outcome);
  return true;
}

std::unique_ptr<TDigestRun> TFakePlatform::StartDigest(const std::string& path,
                                                       TDigestAlgorithm algorithm,
                                                       TDigestProgress progress, TDigestDone done) {
  // When Hashes tests false, no request is recorded and the caller gets no run.
  if (!Hashes) return nullptr;
  auto dropped = std::make_shared<bool>(false);
  // The request is kept for the test to answer through Report; this function computes nothing.
  Digests.push_back({path, algorithm, std::move(progress), std::move(done), dropped});
  return std::make_unique<TFakeDigestRun>(dropped);
}

bool TFakePlatform::OpenDocument(const std::string& fileOrUrl) {
  OpenedDocuments.push_back(fileOrUrl);
  return OpenDocumentResult;
}

bool TFakePlatform::StartProgram(const std::string& program,
                                 const std::vector<std::string>& arguments) {
  StartedPrograms.push_back({program, arguments});
  return StartProgramResult;
}

bool TFakePlatform::ShowInFileManager(const std::string& path) {
  FileManagerRequests.push_back(path);
  return ShowInFileManagerResult;
}

bool TFakePlatform::PowerOff(bool powerOff) {
  PowerOffRequests.push_back(powerOff);
  return PowerOffResult;
}

bool TFakePlatform::Dial(const std::string& entry, const std::string& user,
                         const std::string& password,
                         std::function<void(const TDialUpProgress&)> progress) {
  Dials.push_back({entry, user, password, std::move(progress)});
  return DialResult;
}

bool TFakePlatform::HangUp(const std::string& connection) {
  HangUps.push_back(connection);
  if (!HangUpResult) return false;
  // Removes every equal entry; a failed hang-up leaves the list unchanged.
  std::erase(ActiveConnectionList, connection);
  return true;
}
