#pragma once

#include <chrono>

// A point in time as days since 30 December 1899 (local time); the fraction is the time of
// day. Stored files and computed time spans rely on this exact unit.
using TDateTime = double;

constexpr double kSecondsPerDay = 86400.0;
constexpr double kMillisecondsPerDay = 86400000.0;

struct TCalendarFields {
  int Year = 1899;
  int Month = 12;
  int Day = 30;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
};

// Calendar fields of the proleptic Gregorian calendar; no time zone is involved.
TDateTime EncodeDateTime(const TCalendarFields& fields);
TCalendarFields DecodeDateTime(TDateTime value);

// Day of the week, 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);

// Conversions to and from the system clock go through the local time zone, as the
// program shows and stores local times.
TDateTime DateTimeFromSystemClock(std::chrono::system_clock::time_point point);
std::chrono::system_clock::time_point SystemClockFromDateTime(TDateTime value);
