#pragma once

#include <cmath>
#include <cstdint>

// Rounds to the nearest integer, halves to the even neighbour (R(2.5) = 2, R(3.5) = 4),
// the rounding every byte-range computation of the engine uses.
inline std::int64_t R(double x) {
  const double lower = std::floor(x);
  const double diff = x - lower;
  auto result = static_cast<std::int64_t>(lower);
  if (diff > 0.5 || (diff == 0.5 && (result % 2 != 0))) ++result;
  return result;
}
