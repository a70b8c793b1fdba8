#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/DateTime.h"

class TMainLoop;

// Pictures of the scheduler's button (the main window's image list).
enum TShedulerImage { siIdle = 9, siOn = 10, siRunning = 11 };

struct TShedulerButton {
  bool Checked = false;  // a start or stop schedule is on: the button is shown pressed
  int Image = siIdle;
};

// The scheduler: starts the scheduled entries at their start moment, stops all downloads at
// the stop time and arms the follow-up notices when a scheduled run ends. It runs inside the
// main loop's tick and works on the loop's list and settings, so that a test drives it with
// the fake platform's clock and no window. The window adds only what it shows.
class TScheduler {
 public:
  // A start fires within this many milliseconds after its moment, a stop after its time.
  static constexpr std::int64_t kStartWindowMs = 10000;
  static constexpr std::int64_t kStopWindowMs = 3000;

  // The loop (not owned) holds the list, the settings, the run flag and the notices.
  explicit TScheduler(TMainLoop& loop);

  // Start and stop may fire again; no run in progress.
  void Arm();
  // The tick's tests, start first.
  void CheckStart();
  void CheckStop();
  void StartSheduledDownloads();
  // Ends a run (or stops all at the stop time) and arms the follow-up notice.
  void StopSheduledDownloads();

  bool StartArmed() const { return startArmed_; }
  bool StopArmed() const { return stopArmed_; }

  TShedulerButton Button() const;
  // The button's hint, lines joined by CR LF; `caption` when nothing is scheduled. A
  // once-schedule whose moment has passed is switched off here (in memory only).
  std::string Hint(const std::string& caption);

  // --- What the window does for the scheduler; any may be empty ---
  std::function<void()> CloseDialUpWindow;  // when it is visible
  std::function<void()> RefreshListView;
  // A date in the user's short format; empty: year-month-day.
  std::function<std::string(TDateTime day)> FormatDate;

 private:
  std::string DateText(TDateTime day) const;
  TDateTime NextWeekdayStart(TDateTime now) const;

  TMainLoop& loop_;
  bool startArmed_ = false;
  bool stopArmed_ = false;
};

// "hh:mm:ss" of the time of day in value; "" for a value that is no moment.
std::string FormatClockTime(TDateTime value);
