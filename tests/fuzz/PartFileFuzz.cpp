// Reads arbitrary bytes as the tail of a partial file of an arbitrary length: the reading
// never crashes, and whatever it accepts is a table a job could go on with.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/PartFile.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

// Builds a table of either layout from small numbers, so that plausible tables (and near
// misses such as -1 or a position behind the data) come up often, not only once in 2^1400
// random tails. Large tables carry a correct checksum unless `damage` flips one of its bytes.
std::string BuiltTable(const std::uint8_t* data, std::size_t size, bool large, int damage) {
  TSectionTable table{};
  std::size_t at = 0;
  const auto next = [&]() -> std::int64_t {
    if (at + 2 > size) return 0;
    const auto value = static_cast<std::int16_t>(data[at] | (data[at + 1] << 8));
    at += 2;
    // Large tables reach past the 32-bit limit.
    return value == 0x7FFF ? kOpenEnd : (large ? std::int64_t{value} << 24 : value / 8);
  };
  for (TSectionRange& r : table)
    r = {next(), next(), next(), static_cast<std::int32_t>(next() & 1)};
  if (!large) {
    const TTrailerBytes small = EncodeSmallTrailer(table);
    return std::string(small.data(), small.size());
  }
  std::string bytes = EncodeLargeTrailer(table);
  if (damage >= 0) bytes[static_cast<std::size_t>(damage) % bytes.size()] ^= 0x10;
  return bytes;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 + 8 + 1) return 0;
  const bool dropUnstarted = (data[0] & 1) != 0;
  const bool structured = (data[0] & 2) != 0;
  const bool large = (data[0] & 4) != 0;
  const int damage = (data[0] & 8) != 0 ? data[9] * 2 : -1;
  // The claimed file length: anything from empty to far beyond the 32-bit offsets.
  std::int64_t length = 0;
  std::memcpy(&length, data + 1, sizeof length);
  length = length < 0 ? -(length + 1) : length;
  length %=
      structured ? (large ? std::int64_t{1} << 40 : std::int64_t{6000}) : std::int64_t{1} << 33;
  const std::string built = BuiltTable(data + 10, size - 10, large, damage);
  std::string_view tail =
      structured ? std::string_view(built)
                 : std::string_view(reinterpret_cast<const char*>(data + 10), size - 10);
  // A reader passes the last bytes of the file, as many as the large table takes.
  const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(length, kLargeTrailerSize));
  if (tail.size() > wanted) tail = tail.substr(tail.size() - wanted);

  const TTrailerReading reading = ReadTrailer(length, tail, dropUnstarted);
  if (reading.Status == TTrailerStatus::NotRead) return 0;

  const bool tagged = tail.ends_with("TVXLARGE");
  Check(tail.size() == wanted);
  Check(reading.DataEnd == length - (tagged ? kLargeTrailerSize : kTrailerSize));
  Check(reading.DataEnd >= 0);
  if (reading.Status == TTrailerStatus::Damaged) return 0;
  // A small table is trusted only behind as much data as its fields address.
  if (!tagged) Check(reading.DataEnd <= kSmallOpenEnd);

  Check(PlausibleTable(reading.Ranges, reading.DataEnd));
  const std::string_view stored =
      tail.substr(tail.size() - (tagged ? kLargeTrailerSize : kTrailerSize));
  TSectionTable decoded{};
  if (tagged) {
    const auto table = DecodeLargeTrailer(stored);
    Check(table.has_value());
    decoded = *table;
  } else {
    decoded = DecodeSmallTrailer(stored);
  }
  std::int64_t claimed = 0;
  bool anyRange = false;
  for (int i = 0; i < kSectionRecords; ++i) {
    const TSectionRange& r = reading.Ranges[i];
    // Accepted records are the stored ones, or cleared split-offs when those are dropped.
    Check(r == decoded[i] || (dropUnstarted && r == TSectionRange{}));
    Check(r.StartPos >= 0 && r.StartPos <= r.Position && r.Position <= kLargestSize);
    Check(r.EndPos >= 0 && (r.EndPos <= kLargestSize || r.EndPos == kOpenEnd));
    Check(r.ViaProxy == 0 || r.ViaProxy == 1);
    Check(r.Position == r.StartPos || r.Position <= reading.DataEnd);
    claimed = std::min(claimed + (r.Position - r.StartPos) / 16, kLargestSize);
    anyRange = anyRange || r.EndPos > 0;
  }
  Check(anyRange);
  Check(claimed >= 0);
  // What was read is written back byte for byte, in the layout it came in, unless a small
  // table was read whose values only the large layout can tell apart (an end of 999999999
  // stored small is an open end, and comes back as one).
  if (!dropUnstarted) {
    const std::string again = tagged ? EncodeLargeTrailer(reading.Ranges)
                                     : EncodeTrailer(reading.Ranges, reading.DataEnd);
    if (tagged || FitsSmallTrailer(reading.Ranges, reading.DataEnd)) Check(again == stored);
  }
  return 0;
}
