#pragma once

#include <array>
#include <cstdint>

#include "engine/PartFile.h"

// Per record of the section table: the position seen by the last stall check and whether
// the record counts as stalled (it must move before it can be restarted again).
struct TStallWatch {
  std::int64_t LastPosition = 0;
  std::int32_t Stalled = 1;
};

// The stall watch of a job: once a period (the anti-freeze interval, in seconds) it finds the
// unfinished records of the section table that have not moved since the last check. The job
// runs the timer and decides what a stalled record means; the watchdog keeps the positions.
class TStallWatchdog {
 public:
  explicit TStallWatchdog(std::int32_t period = 0) : period_(period) {}

  std::int32_t Period() const { return period_; }
  // The interval of the timer that ticks the watch, in milliseconds: a tenth of the period,
  // so that a period of 5 s or less never checks.
  int TimerInterval() const;
  // A tick of the timer, whose seconds the watch adds to `elapsed` (the timer's count):
  // true when a whole period has passed, and the count starts again.
  bool PeriodOver(int& elapsed, int timerInterval) const;

  // Record `n`, `r` in the table, is unfinished and has not moved since the last check.
  bool Unmoved(int n, const TSectionRange& r) const;
  bool Stalled(int n) const { return records_[n].Stalled != 0; }
  void MarkStalled(int n) { records_[n].Stalled = 1; }
  // After a check: a record that moved, or did not count as stalled, is watched from its
  // position now and does not count as stalled.
  void Observe(const TSectionTable& table);
  // Every record counts as stalled (a start: nothing is restarted before it moved once).
  void StallAll();
  // Every record is watched from its position in `table` and counts as stalled (a table
  // just read).
  void Rearm(const TSectionTable& table);

  const TStallWatch& Watch(int n) const { return records_[n]; }

 private:
  std::int32_t period_;
  std::array<TStallWatch, kSectionRecords> records_{};
};
