#include "cli/Console.h"

#include <cmath>
#include <cstdio>

#include "catalogue/ExtFunc.h"
#include "engine/DownloadState.h"

namespace {

constexpr std::int64_t kMegabyte = 1048576;

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

std::string FormatAmount(std::int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  if (bytes <= kMegabyte) return Fixed(bytes / 1024.0, 2) + " KB";
  return Fixed(bytes / static_cast<double>(kMegabyte), 3) + " MB";
}

std::string FormatProgressLine(const TProgressLine& line) {
  const bool sizeKnown = line.Size > 0 && line.Size != kOpenEnd;
  std::string text = line.Name;
  if (sizeKnown) {
    const auto percent =
        static_cast<int>(std::trunc(static_cast<double>(line.Downloaded) / line.Size * 100.0));
    text += "  " + std::to_string(percent) + "%  " + FormatAmount(line.Downloaded) + " of " +
            FormatAmount(line.Size);
  } else {
    text += "  " + FormatAmount(line.Downloaded);
  }
  if (line.Speed > 0) text += "  " + FormatAmount(line.Speed) + "/s";
  if (line.TimeLeft > 0) text += "  " + FormatTimeLeft(line.TimeLeft) + " left";
  if (line.Sections > 0)
    text += "  " + std::to_string(line.Sections) + (line.Sections == 1 ? " section" : " sections");
  return text;
}

void TConsole::ClearProgress() {
  // Up to the first line of the display and clear everything below.
  if (drawnLines_ > 0) std::fprintf(stderr, "\r\033[%dA\033[J", drawnLines_);
  drawnLines_ = 0;
}

void TConsole::Print(const std::string& line) {
  ClearProgress();
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void TConsole::ShowProgress(const std::vector<TProgressLine>& lines) {
  if (!progress_) return;
  ClearProgress();
  for (const TProgressLine& line : lines)
    std::fprintf(stderr, "%s\033[K\n", FormatProgressLine(line).c_str());
  drawnLines_ = static_cast<int>(lines.size());
  std::fflush(stderr);
}

void TConsole::EndProgress() {
  drawnLines_ = 0;
}
