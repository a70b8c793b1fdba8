/*
 * Checks the day-count date format. EncodeDateTime counts days from the zero day of 1899-12-30 and
 * stores the time of day as the fraction. DecodeDateTime reverses it, DayOfWeek numbers the days
 * from Sunday as 1, and the system-clock conversions agree within a millisecond.
 */
#include "base/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(DateTime, EpochAndKnownDates) {
  EXPECT_DOUBLE_EQ(EncodeDateTime({1899, 12, 30, 0, 0, 0, 0}), 0.0);
  EXPECT_DOUBLE_EQ(EncodeDateTime({1900, 1, 1, 0, 0, 0, 0}), 2.0);
  // Noon adds half a day to the whole count, so the value is 36526 + 0.5.
  EXPECT_DOUBLE_EQ(EncodeDateTime({2000, 1, 1, 12, 0, 0, 0}), 36526.5);
  // Six in the morning is a quarter day, so the value is 45351 + 0.25.
  EXPECT_DOUBLE_EQ(EncodeDateTime({2024, 2, 29, 6, 0, 0, 0}), 45351.25);
}

TEST(DateTime, DecodeRoundTripsFieldByField) {
  // 23:59:58.999 lies just before midnight, so any rounding of the fraction would carry into the
  // second, the day or the month and show up in the field checks.
  const TCalendarFields in{2026, 12, 15, 23, 59, 58, 999};
  const TCalendarFields out = DecodeDateTime(EncodeDateTime(in));
  EXPECT_EQ(out.Year, 2026);
  EXPECT_EQ(out.Month, 12);
  EXPECT_EQ(out.Day, 15);
  EXPECT_EQ(out.Hour, 23);
  EXPECT_EQ(out.Minute, 59);
  EXPECT_EQ(out.Second, 58);
  EXPECT_EQ(out.Millisecond, 999);
}

TEST(DateTime, DayOfWeekStartsOnSunday) {
  EXPECT_EQ(DayOfWeek(0.0), 7);                                          // Saturday
  EXPECT_EQ(DayOfWeek(EncodeDateTime({2026, 12, 13, 10, 0, 0, 0})), 1);  // Sunday
  EXPECT_EQ(DayOfWeek(EncodeDateTime({2026, 12, 15, 0, 0, 0, 0})), 3);   // Tuesday
}

TEST(DateTime, SystemClockRoundTrip) {
  const auto now = std::chrono::system_clock::now();
  const TDateTime value = DateTimeFromSystemClock(now);
  const auto back = SystemClockFromDateTime(value);
  const auto diff = std::chrono::duration_cast<std::chrono::milliseconds>(back - now).count();
  // A difference of up to one millisecond is allowed between the clock time and its round trip.
  EXPECT_LE(std::llabs(diff), 1);
}
