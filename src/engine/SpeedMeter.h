#pragma once

#include <cstdint>

#include "base/DateTime.h"

// A job's download speed: the bytes gained in two overlapping windows of 30 seconds each, so
// that the speed is the average of the last 30 to 60 seconds. Bytes that were there before a
// run are no part of its speed.
class TSpeedMeter {
 public:
  // Starts afresh at `now`: no bytes, speed 0.
  void Reset(TDateTime now);
  // The table held `before` bytes at the last update and holds `downloaded` at `now`; the
  // speed in bytes per second.
  std::int64_t Update(TDateTime now, std::int64_t before, std::int64_t downloaded);
  std::int64_t Speed() const { return speed_; }

 private:
  TDateTime windowStart_ = 0;
  TDateTime midSampleTime_ = 0;
  std::int64_t windowStartBytes_ = 0;
  std::int64_t midSampleBytes_ = 0;
  std::int64_t speed_ = 0;
};

// The time the rest of a file takes at `speed` bytes per second, as a fraction of a day; 0
// when the size or the speed is not known.
double TimeLeft(std::int64_t fileSize, std::int64_t downloaded, std::int64_t speed);
