/*
 * Drives a single-shot QTimer whose timeout only posts Tick to the main-thread queue, together
 * with the current arming count. Arm bumps that count and restarts the QTimer, so a tick posted
 * before a later SetInterval, SetEnabled or re-arm finds a different count and lapses. Tick runs
 * OnTimer with inHandler_ set and re-arms afterwards, so each interval counts from the end of the
 * handler.
 */
#include "qtplatform/QtTimer.h"

#include <QTimer>

#include <functional>

#include "qtplatform/MainThreadQueue.h"

TQtTimer::TQtTimer() : timer_(std::make_unique<QTimer>()) {
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] {
    PostToMainThread([this, alive = std::weak_ptr<char>(alive_), armed = armed_] {
      if (!alive.expired()) Tick(armed);
    });
  });
}

TQtTimer::~TQtTimer() {
  alive_.reset();
  timer_->stop();
}

void TQtTimer::SetInterval(int milliseconds) {
  interval_ = milliseconds;
  Arm();
}

void TQtTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Arm();
}

void TQtTimer::Arm() {
  ++armed_;
  timer_->stop();
  // While the handler runs, the tick's own end arms the timer.
  if (enabled_ && !inHandler_ && interval_ > 0) timer_->start(interval_);
}

void TQtTimer::Tick(unsigned armed) {
  if (armed != armed_ || !enabled_ || inHandler_) return;
  if (OnTimer) {
    const std::weak_ptr<char> alive = alive_;
    const std::function<void()> call = OnTimer;
    inHandler_ = true;
    try {
      call();
    } catch (...) {
      // The handler's owner reports the failure; the timer itself keeps ticking.
      if (!alive.expired()) {
        inHandler_ = false;
        Arm();
      }
      throw;
    }
    // If the handler destroyed the timer, return without touching its members.
    if (alive.expired()) return;
    inHandler_ = false;
  }
  Arm();
}
