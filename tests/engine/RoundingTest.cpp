#include "base/Rounding.h"

#include <gtest/gtest.h>

TEST(Rounding, HalvesGoToTheEvenNeighbour) {
  const struct {
    double In;
    std::int64_t Out;
  } cases[] = {{2.5, 2},    {3.5, 4},    {0.5, 0},
               {1.5, 2},    {-0.5, 0},   {-1.5, -2},
               {2.4999, 2}, {2.5001, 3}, {1000000.5, 1000000},
               {7.0, 7}};
  for (const auto& c : cases)
    EXPECT_EQ(R(c.In), c.Out) << c.In;
}
