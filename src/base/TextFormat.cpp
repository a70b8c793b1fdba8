#include "base/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "base/DateTime.h"
#include "base/Rounding.h"

namespace {

// Spans beyond this many days (about 2.7 million years) show as this many.
constexpr double kLongestTimeLeftDays = 1e9;

std::string FormatHoursMinutesSeconds(std::int64_t totalSeconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02d:%02d", static_cast<long long>(totalSeconds / 3600),
                static_cast<int>(totalSeconds / 60 % 60), static_cast<int>(totalSeconds % 60));
  return text;
}

}  // namespace

std::string FillPlaceholders(std::string_view text, std::string_view first,
                             std::string_view second) {
  std::string result(text);
  if (const std::size_t at = result.find("%1"); at != std::string::npos) {
    result.replace(at, 2, first);
  }
  if (!second.empty()) {
    if (const std::size_t at = result.find("%2"); at != std::string::npos) {
      result.replace(at, 2, second);
    }
  }
  return result;
}

std::string FormatTimeLeft(double span) {
  // No time left to show, or a time that cannot be one; an endless span shows as the longest.
  if (std::isnan(span) || span <= 0.0) return FormatHoursMinutesSeconds(0);
  if (span < 1.0) {
    // The time of day, to the millisecond first so that 3661 s stored as a fraction of a
    // day that falls a hair short still shows as 01:01:01; never past 23:59:59.
    const std::int64_t milliseconds = std::llround(span * kMillisecondsPerDay);
    return FormatHoursMinutesSeconds(std::min<std::int64_t>(milliseconds / 1000, 86399));
  }
  return FormatHoursMinutesSeconds(R(std::min(span, kLongestTimeLeftDays) * kSecondsPerDay));
}
