#pragma once

#include <string>
#include <string_view>

// Texts shown to the user: filled-in placeholders and the time-left format.

// Replaces the first "%1" by first; then, only when second is not empty, the first "%2" of
// that result by second (also one that first brought in). Nothing else is interpreted.
std::string FillPlaceholders(std::string_view text, std::string_view first,
                             std::string_view second = {});

// A remaining time given in days: "hh:mm:ss" below a day, else hours of any length
// ("36:00:00" for 1.5 days). Negative and undefined spans show as "00:00:00"; spans beyond a
// billion days, the endless one included, as a billion days.
std::string FormatTimeLeft(double span);
