#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/DateTime.h"

// The rules the settings dialog holds its inputs to when they are stored. Each tells whether
// a value is accepted and, where the user is told why not, which text says it.

struct TRuleVerdict {
  bool Accepted = true;
  // The language section and number of the text that explains a refusal; 0 when the value is
  // set right without a word.
  int Section = 0;
  int Number = 0;
};

constexpr int kDefaultProxyPort = 3128;
constexpr int kLargestPort = 65535;

// A proxy port: decimal digits only (blanks around them ignored), 1 to 65535.
TRuleVerdict ProxyPortRule(std::string_view text);
// The port the text names, or the default port when it names none.
std::int32_t ProxyPortValue(std::string_view text);
// The port a stored value shows as: a value out of range shows the default port.
std::int32_t ShownProxyPort(std::int32_t stored);

// The folder downloads are saved below: empty, or an absolute path.
TRuleVerdict SaveFolderRule(std::string_view folder);

// Checking files for viruses needs a scanner to check them with.
TRuleVerdict VirusCheckRule(bool checking, std::string_view scanner);
// The scanner named (blanks around it ignored) must be a file, unless none is named.
TRuleVerdict ScannerRule(std::string_view scanner);

// The scheduler's start modes, as its list shows them.
enum TScheduleMode { smOnce = 0, smWeekdays = 1, smDaily = 2 };

// A start on weekdays needs at least one day ("1" Sunday .. "7" Saturday); without one the
// start is turned off.
TRuleVerdict WeekdayStartRule(int mode, std::string_view days);
// A start once must lie after now; date and time of day as the scheduler stores them.
TRuleVerdict OneTimeStartRule(int mode, TDateTime date, TDateTime startTime, TDateTime now);
