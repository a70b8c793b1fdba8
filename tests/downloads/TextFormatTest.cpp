/*
 * Runs table tests for FillPlaceholders, which puts two texts in place of %1 and %2, and for
 * FormatTimeLeft, which shows a span given in days as hours, minutes and seconds.
 */
#include "base/TextFormat.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// ---------------------------------------------------------------------------------------
// Texts and times.

TEST(FillPlaceholders, FillsTheFirstOccurrences) {
  // Only the first %1 is filled, and then the first %2 is sought in the result, so a %2 that First
  // brought in is filled too. An empty First still removes %1, but an empty Second leaves %2 in
  // place. There is no escape: in "%%1 %10" the first %1 begins at the second percent sign, which
  // gives "%x %10".
  const struct {
    const char* Text;
    const char* First;
    const char* Second;
    const char* Out;
  } cases[] = {
      {"File %1 exists", "/tmp/a b.zip", "", "File /tmp/a b.zip exists"},
      {"%1 and %1", "x", "", "x and %1"},
      {"Need %2", "a", "", "Need %2"},
      {"%1 of %2", "3", "5", "3 of 5"},
      {"%2 before %1", "a", "b", "b before a"},
      {"%1", "%2", "b", "b"},  // a "%2" brought in by First is filled too
      {"%1%2", "", "b", "b"},
      {"%%1 %10", "x", "", "%x %10"},
      {"%1", "%1", "", "%1"},
      {"no marks", "a", "b", "no marks"},
      {"", "a", "b", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FillPlaceholders(c.Text, c.First, c.Second), c.Out) << c.Text;
  }
}

TEST(FormatTimeLeft, FormatsDaysAsHoursMinutesSeconds) {
  // Hours do not wrap at 24 and may grow past two digits: 100 days and 61 seconds give 2400:01:01.
  // Negative, NaN and negative infinite spans show zero. Positive infinity and 1e300 stop at
  // 24000000000 hours, which is 1e9 days.
  const struct {
    double Span;
    const char* Out;
  } cases[] = {
      {0.5, "12:00:00"},
      {2.0, "48:00:00"},
      {1.5, "36:00:00"},
      {0.0, "00:00:00"},
      {3661.0 / 86400.0, "01:01:01"},
      {59.4 / 86400.0, "00:00:59"},
      {0.999999, "23:59:59"},
      {1.0 - 1e-12, "23:59:59"},
      {1.0, "24:00:00"},
      {1.0 + 0.4 / 86400.0, "24:00:00"},
      {1.0 + 0.6 / 86400.0, "24:00:01"},
      {100.0 + 61.0 / 86400.0, "2400:01:01"},
      {-0.25, "00:00:00"},
      {std::numeric_limits<double>::quiet_NaN(), "00:00:00"},
      {-std::numeric_limits<double>::infinity(), "00:00:00"},
      {std::numeric_limits<double>::infinity(), "24000000000:00:00"},
      {1e300, "24000000000:00:00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatTimeLeft(c.Span), c.Out) << c.Span;
}

}  // namespace
