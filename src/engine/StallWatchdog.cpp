/*
 * Keeps, for each record of the section table, the position seen at the last check, so the job's
 * timer can find records that stopped moving. TimerInterval sets the tick, PeriodOver adds whole
 * seconds per tick until a period has passed, and Unmoved and Observe compare and refresh the
 * positions. StallAll or Rearm first mark every record stalled.
 */
#include "engine/StallWatchdog.h"

#include <algorithm>
#include <limits>

#include "base/Rounding.h"

int TStallWatchdog::TimerInterval() const {
  // A period of 0 would make the timer spin; any period of 5 s or less never checks anyway.
  const std::int64_t interval = std::max<std::int64_t>(period_, 1) * 100;
  return static_cast<int>(std::min<std::int64_t>(interval, std::numeric_limits<int>::max()));
}

bool TStallWatchdog::PeriodOver(int& elapsed, int timerInterval) const {
  // Example: a period of 10 s gives ticks of 1000 ms and a step of 1, so the tenth tick returns
  // true; a step that rounds to 0 never ends a period.
  const auto step = static_cast<int>(R(timerInterval / 1000.0));
  elapsed += step;
  if (step <= 0 || elapsed < period_) return false;
  elapsed = 0;
  return true;
}

bool TStallWatchdog::Unmoved(int n, const TSectionRange& r) const {
  return r.EndPos > 0 && r.Position != r.EndPos && r.Position == records_[n].LastPosition;
}

void TStallWatchdog::Observe(const TSectionTable& table) {
  for (int n = 0; n < kSectionRecords; ++n) {
    TStallWatch& watch = records_[n];
    // A stalled record keeps its old position until it moves, so it stays stalled.
    if (watch.Stalled == 0 || watch.LastPosition != table[n].Position) {
      watch.LastPosition = table[n].Position;
      watch.Stalled = 0;
    }
  }
}

void TStallWatchdog::StallAll() {
  for (TStallWatch& watch : records_)
    watch.Stalled = 1;
}

void TStallWatchdog::Rearm(const TSectionTable& table) {
  for (int n = 0; n < kSectionRecords; ++n)
    records_[n] = {table[n].Position, 1};
}
