/*
 * Converts between TDateTime, a count of days since 30 December 1899 with the time of day as its
 * fraction, and calendar fields or the system clock. DaysFromCivil and CivilFromDays work in days
 * since 1970-01-01 over 400-year eras of 146097 days, and kEpochDaysFrom1970 shifts those counts
 * to the 1899 epoch. The clock conversions go through local time.
 */
#include "base/DateTime.h"

#include <cmath>
#include <ctime>

namespace {

// Days from 1 January of year 1 to the given date, proleptic Gregorian.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, so the leap day is the last day of its year; January and
  // February belong to the year before.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;  // days since 1970-01-01
}

void CivilFromDays(long long z, int& year, int& month, int& day) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

// This value is negative: 30 December 1899 lies 25569 days before 1970, so 1 January 1970 encodes
// as 25569.
const long long kEpochDaysFrom1970 = DaysFromCivil(1899, 12, 30);

}  // namespace

TDateTime EncodeDateTime(const TCalendarFields& f) {
  const long long days =
      DaysFromCivil(f.Year, static_cast<unsigned>(f.Month), static_cast<unsigned>(f.Day)) -
      kEpochDaysFrom1970;
  const double time = ((f.Hour * 60.0 + f.Minute) * 60.0 + f.Second) / kSecondsPerDay +
                      f.Millisecond / kMillisecondsPerDay;
  // Before the epoch the fraction still counts forward within the day, so it is added to
  // the magnitude of the (negative) day number.
  return days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
}

TCalendarFields DecodeDateTime(TDateTime value) {
  TCalendarFields f;
  const double whole = std::trunc(value);
  double fraction = std::fabs(value - whole);
  long long ms = std::llround(fraction * kMillisecondsPerDay);
  long long days = static_cast<long long>(whole);
  // A fraction just below 1 can round to a full day of milliseconds; the day then moves on and the
  // time becomes 00:00:00.000.
  if (ms >= 86400000) {  // rounding up to the next midnight
    ms -= 86400000;
    days += value >= 0 ? 1 : -1;
  }
  CivilFromDays(days + kEpochDaysFrom1970, f.Year, f.Month, f.Day);
  f.Millisecond = static_cast<int>(ms % 1000);
  f.Second = static_cast<int>(ms / 1000 % 60);
  f.Minute = static_cast<int>(ms / 60000 % 60);
  f.Hour = static_cast<int>(ms / 3600000);
  return f;
}

int DayOfWeek(TDateTime value) {
  // 30 December 1899 was a Saturday.
  const long long days = static_cast<long long>(std::floor(value));
  // Day 0 gives (0 + 13) % 7 + 1 = 7 and day 1 gives 1, so 1 is Sunday and 7 is Saturday; adding 7
  // keeps a negative remainder from going below zero.
  return static_cast<int>(((days % 7) + 7 + 6) % 7) + 1;
}

TDateTime DateTimeFromSystemClock(std::chrono::system_clock::time_point point) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(point.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  long long millis = ms % 1000;
  // A point before 1970 gives a negative remainder, so -1500 ms becomes second -2 and millisecond
  // 500, keeping the milliseconds in 0..999.
  if (millis < 0) {
    millis += 1000;
    --seconds;
  }
  std::tm local{};
  localtime_r(&seconds, &local);
  TCalendarFields f;
  f.Year = local.tm_year + 1900;
  f.Month = local.tm_mon + 1;
  f.Day = local.tm_mday;
  f.Hour = local.tm_hour;
  f.Minute = local.tm_min;
  f.Second = local.tm_sec;
  f.Millisecond = static_cast<int>(millis);
  return EncodeDateTime(f);
}

std::chrono::system_clock::time_point SystemClockFromDateTime(TDateTime value) {
  const TCalendarFields f = DecodeDateTime(value);
  std::tm local{};
  local.tm_year = f.Year - 1900;
  local.tm_mon = f.Month - 1;
  local.tm_mday = f.Day;
  local.tm_hour = f.Hour;
  local.tm_min = f.Minute;
  local.tm_sec = f.Second;
  // The value -1 lets mktime decide whether daylight saving time applies on that day; the
  // milliseconds are added afterwards because struct tm has no field for them.
  local.tm_isdst = -1;
  const std::time_t seconds = mktime(&local);
  return std::chrono::system_clock::from_time_t(seconds) + std::chrono::milliseconds(f.Millisecond);
}
