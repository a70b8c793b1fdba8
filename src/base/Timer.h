#pragma once

#include <functional>

// A timer whose ticks run on the main thread, one at a time; the next interval is counted
// from the end of the handler, so ticks never pile up behind a slow handler.
class TTimer {
 public:
  virtual ~TTimer() = default;

  virtual void SetInterval(int milliseconds) = 0;
  virtual int Interval() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Enabled() const = 0;

  // A counter the owner keeps with the timer (the engine counts ticks in it).
  int Tag = 0;
  std::function<void()> OnTimer;
};
