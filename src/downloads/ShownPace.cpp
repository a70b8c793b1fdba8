#include "downloads/ShownPace.h"

#include <algorithm>

#include "engine/DownloadState.h"

void TShownPace::Start(TDateTime now) {
  start_ = now;
  based_ = false;
  baseBytes_ = 0;
}

TShownPace::TFigures TShownPace::Update(TDateTime now, std::int64_t size, std::int64_t downloaded,
                                        std::int64_t jobSpeed, double jobTimeLeft) {
  // Bytes that were there before the run are no part of its speed; a table that stepped back
  // lowers the base with it.
  if (!based_ || downloaded < baseBytes_) {
    baseBytes_ = downloaded;
    based_ = true;
  }
  TFigures figures;
  figures.Speed = std::max<std::int64_t>(jobSpeed, 0);
  // A clock set back counts as no time passed.
  const double elapsed = std::max((now - start_) * kSecondsPerDay, 0.0);
  if (elapsed < kSettleSeconds) {
    const double gained = static_cast<double>(downloaded - baseBytes_);
    const auto cap = static_cast<std::int64_t>(gained / kSettleSeconds);
    figures.Speed = std::min(figures.Speed, cap);
  }
  if (size <= 0 || size >= kOpenEnd || figures.Speed <= 0) return figures;
  // The job's time left rests on its own reckoning of the remaining ranges; it stands for as
  // long as the speed shown is the job's.
  if (figures.Speed == jobSpeed && jobTimeLeft > 0) {
    figures.TimeLeft = jobTimeLeft;
  } else {
    const std::int64_t left = std::max<std::int64_t>(size - downloaded, 0);
    figures.TimeLeft =
        static_cast<double>(left) / static_cast<double>(figures.Speed) / kSecondsPerDay;
  }
  return figures;
}
