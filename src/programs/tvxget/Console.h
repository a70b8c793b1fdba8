#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One download as the progress display shows it.
struct TProgressLine {
  std::string Name;
  std::int64_t Size = 0;  // 0 or the open-end mark when not known yet
  std::int64_t Downloaded = 0;
  std::int64_t Speed = 0;  // bytes per second
  double TimeLeft = 0;     // days
  int Sections = 0;
};

// "512 bytes", "1.50 KB" up to a megabyte, "2.000 MB" above, as the progress window counts.
std::string FormatAmount(std::int64_t bytes);
// Name, percent, downloaded of size, speed, time left and sections; parts that are not
// known yet are left out.
std::string FormatProgressLine(const TProgressLine& line);

// Standard error of the console program: message lines, and the progress display redrawn in
// place when standard error is a terminal.
class TConsole {
 public:
  explicit TConsole(bool progress) : progress_(progress) {}

  // A line of its own; a progress display on screen is cleared first and drawn again by
  // the next ShowProgress.
  void Print(const std::string& line);
  void ShowProgress(const std::vector<TProgressLine>& lines);
  // Leaves the last display on screen and moves below it.
  void EndProgress();

  bool ProgressShown() const { return progress_; }

  // Writes the question and reads one line from the terminal fd: true for "y" or "yes" (any
  // case). No answer within `seconds`, or the end of the input, counts as no.
  bool AskYesNo(const std::string& question, int fd, int seconds);

 private:
  void ClearProgress();

  bool progress_;
  int drawnLines_ = 0;
};
