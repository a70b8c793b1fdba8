#pragma once

#include <memory>

#include "base/Timer.h"

class QTimer;

// A timer over a single-shot QTimer that is armed again only when the handler has
// returned, so the next interval counts from the end of the handler and ticks never
// overlap. The handler runs from the event loop, not inside QTimer's signal, and may
// disable, re-enable, change the interval or free the timer. An interval of 0 or less
// means no ticks. A new timer is disabled, with an interval of 1000 ms.
class TQtTimer : public TTimer {
 public:
  TQtTimer();
  ~TQtTimer() override;
  TQtTimer(const TQtTimer&) = delete;
  TQtTimer& operator=(const TQtTimer&) = delete;

  // Changing the interval of a running timer starts its count afresh.
  void SetInterval(int milliseconds) override;
  int Interval() const override { return interval_; }
  void SetEnabled(bool enabled) override;
  bool Enabled() const override { return enabled_; }

 private:
  void Arm();
  void Tick(unsigned armed);

  std::unique_ptr<QTimer> timer_;
  int interval_ = 1000;
  bool enabled_ = false;
  bool inHandler_ = false;
  // Tells a tick that was already queued when the timer was stopped or re-armed to lapse.
  unsigned armed_ = 0;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};
