#include "app/SettingsRules.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "base/Language.h"
#include "base/Text.h"

namespace {

constexpr TRuleVerdict kAccepted{};

TRuleVerdict Refused(int section, int number) {
  return {false, section, number};
}

std::optional<std::int32_t> ParsePort(std::string_view text) {
  text = Trim(text);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < 1 || value > kLargestPort) return std::nullopt;
  return value;
}

}  // namespace

TRuleVerdict ProxyPortRule(std::string_view text) {
  return ParsePort(text) ? kAccepted : Refused(lsOptionsForm, 15159);
}

std::int32_t ProxyPortValue(std::string_view text) {
  return ParsePort(text).value_or(kDefaultProxyPort);
}

std::int32_t ShownProxyPort(std::int32_t stored) {
  return stored >= 1 && stored <= kLargestPort ? stored : kDefaultProxyPort;
}

// Downloads are saved below this folder whatever the current folder is: only an absolute path
// names the same place every time.
TRuleVerdict SaveFolderRule(std::string_view folder) {
  folder = Trim(folder);
  if (folder.empty() || folder.front() == '/') return kAccepted;
  return Refused(lsUserMessages, 14112);
}

TRuleVerdict VirusCheckRule(bool checking, std::string_view scanner) {
  if (checking && Trim(scanner).empty()) return Refused(lsUserMessages, 14073);
  return kAccepted;
}

TRuleVerdict ScannerRule(std::string_view scanner) {
  const std::string path(Trim(scanner));
  if (path.empty()) return kAccepted;
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) return kAccepted;
  return Refused(lsUserMessages, 14075);
}

TRuleVerdict WeekdayStartRule(int mode, std::string_view days) {
  if (mode == smWeekdays && days.empty()) return Refused(0, 0);
  return kAccepted;
}

// Compared in whole seconds: the pickers have no finer steps, and sums of day fractions made
// two ways may differ in their last bit.
TRuleVerdict OneTimeStartRule(int mode, TDateTime date, TDateTime startTime, TDateTime now) {
  if (mode != smOnce) return kAccepted;
  const long long startSecond = std::llround((date + startTime) * kSecondsPerDay);
  const auto nowSecond = static_cast<long long>(std::floor(now * kSecondsPerDay));
  return startSecond > nowSecond ? kAccepted : Refused(lsUserMessages, 14077);
}
