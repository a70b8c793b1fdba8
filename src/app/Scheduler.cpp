#include "app/Scheduler.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "app/MainLoop.h"
#include "base/Language.h"
#include "base/Platform.h"
#include "base/TextFormat.h"
#include "downloads/DownloadQueue.h"
#include "downloads/ProgramOptions.h"

namespace {

constexpr std::int64_t kDayMs = 86400000;
// Far beyond any date a calendar of the program shows; a stored value outside is no date.
constexpr double kLargestDay = 1e7;

// A stored time or date that is no moment at all; the test that met it is skipped.
struct TBadMoment {};

std::int64_t ToMilliseconds(TDateTime value) {
  if (!std::isfinite(value) || std::fabs(value) > kLargestDay) throw TBadMoment{};
  return std::llround(value * static_cast<double>(kDayMs));
}

std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) {
  std::int64_t quotient = value / divisor;
  if (value % divisor != 0 && value < 0) --quotient;
  return quotient;
}

std::int64_t TimeOfDayMs(TDateTime value) {
  const std::int64_t ms = ToMilliseconds(value);
  return ms - FloorDiv(ms, kDayMs) * kDayMs;
}

std::int64_t WholeDay(TDateTime value) {
  return FloorDiv(ToMilliseconds(value), kDayMs);
}

// The last time the time of day `at` came round, at or before now: how long ago, and the
// day it lay on. Across midnight that is yesterday's moment, so that a start at 23:59:58
// still fires when the tick that sees it comes a moment after midnight.
struct TLastMoment {
  std::int64_t Ago = 0;
  std::int64_t Day = 0;
};

TLastMoment LastMoment(std::int64_t nowMs, std::int64_t atMs) {
  TLastMoment last;
  last.Day = FloorDiv(nowMs, kDayMs);
  last.Ago = nowMs - last.Day * kDayMs - atMs;
  if (last.Ago < 0) {
    last.Ago += kDayMs;
    --last.Day;
  }
  return last;
}

bool DayChosen(const std::string& days, std::int64_t day) {
  const int weekday = DayOfWeek(static_cast<TDateTime>(day));
  return days.find(static_cast<char>('0' + weekday)) != std::string::npos;
}

std::string Line(int number, const std::string& value) {
  return FillPlaceholders(Text(lsMainForm, number), value);
}

}  // namespace

std::string FormatClockTime(TDateTime value) {
  if (!std::isfinite(value) || std::fabs(value) > kLargestDay) return {};
  const std::int64_t seconds = TimeOfDayMs(value) / 1000;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

TScheduler::TScheduler(TMainLoop& loop) : loop_(loop) {}

void TScheduler::Arm() {
  startArmed_ = true;
  stopArmed_ = true;
  loop_.SheduledRun = false;
}

void TScheduler::CheckStart() {
  TProgramOptions* options = loop_.Options;
  if (options == nullptr || !options->UseStartShedule || !startArmed_) return;
  try {
    const std::int64_t startMs = TimeOfDayMs(options->SheduleStartTime);
    if (options->UseStopShedule && stopArmed_) {
      // A start that its stop would end at once never fires.
      std::int64_t gap = TimeOfDayMs(options->SheduleStopTime) - startMs;
      if (gap < 0) gap += kDayMs;
      if (gap <= kStartWindowMs) {
        startArmed_ = false;
        return;
      }
    }
    const std::int64_t nowMs = ToMilliseconds(Platform().Now());
    switch (options->SheduleMode) {
      case 0: {
        const std::int64_t moment = WholeDay(options->SheduleDate) * kDayMs + startMs;
        if (nowMs < moment || nowMs > moment + kStartWindowMs) return;
        StartSheduledDownloads();
        options->UseStartShedule = false;
        options->Save();
        return;
      }
      case 1: {
        const TLastMoment last = LastMoment(nowMs, startMs);
        if (last.Ago <= kStartWindowMs && DayChosen(options->SheduleDays, last.Day))
          StartSheduledDownloads();
        return;
      }
      case 2:
        if (LastMoment(nowMs, startMs).Ago <= kStartWindowMs) StartSheduledDownloads();
        return;
      default:
        return;
    }
  } catch (const TBadMoment&) {
    // an unreadable time skips this tick's test
  }
}

void TScheduler::CheckStop() {
  TProgramOptions* options = loop_.Options;
  if (options == nullptr || !options->UseStopShedule || !stopArmed_) return;
  try {
    const std::int64_t nowMs = ToMilliseconds(Platform().Now());
    if (LastMoment(nowMs, TimeOfDayMs(options->SheduleStopTime)).Ago <= kStopWindowMs)
      StopSheduledDownloads();
  } catch (const TBadMoment&) {
    // an unreadable time skips this tick's test
  }
}

void TScheduler::StartSheduledDownloads() {
  startArmed_ = false;
  loop_.SheduledRun = true;
  if (loop_.List != nullptr) loop_.List->QueueAll(true, false);
}

void TScheduler::StopSheduledDownloads() {
  stopArmed_ = false;
  loop_.SheduledRun = false;
  if (CloseDialUpWindow) CloseDialUpWindow();
  TProgramOptions* options = loop_.Options;
  if (options == nullptr) return;
  if (!options->ShedulerAlwaysStop) {
    options->UseStopShedule = false;
    options->Save();
  }
  TDownloadQueue* list = loop_.List;
  if (list != nullptr && list->CountBusy() > 0) list->StopAll(false);
  if (options->SheduledUncheckFiles && list != nullptr) {
    list->ClearScheduled();
    // The marks are part of the list file, which follows every change of the list.
    list->SaveToFile();
    if (RefreshListView) RefreshListView();
  }
  if (options->SheduledShutDown)
    loop_.ShutDownPending = true;
  else if (options->SheduledHangUp)
    loop_.HangUpPending = true;
  else if (options->SheduledQuit)
    loop_.QuitPending = true;
  else
    return;
  loop_.PendingBySchedule = true;
  loop_.EnsureRunning();
}

TShedulerButton TScheduler::Button() const {
  TShedulerButton button;
  const TProgramOptions* options = loop_.Options;
  button.Checked = options != nullptr && (options->UseStartShedule || options->UseStopShedule);
  button.Image = loop_.SheduledRun ? siRunning : (button.Checked ? siOn : siIdle);
  return button;
}

std::string TScheduler::DateText(TDateTime day) const {
  if (FormatDate) return FormatDate(day);
  const TCalendarFields fields = DecodeDateTime(day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", fields.Year, fields.Month, fields.Day);
  return text;
}

// The day of the next start of a days-of-week schedule: today while its start is still
// ahead, else the first chosen day of the coming week (today when no day is chosen).
TDateTime TScheduler::NextWeekdayStart(TDateTime now) const {
  const TProgramOptions& options = *loop_.Options;
  const std::int64_t nowMs = ToMilliseconds(now);
  const std::int64_t today = FloorDiv(nowMs, kDayMs);
  if (DayChosen(options.SheduleDays, today) &&
      TimeOfDayMs(options.SheduleStartTime) > nowMs - today * kDayMs)
    return static_cast<TDateTime>(today);
  for (std::int64_t day = today + 1; day <= today + 7; ++day)
    if (DayChosen(options.SheduleDays, day)) return static_cast<TDateTime>(day);
  return static_cast<TDateTime>(today);
}

std::string TScheduler::Hint(const std::string& caption) {
  TProgramOptions* options = loop_.Options;
  if (options == nullptr ||
      (!options->UseStartShedule && !options->UseStopShedule && !loop_.SheduledRun))
    return caption;
  std::vector<std::string> lines{Text(lsMainForm, 12041)};
  try {
    const std::string start = FormatClockTime(options->SheduleStartTime);
    if (loop_.SheduledRun) {
      lines.push_back(Line(12042, start));
    } else if (options->UseStartShedule) {
      const TDateTime now = Platform().Now();
      switch (options->SheduleMode) {
        case 0: {
          const std::int64_t moment =
              WholeDay(options->SheduleDate) * kDayMs + TimeOfDayMs(options->SheduleStartTime);
          if (moment > ToMilliseconds(now))
            lines.push_back(Line(12043, start) + " " +
                            DateText(static_cast<TDateTime>(WholeDay(options->SheduleDate))));
          else
            options->UseStartShedule = false;  // it can never fire again
          break;
        }
        case 1:
          lines.push_back(Line(12043, start) + " " + DateText(NextWeekdayStart(now)));
          break;
        case 2:
          lines.push_back(Line(12043, start));
          break;
        default:
          break;
      }
    }
    if (options->UseStopShedule)
      lines.push_back(Line(12044, FormatClockTime(options->SheduleStopTime)));
  } catch (const TBadMoment&) {
    // a time that cannot be shown leaves its line out
  }
  if (options->SheduledShutDown)
    lines.push_back(Text(lsMainForm, 12045));
  else if (options->SheduledHangUp && options->SheduledQuit)
    lines.push_back(Text(lsMainForm, 12046));
  else if (options->SheduledHangUp)
    lines.push_back(Text(lsMainForm, 12047));
  else if (options->SheduledQuit)
    lines.push_back(Text(lsMainForm, 12048));
  std::string hint;
  for (const std::string& line : lines)
    hint += (hint.empty() ? "" : "\r\n") + line;
  return hint;
}
