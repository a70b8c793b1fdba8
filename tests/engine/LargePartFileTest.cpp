// The two layouts of the partial file's table: the small one that every file up to the
// 32-bit limit keeps byte for byte, and the checksummed large one beyond it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "engine/DownloadJob.h"
#include "engine/PartFile.h"
#include "engine/URL.h"
#include "fakes/JobRig.h"
#include "fakes/TestDownloadJob.h"
#include "fakes/TestPaths.h"

namespace {

constexpr std::int64_t O = kOpenEnd;
constexpr std::int64_t kGiB = std::int64_t{1} << 30;

// The last `count` bytes of a file (all of it when shorter), read without the rest.
std::string FileTail(const std::string& path, std::int64_t count) {
  const auto length = static_cast<std::int64_t>(std::filesystem::file_size(path));
  const std::int64_t from = std::max<std::int64_t>(length - count, 0);
  std::ifstream file(path, std::ios::binary);
  file.seekg(from);
  std::string bytes(static_cast<std::size_t>(length - from), '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

std::string WholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// What a reader finds at the end of a file of `dataEnd` bytes of data and then `trailer`.
TTrailerReading ReadBehind(std::int64_t dataEnd, const std::string& trailer) {
  const std::int64_t length = dataEnd + static_cast<std::int64_t>(trailer.size());
  const std::string padded = std::string(kLargeTrailerSize, 'd') + trailer;
  const auto take = static_cast<std::size_t>(std::min<std::int64_t>(length, kLargeTrailerSize));
  return ReadTrailer(length, std::string_view(padded).substr(padded.size() - take), false);
}

// ---------------------------------------------------------------------------------------
// Which layout a job writes, and that each reads back as written.

struct TLayoutCase {
  const char* Name;
  TSectionTable Table;
  std::int64_t DataEnd;
  int TrailerSize;
};

class TrailerLayoutTest : public ::testing::TestWithParam<TLayoutCase> {};

TEST_P(TrailerLayoutTest, SmallWheneverItFitsAndEachReadsBackAsWritten) {
  const TLayoutCase& c = GetParam();
  const std::string trailer = EncodeTrailer(c.Table, c.DataEnd);
  ASSERT_EQ(trailer.size(), static_cast<std::size_t>(c.TrailerSize));
  EXPECT_EQ(TrailerSizeFor(c.Table, c.DataEnd), c.TrailerSize);
  if (c.TrailerSize == kTrailerSize) {
    const TTrailerBytes small = EncodeSmallTrailer(c.Table);
    EXPECT_EQ(trailer, std::string(small.data(), small.size()));
  } else {
    EXPECT_TRUE(trailer.ends_with("TVXLARGE"));
  }
  const TTrailerReading reading = ReadBehind(c.DataEnd, trailer);
  ASSERT_EQ(reading.Status, TTrailerStatus::Valid);
  EXPECT_EQ(reading.DataEnd, c.DataEnd);
  EXPECT_EQ(reading.Ranges, c.Table);
}

const TLayoutCase kLayoutCases[] = {
    {"SizeBelowTheOldMarker", MakeTable({{0, 500, 999999998, 0}}), 500, kTrailerSize},
    // Written small, a real end of 999999999 would come back as an open end.
    {"SizeEqualToTheOldMarker", MakeTable({{0, 500, 999999999, 0}}), 500, kLargeTrailerSize},
    {"SizeOfAGigabyte", MakeTable({{0, 500, 1000000000, 0}}), 500, kLargeTrailerSize},
    {"OpenEndWithPositionsBelowTheMarker", MakeTable({{0, 999999998, O, 1}}), 999999998,
     kTrailerSize},
    {"OpenEndWithAPositionPastTheMarker", MakeTable({{0, 1000000000, O, 0}}), 1000000000,
     kLargeTrailerSize},
    // A discarded file keeps its data end, and the fresh table is written there.
    {"FreshTableBehindALargeDataPart", MakeTable({{0, 0, O, 0}}), 1000000000, kLargeTrailerSize},
    {"FiveSectionsOfFiveGiB",
     MakeTable({{0, kGiB - 5, kGiB, 0},
                {kGiB, 2 * kGiB - 4, 2 * kGiB, 1},
                {2 * kGiB, 3 * kGiB - 3, 3 * kGiB, 0},
                {3 * kGiB, 4 * kGiB + 2, 4 * kGiB, 0},
                {4 * kGiB, 4 * kGiB + 7, 5 * kGiB, 0}}),
     4 * kGiB + 7, kLargeTrailerSize},
};

INSTANTIATE_TEST_SUITE_P(Table, TrailerLayoutTest, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& test) { return std::string(test.param.Name); });

// ---------------------------------------------------------------------------------------
// Damaged large tables: refused as damaged small tables are, never read as one.

const TSectionTable kFiveGiBTable =
    MakeTable({{0, 2 * kGiB, 2 * kGiB, 0}, {2 * kGiB, 4 * kGiB + 100, 5 * kGiB, 1}});
constexpr std::int64_t kFiveGiBDataEnd = 4 * kGiB + 100;

struct TDamageCase {
  const char* Name;
  std::function<std::string()> Trailer;
  std::int64_t DataEnd;
  TTrailerStatus Status;
};

class DamagedLargeTrailerTest : public ::testing::TestWithParam<TDamageCase> {};

TEST_P(DamagedLargeTrailerTest, IsNotTrusted) {
  const TDamageCase& c = GetParam();
  const std::string trailer = c.Trailer();
  const TTrailerReading reading = ReadBehind(c.DataEnd, trailer);
  EXPECT_EQ(reading.Status, c.Status);
  if (c.Status == TTrailerStatus::Damaged) {
    // The download starts over, its next table behind the data part as found.
    EXPECT_EQ(reading.DataEnd,
              c.DataEnd + static_cast<std::int64_t>(trailer.size()) -
                  (trailer.ends_with("TVXLARGE") ? kLargeTrailerSize : kTrailerSize));
  }
}

std::string FlipBit(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x04);
  return bytes;
}

const TDamageCase kDamageCases[] = {
    {"BitFlippedInAPosition", [] { return FlipBit(EncodeLargeTrailer(kFiveGiBTable), 32 + 9); },
     kFiveGiBDataEnd, TTrailerStatus::Damaged},
    {"BitFlippedInTheChecksum",
     [] { return FlipBit(EncodeLargeTrailer(kFiveGiBTable), kSectionRecords * 32 + 1); },
     kFiveGiBDataEnd, TTrailerStatus::Damaged},
    {"ClaimsPositionsBeyondItsData", [] { return EncodeLargeTrailer(kFiveGiBTable); },
     kFiveGiBDataEnd - 1, TTrailerStatus::Damaged},
    {"NegativePosition",
     [] {
       return EncodeLargeTrailer(MakeTable({{0, -5, 5 * kGiB, 0}}));
     },
     kFiveGiBDataEnd, TTrailerStatus::Damaged},
    {"EndBeyondAnySize",
     [] {
       return EncodeLargeTrailer(MakeTable({{0, 10, kLargestSize + 1, 0}}));
     },
     kFiveGiBDataEnd, TTrailerStatus::Damaged},
    {"ProxyMarkOfTwo",
     [] {
       return EncodeLargeTrailer(MakeTable({{0, 10, 5 * kGiB, 2}}));
     },
     kFiveGiBDataEnd, TTrailerStatus::Damaged},
    {"TagLost", [] { return EncodeLargeTrailer(kFiveGiBTable).substr(0, kLargeTrailerSize - 8); },
     kFiveGiBDataEnd, TTrailerStatus::Damaged},
    {"TagInAFileShorterThanTheTable", [] { return EncodeLargeTrailer(kFiveGiBTable).substr(100); },
     0, TTrailerStatus::NotRead},
    // The same table, intact, is trusted: the cases above fail for their damage alone.
    {"Intact", [] { return EncodeLargeTrailer(kFiveGiBTable); }, kFiveGiBDataEnd,
     TTrailerStatus::Valid},
};

INSTANTIATE_TEST_SUITE_P(Table, DamagedLargeTrailerTest, ::testing::ValuesIn(kDamageCases),
                         [](const auto& test) { return std::string(test.param.Name); });

// ---------------------------------------------------------------------------------------
// Partial files that the 32-bit program left behind.

struct TFixtureCase {
  const char* File;
  TSectionTable Ranges;
  std::int64_t DataEnd;
  std::int64_t Downloaded;
  bool RewrittenAlike;  // the loaded table encodes to the stored bytes again
};

class OldPartialFileTest : public ::testing::TestWithParam<TFixtureCase> {
 protected:
  TTestJobRig rig;
  TTempFolder& folder = rig.Folder;
  const std::string target = folder / "file.bin";
};

TEST_P(OldPartialFileTest, LoadsAsBeforeAndIsRewrittenByteForByte) {
  const TFixtureCase& c = GetParam();
  const std::filesystem::path fixture = SourceDir() / "tests/engine/fixtures" / c.File;
  std::filesystem::copy_file(fixture, target + ".TVXf");
  const std::string stored = WholeFile(fixture.string());

  TTestDownloadJob& job = *rig.Job;
  job.SetParams(TURL("http://example.com/file.bin"), nullptr, 0, target);
  EXPECT_EQ(job.Ranges, c.Ranges);
  EXPECT_EQ(job.DataEnd, c.DataEnd);
  EXPECT_EQ(rig.Entry.Progress.back().Downloaded, c.Downloaded);
  if (c.RewrittenAlike) {
    EXPECT_EQ(EncodeTrailer(job.Ranges, job.DataEnd), stored.substr(c.DataEnd));
  }

  // Resumed: the first unfinished range goes on where it stopped, and the file keeps its
  // small table, every other byte as it was.
  job.Start();
  rig.Fake.Advance(500);
  TTestSection* section = job.Section(0);
  ASSERT_NE(section, nullptr);
  const std::int64_t at = job.Ranges[section->FTAIndex].Position;
  section->Receive("0123456789");
  const std::string now = WholeFile(target + ".TVXf");
  ASSERT_EQ(now.size(), static_cast<std::size_t>(job.DataEnd + kTrailerSize));
  EXPECT_EQ(now.substr(0, at), stored.substr(0, at));
  EXPECT_EQ(now.substr(at, 10), "0123456789");
  const auto after = static_cast<std::size_t>(std::max<std::int64_t>(c.DataEnd - at - 10, 0));
  EXPECT_EQ(now.substr(at + 10, after), stored.substr(at + 10, after));
  const TTrailerBytes table = EncodeSmallTrailer(job.Ranges);
  EXPECT_EQ(now.substr(job.DataEnd), std::string(table.data(), table.size()));
}

const TFixtureCase kFixtureCases[] = {
    {"five-sections.bin.TVXf",
     MakeTable({{0, 800, 1000, 0},
                {1000, 1700, 2000, 1},
                {2000, 2950, 3000, 0},
                {3000, 3400, 4000, 0},
                {4000, 4990, 5000, 0}}),
     4990, 3840, true},
    {"open-end.bin.TVXf", MakeTable({{0, 700, O, 0}}), 700, 700, true},
    // A split that never received a byte, while its parent already ends where it begins, is
    // the only record of its part: it stays (dropped, the file would pass as whole at 4096).
    {"unstarted-split.bin.TVXf", MakeTable({{0, 2048, 4096, 0}, {4096, 4096, 8192, 0}}), 2048, 2048,
     false},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, OldPartialFileTest, ::testing::ValuesIn(kFixtureCases),
                         [](const auto& test) {
                           std::string name = test.param.File;
                           name = name.substr(0, name.find('.'));
                           std::erase(name, '-');
                           return name;
                         });

// ---------------------------------------------------------------------------------------
// A job whose data crosses the old limit (sparse files: only the written bytes take room).

TEST(LargePartFileJobTest, SwitchesToTheLargeTableAtTheOldLimitAndResumesFromIt) {
  TTestJobRig rig;
  TTempFolder& folder = rig.Folder;
  const std::string target = folder / "big.iso";
  TTestDownloadJob& job = *rig.Job;
  // A server that names no size: only the positions decide the layout.
  rig.Begin(target, 0, "http://example.com/big.iso");
  job.Ranges = MakeTable({{0, 999999000, O, 0}});

  job.WriteData(0, std::string(998, 'a'), false);  // data ends at 999999998
  ASSERT_EQ(job.State, dsDownloading);
  EXPECT_EQ(std::filesystem::file_size(target + ".TVXf"), 999999998u + kTrailerSize);
  job.WriteData(0, std::string(1002, 'b'), false);  // and now at 1000001000
  ASSERT_EQ(job.State, dsDownloading);
  EXPECT_EQ(job.DataEnd, 1000001000);
  EXPECT_EQ(std::filesystem::file_size(target + ".TVXf"), 1000001000u + kLargeTrailerSize);
  const std::string tail = FileTail(target + ".TVXf", kLargeTrailerSize + 2000);
  EXPECT_EQ(tail.substr(0, 2000), std::string(998, 'a') + std::string(1002, 'b'));
  EXPECT_EQ(tail.substr(2000), EncodeLargeTrailer(job.Ranges));

  // Another job, as after a crash, reads the same table and counts the same bytes.
  const TSectionTable written = job.Ranges;
  rig.Job.reset();  // closes the file
  TTestDownloadJob& resumed = rig.MakeJob();
  resumed.SetParams(TURL("http://example.com/big.iso"), nullptr, 0, target);
  EXPECT_EQ(resumed.Ranges, written);
  EXPECT_EQ(resumed.DataEnd, 1000001000);
  EXPECT_EQ(resumed.Downloaded, 1000001000);
}

}  // namespace
