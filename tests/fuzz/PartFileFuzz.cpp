// Reads arbitrary bytes as the tail of a partial file of an arbitrary length: the reading
// never crashes, and whatever it accepts is a table a job could go on with.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "engine/PartFile.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

// Builds a trailer from small numbers, so that plausible tables (and near misses such as -1
// or a position behind the data) come up often, not only once in 2^1400 random tails.
TTrailerBytes SmallTable(const std::uint8_t* data, std::size_t size) {
  TSectionTable table{};
  std::size_t at = 0;
  const auto next = [&]() -> std::int32_t {
    if (at + 2 > size) return 0;
    const auto value = static_cast<std::int16_t>(data[at] | (data[at + 1] << 8));
    at += 2;
    return value == 0x7FFF ? kOpenEnd : value / 8;
  };
  for (TSectionRange& r : table)
    r = {next(), next(), next(), next() & 1};
  return EncodeTrailer(table);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 + 8) return 0;
  const bool dropUnstarted = (data[0] & 1) != 0;
  const bool structured = (data[0] & 2) != 0;
  // The claimed file length: anything from empty to far beyond the 32-bit offsets.
  std::int64_t length = 0;
  std::memcpy(&length, data + 1, sizeof length);
  length = length < 0 ? -(length + 1) : length;
  length %= structured ? std::int64_t{6000} : std::int64_t{1} << 33;
  const TTrailerBytes built = SmallTable(data + 9, size - 9);
  const std::string_view tail =
      structured ? std::string_view(built.data(), built.size())
                 : std::string_view(reinterpret_cast<const char*>(data + 9), size - 9);

  const TTrailerReading reading = ReadTrailer(length, tail, dropUnstarted);
  if (reading.Status == TTrailerStatus::NotRead) return 0;

  Check(tail.size() == static_cast<std::size_t>(kTrailerSize));
  Check(reading.DataEnd == length - kTrailerSize);
  Check(reading.DataEnd >= 0 && reading.DataEnd <= kOpenEnd);
  if (reading.Status == TTrailerStatus::Damaged) return 0;

  Check(PlausibleTable(reading.Ranges, reading.DataEnd));
  const TSectionTable stored = DecodeTrailer(tail);
  std::int64_t claimed = 0;
  bool anyRange = false;
  for (int i = 0; i < kSectionRecords; ++i) {
    const TSectionRange& r = reading.Ranges[i];
    // Accepted records are the stored ones, or cleared split-offs when those are dropped.
    Check(r == stored[i] || (dropUnstarted && r == TSectionRange{}));
    Check(r.StartPos >= 0 && r.StartPos <= r.Position && r.EndPos >= 0 && r.EndPos <= kOpenEnd);
    Check(r.ViaProxy == 0 || r.ViaProxy == 1);
    Check(r.Position == r.StartPos || r.Position <= reading.DataEnd);
    claimed += static_cast<std::int64_t>(r.Position) - r.StartPos;
    anyRange = anyRange || r.EndPos > 0;
  }
  Check(anyRange);
  Check(claimed >= 0);
  // What was read is written back byte for byte.
  const TTrailerBytes again = EncodeTrailer(reading.Ranges);
  if (!dropUnstarted) Check(std::string_view(again.data(), again.size()) == tail);
  return 0;
}
