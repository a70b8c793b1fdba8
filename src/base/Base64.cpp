/*
 * Turns bytes into Base64 three at a time, each 24-bit group giving four alphabet characters, and
 * pads a last one or two bytes with "=".
 */
#include "base/Base64.h"

#include <cstdint>

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
  std::string result;
  // Four characters are reserved for every started group of three bytes, so 5 bytes reserve 8.
  result.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group =
        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
        static_cast<unsigned char>(bytes[i + 2]);
    result += kAlphabet[group >> 18 & 63];
    result += kAlphabet[group >> 12 & 63];
    result += kAlphabet[group >> 6 & 63];
    result += kAlphabet[group & 63];
  }
  // One byte left gives two characters and "==", and two bytes give three and "="; "M" (0x4D)
  // becomes "TQ==".
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2)
      group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    result += kAlphabet[group >> 18 & 63];
    result += kAlphabet[group >> 12 & 63];
    result += rest == 2 ? kAlphabet[group >> 6 & 63] : '=';
    result += '=';
  }
  return result;
}
