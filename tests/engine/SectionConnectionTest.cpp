#include "engine/SectionConnection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct TRetryCase {
  std::int32_t Countdown;
  std::vector<bool> Due;  // pass by pass
  std::int32_t Left;      // the countdown after the passes
};

// The next attempt comes on the pass that ends the countdown, once; no countdown, no attempt.
TEST(SectionConnectionTest, RetryIsDueOnlyOnThePassThatEndsTheCountdown) {
  const TRetryCase cases[] = {
      {0, {false, false}, 0},
      {-2, {false}, -2},
      {1, {true, false}, 0},
      {3, {false, false, true, false}, 0},
  };
  for (const auto& c : cases) {
    std::int32_t countdown = c.Countdown;
    for (std::size_t pass = 0; pass < c.Due.size(); ++pass)
      EXPECT_EQ(RetryDue(countdown), c.Due[pass]) << c.Countdown << " pass " << pass;
    EXPECT_EQ(countdown, c.Left) << c.Countdown;
  }
}

}  // namespace
