/*
 * Formats one line per running download and draws those lines on standard error, redrawing them in
 * place with terminal escape sequences. drawnLines_ counts the lines on screen, so ClearProgress
 * can move up over them. Print, ShowProgress and AskYesNo all clear first, which keeps messages
 * and questions from mixing with a stale display. EndProgress only forgets the count, leaving the
 * last display on screen.
 */
#include "programs/tvxget/Console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "base/FileNameCleaning.h"
#include "base/Rounding.h"
#include "base/Text.h"
#include "base/TextFormat.h"
#include "engine/DownloadState.h"

namespace {

constexpr std::int64_t kMegabyte = 1048576;

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Names and addresses in a line may come from a server: each line of the text is printed
// without control characters, so that no escape sequence reaches the terminal.
std::string TerminalSafe(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    // When no newline is left, end - start wraps to a huge count, and substr clamps it to the rest
    // of the text.
    out += PrintableText(text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

}  // namespace

// Up to and including one megabyte stays in KB: 1024 gives "1.00 KB", 1048576 gives "1024.00 KB"
// and 1048577 gives "1.000 MB".
std::string FormatAmount(std::int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  if (bytes <= kMegabyte) return Fixed(static_cast<double>(bytes) / 1024.0, 2) + " KB";
  return Fixed(static_cast<double>(bytes) / static_cast<double>(kMegabyte), 3) + " MB";
}

std::string FormatProgressLine(const TProgressLine& line) {
  // Both 0 and kOpenEnd mean the size is unknown; the percent is then left out, which also keeps a
  // zero size out of ScaledShare.
  const bool sizeKnown = line.Size > 0 && line.Size != kOpenEnd;
  std::string text = TerminalSafe(line.Name);
  if (sizeKnown) {
    const auto percent = static_cast<int>(ScaledShare(line.Downloaded, line.Size, 100));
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
  std::fprintf(stderr, "%s\n", TerminalSafe(line).c_str());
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

bool TConsole::AskYesNo(const std::string& question, int fd, int seconds) {
  ClearProgress();
  std::fputs(TerminalSafe(question).c_str(), stderr);
  std::fflush(stderr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::string line;
  bool answered = false;
  // Reads one byte at a time, and each poll waits only for the time left before the deadline. A
  // signal retries, while a timeout, an error or the end of input ends the wait unanswered.
  // Characters past 64 are dropped, and seconds of 0 gives no at once.
  while (!answered) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char c = 0;
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (c == '\n')
      answered = true;
    else if (line.size() < 64)
      line += c;
  }
  // An unanswered question leaves the cursor after its text; the newline puts the next output on
  // its own line.
  if (!answered) std::fputs("\n", stderr);
  std::fflush(stderr);
  const std::string word = LowerCase(Trim(line));
  return word == "y" || word == "yes";
}

void TConsole::EndProgress() {
  drawnLines_ = 0;
}
