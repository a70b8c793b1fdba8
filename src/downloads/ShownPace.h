#pragma once

#include <cstdint>

#include "base/DateTime.h"

// The speed and time left that the windows show of a running download. The job's meter
// measures from the first bytes of a run, so its first figures rest on a few milliseconds:
// sections that start together on a fast line read as many times the real speed, and the
// time left drops with it. Here, the speed of the run's first kSettleSeconds is at most the
// bytes gained since the run started over at least kSettleSeconds (never over a zero
// interval), a negative speed is none, and the time left is the job's own while the job's
// speed is shown, else it follows from the speed shown; never below zero.
class TShownPace {
 public:
  static constexpr double kSettleSeconds = 1.0;

  struct TFigures {
    std::int64_t Speed = 0;  // bytes per second
    double TimeLeft = 0;     // a fraction of a day; 0 when not known
  };

  // A run starts at now; the bytes there before it come with its first Update.
  void Start(TDateTime now);
  // The job's report: size 0 when not known, its meter's speed and time left (a fraction of a
  // day, negative or 0 when it has none).
  TFigures Update(TDateTime now, std::int64_t size, std::int64_t downloaded, std::int64_t jobSpeed,
                  double jobTimeLeft);

 private:
  TDateTime start_ = 0;
  bool based_ = false;
  std::int64_t baseBytes_ = 0;
};
