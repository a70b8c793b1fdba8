#include "base/ExtFunc.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/DateTime.h"
#include "base/Platform.h"
#include "base/Rounding.h"
#include "base/Text.h"

namespace fs = std::filesystem;

static_assert(kPasswordAlphabet.size() == 94, "the alphabet holds 0x21..0x7E once each");
static_assert(kPasswordSeed >= 0, "the seed split expects a non-negative seed");

namespace {

// ---------------------------------------------------------------------------------------
// Password stream: the generator's first 500 values, precomputed, and a cursor.

constexpr std::size_t kPrecomputedValues = 500;
constexpr int kPasswordModulus = 93;  // not 94: the alphabet's last character never appears

class TPasswordStream {
 public:
  explicit TPasswordStream(std::int32_t seed) : generator_(SeedIJ(seed), SeedKL(seed)) {
    values_.reserve(kPrecomputedValues);
    for (std::size_t n = 0; n < kPrecomputedValues; ++n)
      values_.push_back(Draw());
  }

  // The integer part of the next value, modulo n. Past the precomputed values the stream
  // goes on with the same generator, so that longer texts still round-trip.
  int Next(int n) {
    if (cursor_ == values_.size()) values_.push_back(Draw());
    const auto value = static_cast<std::int64_t>(values_[cursor_++]);
    return static_cast<int>(value % n);
  }

 private:
  static std::int32_t SeedIJ(std::int32_t seed) { return seed % 31328; }
  static std::int32_t SeedKL(std::int32_t seed) {
    return (kRanmarSeedFactorA * SeedIJ(seed) + kRanmarSeedOffsetB) % 30081;
  }
  double Draw() { return generator_.Uniform() * 16777216.0; }

  TRanmar generator_;
  std::vector<double> values_;
  std::size_t cursor_ = 0;
};

int AlphabetPosition(char c) {
  const std::size_t position = kPasswordAlphabet.find(c);
  return position == std::string_view::npos ? 0 : static_cast<int>(position);
}

// ---------------------------------------------------------------------------------------
// File scrambler key stream: a 32-bit linear congruential generator.

class TKeyStream {
 public:
  explicit TKeyStream(std::uint32_t seed) : state_(seed) {}

  // 0 .. n-1: the high 32 bits of state * n after advancing the state.
  std::uint32_t Random(std::uint32_t n) {
    state_ = state_ * 134775813u + 1u;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(state_) * n) >> 32);
  }

 private:
  std::uint32_t state_;
};

std::string XorWithKeyStream(std::string_view data, std::uint32_t seed) {
  TKeyStream key(seed);
  std::string result(data);
  for (char& c : result)
    c = static_cast<char>(static_cast<unsigned char>(c) ^ key.Random(255));
  return result;
}

// ---------------------------------------------------------------------------------------
// Files.

// Writes beside the target and renames over it, so that a failed write never leaves a
// half-written file in place of a good one.
bool ReplaceFile(const std::string& path, std::string_view data, bool ownerOnly) {
  const std::string temporary = path + ".tmp";
  std::error_code error;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    if (ownerOnly) {
      fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write,
                      fs::perm_options::replace, error);
    }
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out || error) {
      fs::remove(temporary, error);
      return false;
    }
  }
  fs::rename(temporary, path, error);
  if (error) {
    fs::remove(temporary, error);
    return false;
  }
  return true;
}

enum class TReadStatus { Read, Missing, Failed };

TReadStatus ReadWholeFile(const std::string& path, std::string& data) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) return TReadStatus::Missing;
  if (error || status.type() != fs::file_type::regular) return TReadStatus::Failed;
  std::ifstream in(path, std::ios::binary);
  if (!in) return TReadStatus::Failed;
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return in.bad() ? TReadStatus::Failed : TReadStatus::Read;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Lower case for comparisons: ASCII, the Latin-1 letters and the basic Cyrillic letters, the
// alphabets the program's users type folder names and addresses in.
std::string FoldCase(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 'A' && c <= 'Z') {
      folded += static_cast<char>(c + 0x20);
      continue;
    }
    if (i + 1 < text.size() && (c == 0xC3 || c == 0xD0)) {
      const auto d = static_cast<unsigned char>(text[i + 1]);
      int lead = -1;
      int trail = -1;
      if (c == 0xC3 && d >= 0x80 && d <= 0x9E && d != 0x97) {  // U+00C0..U+00DE, not U+00D7
        lead = 0xC3;
        trail = d + 0x20;
      } else if (c == 0xD0 && d >= 0x90 && d <= 0x9F) {  // U+0410..U+041F
        lead = 0xD0;
        trail = d + 0x20;
      } else if (c == 0xD0 && d >= 0xA0 && d <= 0xAF) {  // U+0420..U+042F
        lead = 0xD1;
        trail = d - 0x20;
      } else if (c == 0xD0 && d >= 0x80 && d <= 0x8F) {  // U+0400..U+040F
        lead = 0xD1;
        trail = d + 0x10;
      }
      if (lead >= 0) {
        folded += static_cast<char>(lead);
        folded += static_cast<char>(trail);
        ++i;
        continue;
      }
    }
    folded += static_cast<char>(c);
  }
  return folded;
}

// ---------------------------------------------------------------------------------------
// Programs.

// "http://...", "mailto:..." and the like: a scheme of two or more characters and a colon.
bool LooksLikeUrl(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!isAlpha(text.front())) return false;
  return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [&](char c) {
    return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

// A program is an executable regular file that the system can run: a binary or a script.
// The execute bit alone is not enough, as some file systems set it on every document.
bool IsProgram(const fs::path& candidate) {
  std::error_code error;
  const fs::file_status status = fs::status(candidate, error);
  if (error || status.type() != fs::file_type::regular) return false;
  const fs::perms executable =
      fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  if ((status.permissions() & executable) == fs::perms::none) return false;
  std::ifstream in(candidate, std::ios::binary);
  std::array<char, 4> magic{};
  in.read(magic.data(), magic.size());
  const std::string_view head(magic.data(), static_cast<std::size_t>(in.gcount()));
  return head.starts_with(
             "\x7F"
             "ELF") ||
         head.starts_with("#!");
}

}  // namespace

std::optional<std::string> FindProgram(const std::string& file) {
  if (file.find('/') != std::string::npos) {
    if (IsProgram(file)) return file;
    return std::nullopt;
  }
  const char* searchPath = std::getenv("PATH");
  if (searchPath == nullptr) return std::nullopt;
  std::string_view folders(searchPath);
  while (true) {
    const std::size_t end = folders.find(':');
    const std::string_view folder = folders.substr(0, end);
    if (!folder.empty()) {
      const fs::path candidate = fs::path(folder) / file;
      if (IsProgram(candidate)) return candidate.string();
    }
    if (end == std::string_view::npos) break;
    folders.remove_prefix(end + 1);
  }
  return std::nullopt;
}

namespace {

// Spans beyond this many days (about 2.7 million years) show as this many.
constexpr double kLongestTimeLeftDays = 1e9;

std::string FormatHoursMinutesSeconds(std::int64_t totalSeconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02d:%02d", static_cast<long long>(totalSeconds / 3600),
                static_cast<int>(totalSeconds / 60 % 60), static_cast<int>(totalSeconds % 60));
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Scramblers.

TRanmar::TRanmar(std::int32_t ij, std::int32_t kl) {
  std::int32_t i = (ij / 177) % 177 + 2;
  std::int32_t j = ij % 177 + 2;
  std::int32_t k = (kl / 169) % 178 + 1;
  std::int32_t l = kl % 169;
  for (int index = 1; index <= 97; ++index) {
    double s = 0.0;
    double t = 0.5;
    for (int bit = 0; bit < 24; ++bit) {
      const std::int32_t m = ((i * j) % 179 * k) % 179;
      i = j;
      j = k;
      k = m;
      l = (53 * l + 1) % 169;
      if ((l * m) % 64 >= 32) s += t;
      t /= 2.0;
    }
    u_[index] = s;
  }
  c_ = 362436.0 / 16777216.0;
  cd_ = 7654321.0 / 16777216.0;
  cm_ = 16777213.0 / 16777216.0;
  i97_ = 97;
  j97_ = 33;
}

double TRanmar::Uniform() {
  double uni = u_[i97_] - u_[j97_];
  if (uni < 0.0) uni += 1.0;
  u_[i97_] = uni;
  if (--i97_ == 0) i97_ = 97;
  if (--j97_ == 0) j97_ = 97;
  c_ -= cd_;
  if (c_ < 0.0) c_ += cm_;
  uni -= c_;
  if (uni < 0.0) uni += 1.0;
  return uni;
}

std::string ScramblePassword(std::string_view text) {
  TPasswordStream stream(kPasswordSeed);
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    const int p = AlphabetPosition(c);
    const int r = stream.Next(kPasswordModulus);
    result += kPasswordAlphabet[static_cast<std::size_t>((p + r) % kPasswordModulus)];
  }
  return result;
}

std::string UnscramblePassword(std::string_view text) {
  TPasswordStream stream(kPasswordSeed);
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    const int p = AlphabetPosition(c);
    const int r = stream.Next(kPasswordModulus);
    int d = p - r;
    if (d < 0) d += kPasswordModulus;
    result += kPasswordAlphabet[static_cast<std::size_t>(d % kPasswordModulus)];
  }
  return result;
}

bool WriteScrambledFile(const std::string& path, std::string_view text, std::uint32_t seed) {
  try {
    return ReplaceFile(path, XorWithKeyStream(text, seed), /*ownerOnly=*/true);
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<std::string> ReadScrambledFile(const std::string& path, std::uint32_t seed) {
  try {
    std::string data;
    switch (ReadWholeFile(path, data)) {
      case TReadStatus::Missing:
        return std::string();
      case TReadStatus::Failed:
        return std::nullopt;
      case TReadStatus::Read:
        break;
    }
    return XorWithKeyStream(data, seed);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::uint32_t SiteFileSeed(std::string_view siteFileName) {
  std::string_view name = siteFileName.substr(siteFileName.rfind('/') + 1);
  std::string number(name);
  if (const std::size_t extension = number.find(".SPL"); extension != std::string::npos) {
    number.erase(extension, 4);
  }
  const std::size_t first = number.find_first_not_of(' ');
  const std::size_t last = number.find_last_not_of(' ');
  if (first == std::string::npos) return kSiteFileSeedFallback;
  const std::string_view digits = std::string_view(number).substr(first, last - first + 1);

  const std::optional<std::int64_t> n = ParseInt64(digits);
  if (!n) return kSiteFileSeedFallback;
  const double scaled = static_cast<double>(*n) * kSiteFileSeedFraction;
  // Names too long to scale exactly are treated like names that are no number.
  if (!(std::fabs(scaled) < 4.0e18)) return kSiteFileSeedFallback;
  return static_cast<std::uint32_t>(R(scaled) % kSiteFileSeedModulus);
}

// ---------------------------------------------------------------------------------------
// Texts and times.

std::string FillPlaceholders(std::string_view text, std::string_view first,
                             std::string_view second) {
  std::string result(text);
  if (const std::size_t at = result.find("%1"); at != std::string::npos) {
    result.replace(at, 2, first);
  }
  if (!second.empty()) {
    if (const std::size_t at = result.find("%2"); at != std::string::npos) {
      result.replace(at, 2, second);
    }
  }
  return result;
}

std::string FormatTimeLeft(double span) {
  // No time left to show, or a time that cannot be one; an endless span shows as the longest.
  if (std::isnan(span) || span <= 0.0) return FormatHoursMinutesSeconds(0);
  if (span < 1.0) {
    // The time of day, to the millisecond first so that 3661 s stored as a fraction of a
    // day that falls a hair short still shows as 01:01:01; never past 23:59:59.
    const std::int64_t milliseconds = std::llround(span * kMillisecondsPerDay);
    return FormatHoursMinutesSeconds(std::min<std::int64_t>(milliseconds / 1000, 86399));
  }
  return FormatHoursMinutesSeconds(R(std::min(span, kLongestTimeLeftDays) * kSecondsPerDay));
}

// ---------------------------------------------------------------------------------------
// Histories.

std::string HistoryFileName(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  path += ".hnt";
  return path;
}

void SaveHistory(std::string_view folder, std::string_view name, std::string_view entry,
                 int limit) {
  // Without a folder there is no place for histories (the start-up found none).
  if (folder.empty()) return;
  try {
    const std::string path = HistoryFileName(folder, name);
    std::string data;
    const TReadStatus status = ReadWholeFile(path, data);
    // Overwriting a history that could not be read would lose it.
    if (status == TReadStatus::Failed) return;
    std::vector<std::string> lines = SplitLines(data);

    // One entry per line: a line break inside the entry would split it in two.
    std::string cleanEntry(entry);
    std::erase_if(cleanEntry, [](char c) { return c == '\r' || c == '\n'; });
    const std::string key = FoldCase(cleanEntry);
    std::erase_if(lines, [&](const std::string& line) { return FoldCase(line) == key; });

    lines.insert(lines.begin(), cleanEntry);
    if (static_cast<std::int64_t>(lines.size()) > limit) lines.pop_back();

    std::string text;
    for (const std::string& line : lines)
      text += line + '\n';
    ReplaceFile(path, text, /*ownerOnly=*/false);
  } catch (const std::exception&) {
    // A history that cannot be saved is simply not remembered.
  }
}

void LoadHistory(std::string_view folder, std::string_view name, std::vector<std::string>& lines) {
  if (folder.empty()) return;
  try {
    std::string data;
    switch (ReadWholeFile(HistoryFileName(folder, name), data)) {
      case TReadStatus::Missing:
        return;
      case TReadStatus::Failed:
        lines.clear();
        return;
      case TReadStatus::Read:
        lines = SplitLines(data);
        return;
    }
  } catch (const std::exception&) {
    lines.clear();
  }
}

// ---------------------------------------------------------------------------------------
// Desktop, power, dial-up.

void ShellOpen(std::string_view file, std::string_view parameters) {
  try {
    const std::string target(file);
    if (target.empty()) return;
    if (!LooksLikeUrl(target)) {
      if (const auto program = FindProgram(target)) {
        Platform().StartProgram(*program, SplitParameters(parameters));
        return;
      }
    }
    Platform().OpenDocument(target);
  } catch (const std::exception&) {
    // The result of opening is not examined.
  }
}

void OpenDownloadedFile(std::string_view file) {
  try {
    if (!file.empty()) Platform().OpenDocument(std::string(file));
  } catch (const std::exception&) {
    // The result of opening is not examined.
  }
}

std::vector<std::string> SplitParameters(std::string_view parameters) {
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false;
  bool quoted = false;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const char c = parameters[i];
    if (quoted) {
      if (c != '"') {
        current += c;
      } else if (i + 1 < parameters.size() && parameters[i + 1] == '"') {
        current += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == ' ' || c == '\t') {
      if (inArgument) arguments.push_back(std::move(current));
      current.clear();
      inArgument = false;
    } else {
      inArgument = true;
      if (c == '"') {
        quoted = true;
      } else {
        current += c;
      }
    }
  }
  if (inArgument) arguments.push_back(std::move(current));
  return arguments;
}

std::string QuoteParameter(std::string_view argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  quoted += '"';
  return quoted;
}

void PowerOffWithPrivilege(bool powerOff) {
  try {
    Platform().PowerOff(powerOff);
  } catch (const std::exception&) {
    // Any failure ends it silently.
  }
}

// Here no privilege has to be enabled first, so the retry with the privilege would only
// repeat the same request: one request to power off.
void ShutDownComputer() {
  PowerOffWithPrivilege(true);
}

bool HangUpAllConnections() {
  try {
    if (!Platform().DialUpAvailable()) return false;
    bool allHungUp = true;
    for (const std::string& connection : Platform().ActiveDialUpConnections()) {
      if (!Platform().HangUp(connection)) allHungUp = false;
    }
    return allHungUp;
  } catch (const std::exception&) {
    return false;
  }
}

bool IsRasAvailable() {
  try {
    return Platform().DialUpAvailable();
  } catch (const std::exception&) {
    return false;
  }
}
