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

// trunc(part × scale / whole), exact for every size: in 64 bits part × scale would overflow
// above 92 PB at a scale of 100, and a double loses the last bytes of large files.
inline std::int64_t ScaledShare(std::int64_t part, std::int64_t whole, std::int64_t scale) {
  if (whole == 0) return 0;
  __extension__ typedef __int128 TWide;
  return static_cast<std::int64_t>(static_cast<TWide>(part) * scale / whole);
}
