#include "engine/SpeedMeter.h"

#include <cmath>

#include "base/Rounding.h"
#include "engine/DownloadState.h"

namespace {

constexpr double kSpeedWindowHalf = 30.0 / kSecondsPerDay;

// A byte count or rate worked out in floating point, rounded and kept within the sizes the
// engine takes (a rate over a tiny interval can exceed any integer).
std::int64_t RoundedBytes(double value) {
  if (!(value > -static_cast<double>(kLargestSize))) return -kLargestSize;
  if (value >= static_cast<double>(kLargestSize)) return kLargestSize;
  return R(value);
}

// Seconds of the time-of-day part of a span: the speed window never spans a day.
double SecondsOfDay(TDateTime span) {
  const double fraction = span - std::floor(span);
  const auto ms = static_cast<std::int64_t>(std::llround(fraction * kMillisecondsPerDay)) %
                  static_cast<std::int64_t>(kMillisecondsPerDay);
  return static_cast<double>(ms) / 1000.0;
}

}  // namespace

void TSpeedMeter::Reset(TDateTime now) {
  windowStart_ = now;
  midSampleTime_ = 0;
  windowStartBytes_ = 0;
  midSampleBytes_ = 0;
  speed_ = 0;
}

std::int64_t TSpeedMeter::Update(TDateTime now, std::int64_t before, std::int64_t downloaded) {
  if (windowStartBytes_ == before) {
    windowStart_ = now;
    windowStartBytes_ = before;
  }
  // Bytes that were there before this run are no part of its speed.
  if (downloaded > 0 && windowStartBytes_ == 0) windowStartBytes_ = downloaded;

  const double elapsed = SecondsOfDay(now - windowStart_);
  if (elapsed > 0)
    speed_ = RoundedBytes(static_cast<double>(downloaded - windowStartBytes_) / elapsed);

  // Two overlapping windows: the speed is the average of the last 30 to 60 seconds.
  if (now - windowStart_ > kSpeedWindowHalf && midSampleTime_ == 0) {
    midSampleTime_ = now;
    midSampleBytes_ = downloaded;
  }
  if (now - midSampleTime_ > kSpeedWindowHalf && midSampleTime_ != 0) {
    windowStart_ = midSampleTime_;
    windowStartBytes_ = midSampleBytes_;
    midSampleTime_ = 0;
    midSampleBytes_ = 0;
  }
  return speed_;
}

double TimeLeft(std::int64_t fileSize, std::int64_t downloaded, std::int64_t speed) {
  return (fileSize > 0 && speed > 0)
             ? static_cast<double>(fileSize - downloaded) / speed / kSecondsPerDay
             : 0.0;
}
