/*
 * Tests the partial-file format and how a download job uses it: the fixed-size trailer of section
 * records kept behind the data, the rules by which a trailer read back from disk is trusted, and
 * the job's behaviour on writes, discards, loads, low or full disks, locks, links and failed
 * flushes. Helpers build trailer bytes with the small encoding and read a file's last bytes the
 * way a reader would. Tables of cases drive the trailer, load, space and full-disk tests. Job
 * tests run on a rig whose fake clock (Advance) and event queue (ProcessEvents) decide when timers
 * fire and message boxes appear. Full disks come from a lowered file-size limit, and lock tests
 * use a second TPartFile or a forked child.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "engine/DownloadJob.h"
#include "engine/PartFile.h"
#include "engine/URL.h"
#include "fakes/JobRig.h"
#include "fakes/TestDownloadJob.h"
#include "fakes/TestPaths.h"

namespace {

// Short alias for the open end, so table rows fit on a line; the small trailer stores it as the
// value checked in the record test below.
constexpr std::int64_t O = kOpenEnd;

// A missing or unreadable file yields an empty string, because both iterators are then at end.
std::string FileContents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The small layout, also for tables that do not fit it (their fields are cut to 32 bits).
std::string TrailerOf(const TSectionTable& table) {
  const TTrailerBytes bytes = EncodeSmallTrailer(table);
  return std::string(bytes.data(), bytes.size());
}

// The last bytes a reader takes of a file of `length` bytes that ends in `trailer`, the
// bytes before it being data.
std::string TailOf(std::int64_t length, const std::string& trailer) {
  // The 'd' padding plays the data that lies before the trailer, so a reader asking for
  // kLargeTrailerSize bytes finds data bytes ahead of the small trailer; a file shorter than that
  // gives only its last `length` bytes.
  const std::size_t size =
      static_cast<std::size_t>(std::min<std::int64_t>(length, kLargeTrailerSize));
  const std::string padded = std::string(kLargeTrailerSize, 'd') + trailer;
  return padded.substr(padded.size() - std::min(size, padded.size()));
}

// What a reader of the file finds in its last bytes.
TTrailerReading ReadFileTrailer(const std::string& contents) {
  const auto length = static_cast<std::int64_t>(contents.size());
  // Files shorter than kLargeTrailerSize are passed whole, longer ones only their last
  // kLargeTrailerSize bytes, the same cut TailOf makes.
  const std::string tail =
      length >= kLargeTrailerSize ? contents.substr(contents.size() - kLargeTrailerSize) : contents;
  // false keeps unstarted ranges, as a job that has the file open does.
  return ReadTrailer(length, tail, false);
}

// ---------------------------------------------------------------------------------------

TEST(TrailerTest, RecordsAreLittleEndianInFieldOrder) {
  // Each record is four 4-byte fields, 16 bytes in all: record 0 shows the byte order (0x01020304
  // stored as 04 03 02 01), record 1 is empty, so record 2 starts at 32 and its second field, 8,
  // sits at 36.
  const TSectionTable table = MakeTable({{0x01020304, 5, O, 1}, {}, {7, 8, 9, 0}});
  const std::string bytes = TrailerOf(table);
  ASSERT_EQ(bytes.size(), 176u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(bytes.substr(4, 4), std::string("\x05\x00\x00\x00", 4));
  EXPECT_EQ(bytes.substr(8, 4), std::string("\xFF\xC9\x9A\x3B", 4));  // 999999999
  EXPECT_EQ(bytes.substr(12, 4), std::string("\x01\x00\x00\x00", 4));
  EXPECT_EQ(bytes.substr(36, 4), std::string("\x08\x00\x00\x00", 4));
  // Decoding gives back the same table, open end included.
  EXPECT_EQ(DecodeSmallTrailer(bytes), table);
}

// One row: file length, table written, whether unstarted splits are dropped, and the expected
// status and table.
struct TTrailerCase {
  const char* Name;
  std::int64_t Length;
  TSectionTable Table;
  bool DropUnstarted;
  TTrailerStatus Status;
  TSectionTable Read;
};

class ReadTrailerTest : public ::testing::TestWithParam<TTrailerCase> {};

TEST_P(ReadTrailerTest, TrustsOnlyTablesAJobCouldHaveWritten) {
  const TTrailerCase& c = GetParam();
  const TTrailerReading reading =
      ReadTrailer(c.Length, TailOf(c.Length, TrailerOf(c.Table)), c.DropUnstarted);
  EXPECT_EQ(reading.Status, c.Status);
  // Only a Valid reading has a table to compare.
  if (c.Status == TTrailerStatus::Valid) {
    EXPECT_EQ(reading.Ranges, c.Read);
  }
  // Even a Damaged trailer fixes the data end at length minus kTrailerSize, so the bytes before it
  // still count as data; only NotRead leaves it unset.
  if (c.Status != TTrailerStatus::NotRead) {
    EXPECT_EQ(reading.DataEnd, c.Length - kTrailerSize);
  }
}

const TSectionTable kNone{};
// Worked rows: 1176 bytes leave a data end of 1000, which the second range's position 1000 reaches
// exactly; 176 bytes leave data end 0 and nothing is read; position 1500 lies past data end 1000
// and is Damaged; the split at 5000 has position equal to start, claims no bytes behind the data,
// and survives unless unstarted splits are dropped.
const TTrailerCase kTrailerCases[] = {
    {"Valid", 1176, MakeTable({{0, 300, 600, 1}, {600, 1000, 1000, 0}}), false,
     TTrailerStatus::Valid, MakeTable({{0, 300, 600, 1}, {600, 1000, 1000, 0}})},
    {"OnlyATrailer", 176, MakeTable({{0, 0, O, 0}}), false, TTrailerStatus::NotRead, kNone},
    // A small table never stood behind more data than its fields can address.
    {"SmallTableBehindTooMuchData", std::int64_t{kSmallOpenEnd} + 177 + 1,
     MakeTable({{0, 0, O, 0}}), false, TTrailerStatus::Damaged, kNone},
    {"NegativeField", 1176, MakeTable({{0, -1, O, 0}}), false, TTrailerStatus::Damaged, kNone},
    {"FieldAboveTheLimit", 1176, MakeTable({{0, 10, 1000000000, 0}}), false,
     TTrailerStatus::Damaged, kNone},
    {"ProxyMarkNeitherZeroNorOne", 1176, MakeTable({{0, 10, O, 2}}), false, TTrailerStatus::Damaged,
     kNone},
    {"PositionBeforeStart", 1176, MakeTable({{500, 400, 1000, 0}}), false, TTrailerStatus::Damaged,
     kNone},
    {"ClaimsBytesBehindTheData", 1176, MakeTable({{0, 1500, 2000, 0}}), false,
     TTrailerStatus::Damaged, kNone},
    {"NoRangeAtAll", 1176, MakeTable({}), false, TTrailerStatus::Damaged, kNone},
    {"UnstartedSplitBehindTheDataKeptWhileOpen", 1176,
     MakeTable({{0, 300, 9000, 0}, {5000, 5000, 9000, 0}}), false, TTrailerStatus::Valid,
     MakeTable({{0, 300, 9000, 0}, {5000, 5000, 9000, 0}})},
    {"UnstartedSplitDroppedOnLoad", 1176, MakeTable({{0, 300, 9000, 0}, {5000, 5000, 9000, 0}}),
     true, TTrailerStatus::Valid, MakeTable({{0, 300, 9000, 0}})},
};

// Names the instances after the row's Name so failures show which case broke.
INSTANTIATE_TEST_SUITE_P(Table, ReadTrailerTest, ::testing::ValuesIn(kTrailerCases),
                         [](const auto& test) { return std::string(test.param.Name); });

// ---------------------------------------------------------------------------------------

class PartFileJobTest : public ::testing::Test {
 protected:
  TTestJobRig rig;
  TTestDownloadJob& job = *rig.Job;
  TTempFolder& folder = rig.Folder;
  // The partial file sits next to the target under the target's name with a suffix appended.
  const std::string target = (folder.Path() / "sub" / "file.bin").string();
  const std::string part = target + ".TVXf";

  // The ASSERT inside returns only from this helper, so callers wrap Begin in
  // ASSERT_NO_FATAL_FAILURE to end the test as well.
  void Begin(std::int64_t size = 0) {
    rig.Begin(target, size);
    ASSERT_NE(job.Section(0), nullptr);
  }
};

TEST_F(PartFileJobTest, FirstChunkIsFollowedByTheTrailer) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  const std::string chunk(1000, 'c');
  // false means the download is not finished; the chunk must already be on disk, trailer right
  // behind it.
  EXPECT_FALSE(job.Section(0)->Receive(chunk));

  const std::string contents = FileContents(part);
  ASSERT_EQ(contents.size(), chunk.size() + kTrailerSize);
  EXPECT_EQ(contents.substr(0, chunk.size()), chunk);
  const TTrailerReading reading = ReadFileTrailer(contents);
  ASSERT_EQ(reading.Status, TTrailerStatus::Valid);
  EXPECT_EQ(reading.Ranges, MakeTable({{0, 1000, O, 0}}));
  EXPECT_EQ(rig.Entry.Progress.back().Downloaded, 1000);
}

TEST_F(PartFileJobTest, WriteFarAheadMovesTheDataEnd) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  // Two ranges, the second starting at 5000: writing 100 bytes to range 1 first places them at
  // 5000..5100, so the data end jumps to 5100 and the trailer moves behind it.
  job.Ranges = MakeTable({{0, 0, 5000, 0}, {5000, 5000, 10000, 0}});
  job.WriteData(1, std::string(100, 'f'), false);
  EXPECT_EQ(job.DataEnd, 5100);
  EXPECT_EQ(std::filesystem::file_size(part), 5100u + kTrailerSize);

  // 200 bytes at the start end well before 5100, so the data end stays; the gap 200..5000 was
  // never written and reads as zeros.
  job.WriteData(0, std::string(200, 'n'), false);
  EXPECT_EQ(job.DataEnd, 5100);
  const std::string contents = FileContents(part);
  ASSERT_EQ(contents.size(), 5100u + kTrailerSize);
  EXPECT_EQ(contents.substr(0, 200), std::string(200, 'n'));
  EXPECT_EQ(contents.substr(200, 4800), std::string(4800, '\0'));
  EXPECT_EQ(contents.substr(5000, 100), std::string(100, 'f'));
  EXPECT_EQ(ReadFileTrailer(contents).Ranges,
            MakeTable({{0, 200, 5000, 0}, {5000, 5100, 10000, 0}}));
}

TEST_F(PartFileJobTest, DiscardKeepsTheTrailerBehindTheOldDataEnd) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  job.Section(0)->Receive(std::string(1000, 'a'));
  // The file is emptied and the table reset to one open range, yet the next 10 bytes get their
  // trailer at the old data end 1000: a 1176-byte file with zeros from 10 to 1000.
  job.DiscardPartFile();
  EXPECT_EQ(std::filesystem::file_size(part), 0u);
  EXPECT_EQ(job.Ranges, MakeTable({{0, 0, O, 0}}));

  job.Section(0)->Receive(std::string(10, 'b'));
  const std::string contents = FileContents(part);
  ASSERT_EQ(contents.size(), 1000u + kTrailerSize);
  EXPECT_EQ(contents.substr(10, 990), std::string(990, '\0'));
  EXPECT_EQ(ReadFileTrailer(contents).Ranges, MakeTable({{0, 10, O, 0}}));
}

// A partial file found at the start: read when its trailer is one a job could have written;
// otherwise the table starts afresh and the data part keeps its length.
struct TLoadCase {
  const char* Name;
  // Read is LoadRanges' result, DataEnd the data part's length, Downloaded the progress reported
  // after loading.
  std::function<std::string()> Contents;  // null: no file
  bool Read;
  TSectionTable Ranges;
  std::int64_t DataEnd;
  std::int64_t Downloaded;
};

class LoadRangesTest : public PartFileJobTest, public ::testing::WithParamInterface<TLoadCase> {};

TEST_P(LoadRangesTest, ReadsTheTableAsFarAsItCanBeTrusted) {
  const TLoadCase& c = GetParam();
  // The file is written before SetParams so the job finds it there.
  if (c.Contents) {
    std::filesystem::create_directories(folder.Path() / "sub");
    std::ofstream(part, std::ios::binary) << c.Contents();
  }
  // SetParams already loads the table: Ranges and DataEnd are checked before LoadRanges is called,
  // which reads the file again only for its result.
  job.SetParams(TURL("http://example.com/file.bin"), nullptr, 0, target);
  EXPECT_EQ(job.Ranges, c.Ranges);
  EXPECT_EQ(job.DataEnd, c.DataEnd);
  EXPECT_EQ(job.LoadRanges(), c.Read);
  // Downloaded sums position minus start over the ranges, e.g. 300 + (800 − 600) = 500 after a
  // crash.
  EXPECT_EQ(rig.Entry.Progress.back().Downloaded, c.Downloaded);
  // Every watch, even one for an empty record, starts from its range's position with Stalled at 1.
  for (int n = 0; n < kSectionRecords; ++n) {
    EXPECT_EQ(job.Watchdog.Watch(n).LastPosition, c.Ranges[n].Position);
    EXPECT_EQ(job.Watchdog.Watch(n).Stalled, 1);
  }
}

const TSectionTable kFresh = MakeTable({{0, 0, O, 0}});
// Worked rows: 100 bytes are shorter than a trailer, nothing is read and the data end is 0; a file
// cut to 1076 bytes gives data end 1076 − 176 = 900 with a fresh table, though LoadRanges reports
// a read; 5000 random bytes give data end 4824.
const TLoadCase kLoadCases[] = {
    {"NoFile", nullptr, false, kFresh, 0, 0},
    {"ShorterThanATrailer", [] { return std::string(100, 'x'); }, false, kFresh, 0, 0},
    {"OnlyATrailer",
     [] {
       return TrailerOf(MakeTable({{0, 0, O, 0}}));
     },
     false, kFresh, 0, 0},
    {"CutInTheMiddleOfItsTrailer",
     [] {
       // Cutting the 1176-byte file to 1076 drops the last 100 trailer bytes.
       return (std::string(1000, 'x') + TrailerOf(MakeTable({{0, 1000, O, 0}}))).substr(0, 1076);
     },
     true, kFresh, 900, 0},
    {"RandomBytes",
     [] {
       // A fixed seed gives the same bytes on every run.
       std::mt19937 random(20260105);
       std::string bytes(5000, '\0');
       for (char& b : bytes)
         b = static_cast<char>(random());
       return bytes;
     },
     true, kFresh, 4824, 0},
    {"FieldOfMinusOne",
     [] {
       return std::string(1000, 'x') + TrailerOf(MakeTable({{0, 500, -1, 0}}));
     },
     true, kFresh, 1000, 0},
    {"UnstartedSplitIsPlannedAgain",
     [] {
       // The second range is unstarted (position equals its start, 2000), so it is dropped on
       // load; range 0 keeps its end of 4000 and 300 bytes downloaded.
       return std::string(1000, 'x') +
              TrailerOf(MakeTable({{0, 300, 4000, 0}, {2000, 2000, 4000, 0}}));
     },
     true, MakeTable({{0, 300, 4000, 0}}), 1000, 300},
    {"ResumeAfterACrash",
     [] {
       // The second range carries the proxy mark 1, which must survive loading.
       return std::string(1000, 'x') +
              TrailerOf(MakeTable({{0, 300, 600, 0}, {600, 800, 1000, 1}}));
     },
     true, MakeTable({{0, 300, 600, 0}, {600, 800, 1000, 1}}), 1000, 500},
};

INSTANTIATE_TEST_SUITE_P(Table, LoadRangesTest, ::testing::ValuesIn(kLoadCases),
                         [](const auto& test) { return std::string(test.param.Name); });

// The free-space check asks for the rest of the file, the trailer and a tenth as margin; a
// query that fails never blocks.
struct TSpaceCase {
  // FreeSpace −1 means the space query failed; FileSize 0 means the size is unknown.
  std::int64_t FreeSpace;
  std::int64_t FileSize;
  bool Writes;
};

class DiskSpaceTest : public PartFileJobTest, public ::testing::WithParamInterface<TSpaceCase> {};

TEST_P(DiskSpaceTest, StopsOnlyWhenTheVolumeIsKnownToBeTooSmall) {
  const TSpaceCase& c = GetParam();
  // The rig's fake volume reports this much free space.
  rig.Fake.FreeSpace = c.FreeSpace;
  ASSERT_NO_FATAL_FAILURE(Begin(c.FileSize));
  job.Section(0)->Receive(std::string(100, 'a'));

  // Position reaches 100 only if the bytes were written; a job stopped by the check writes nothing
  // and leaves no partial file.
  EXPECT_EQ(job.Ranges[0].Position == 100, c.Writes);
  EXPECT_EQ(std::filesystem::exists(part), c.Writes);
  rig.Fake.ProcessEvents();  // a box comes once the handler has returned
  if (c.Writes) {
    EXPECT_TRUE(rig.Fake.Window.Messages.empty());
    EXPECT_EQ(job.State, dsDownloading);
  } else {
    ASSERT_EQ(rig.Fake.Window.Messages.size(), 1u);
    EXPECT_EQ(rig.Fake.Window.Messages[0].Caption, Text(lsDownloadMessages, 20012));
    EXPECT_EQ(rig.Fake.Window.Messages[0].Text, rig.MessageText(20013, part));
    EXPECT_NE(job.State, dsDownloading);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DiskSpaceTest,
                         ::testing::Values(TSpaceCase{-1, 10000, true},      // unknown
                                           TSpaceCase{0, 0, true},           // size unknown
                                           TSpaceCase{11176, 10000, true},   // just enough
                                           TSpaceCase{11175, 10000, false},  // one byte short
                                           TSpaceCase{1000, 10000, false}),
                         [](const auto& test) {
                           // Test names allow only letters, digits and underscores, so −1 is
                           // spelled Unknown, giving e.g. FreeUnknownForSize10000.
                           const std::int64_t free = test.param.FreeSpace;
                           return "Free" +
                                  (free < 0 ? std::string("Unknown") : std::to_string(free)) +
                                  "ForSize" + std::to_string(test.param.FileSize);
                         });

// Limits the size of the files this process writes, as a full disk would: a write across
// the limit comes back short and the next one fails. The signal that would end the process
// is ignored for the while.
class TFileSizeLimit {
 public:
  // SIGXFSZ is ignored before the limit drops, so no write can end the process; only the soft
  // limit changes, leaving the hard one so the destructor can raise it back.
  explicit TFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit is restored before the handler, so the old handler returns only once writes no
  // longer cross a limit.
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  // A copy would restore the saved limit and handler a second time in its own destructor.
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

struct TFullDiskCase {
  const char* Name;
  // Limit caps the file size in bytes; Chunk is the size of the second Receive.
  rlim_t Limit;
  std::size_t Chunk;
  bool KeepsData;  // the old trailer could be put back; else the file starts afresh
};

class FullDiskTest : public PartFileJobTest, public ::testing::WithParamInterface<TFullDiskCase> {};

TEST_P(FullDiskTest, StopsAndLeavesATrailerThatClaimsOnlyWrittenBytes) {
  const TFullDiskCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Begin());
  const std::string first(1000, 'a');
  // 1000 bytes plus the trailer make a 1176-byte file before the limit is set.
  job.Section(0)->Receive(first);
  bool finished = true;
  {
    TFileSizeLimit limit(c.Limit);
    finished = job.Section(0)->Receive(std::string(c.Chunk, 'b'));
  }
  EXPECT_FALSE(finished);
  rig.Fake.ProcessEvents();  // the box comes once the handler has returned
  ASSERT_EQ(rig.Fake.Window.Messages.size(), 1u);
  EXPECT_EQ(rig.Fake.Window.Messages[0].Caption, Text(lsDownloadMessages, 20012));
  EXPECT_EQ(rig.Fake.Window.Messages[0].Text, rig.MessageText(20013, part));
  // Only once time moves on does the job reach its error state.
  rig.Fake.Advance(500);
  EXPECT_EQ(job.State, dsError);

  // The file is as it was after the last good write, or empty when even that could not be
  // put back; either way the job agrees with it.
  const std::string contents = FileContents(part);
  const TTrailerReading reading = ReadFileTrailer(contents);
  if (c.KeepsData) {
    ASSERT_EQ(reading.Status, TTrailerStatus::Valid);
    EXPECT_EQ(reading.Ranges, MakeTable({{0, 1000, O, 0}}));
    EXPECT_EQ(contents.substr(0, 1000), first);
    EXPECT_EQ(job.Ranges, reading.Ranges);
    EXPECT_EQ(job.DataEnd, reading.DataEnd);
  } else {
    EXPECT_EQ(contents.size(), 0u);
    EXPECT_EQ(job.Ranges, MakeTable({{0, 0, O, 0}}));
  }
  EXPECT_EQ(rig.Entry.Progress.back().Downloaded, c.KeepsData ? 1000 : 0);
}

// Traced from the 1176-byte file: 5000 bytes at 1000 stop at 3000; 500 bytes end at 1500 and the
// new trailer is cut at 1600; 10 bytes at 1000 overwrite the old trailer and the new one would end
// at 1186; at 1100 the write stops short and the old trailer, ending at 1176, no longer fits, so
// the file is emptied.
INSTANTIATE_TEST_SUITE_P(
    Table, FullDiskTest,
    ::testing::Values(TFullDiskCase{"DataCutShort", 3000, 5000, true},
                      TFullDiskCase{"TrailerCutShort", 1600, 500, true},
                      TFullDiskCase{"DataOverwritesTheOldTrailer", 1176, 10, true},
                      TFullDiskCase{"OldTrailerCannotBePutBack", 1100, 500, false}),
    [](const auto& test) { return std::string(test.param.Name); });

// The message box runs its own event loop, in which sockets and the job's timers go on; the
// section whose write failed waits below it and must still exist when the box returns.
TEST_F(PartFileJobTest, SectionOutlivesTheMessageOfItsFailedWrite) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  // Resume support and an open end at 10000 let the job start a second section on range 1 once the
  // clock moves 500 ms.
  job.ResumeSupported = true;
  job.SetOpenEnds(10000);
  job.AwaitedRange = 0;
  TTestSection* writer = job.Section(0);
  writer->Receive(std::string(1000, 'a'));
  rig.Fake.Advance(500);
  TTestSection* other = job.SectionOfRange(1);
  ASSERT_NE(other, nullptr);
  other->DeferClose = true;
  // This handler runs inside the box's own loop, while the failed writer is still on the stack
  // below it.
  rig.Fake.Window.OnMessage = [&](const THeadlessMainWindow::TMessage&) {
    rig.Fake.Advance(1000);  // the writer's deletion
    other->Close();          // the other connection ends meanwhile
    rig.Fake.Advance(1000);  // its deletion, on a later tick
  };
  {
    // The file is 1176 bytes, so 500 bytes written at 1000 cross the 1300-byte limit.
    TFileSizeLimit limit(1300);
    writer->Receive(std::string(500, 'b'));
  }
  // The writer went on with itself after the failed write; the box comes only now.
  EXPECT_EQ(writer->Reads, 2);
  EXPECT_TRUE(rig.Fake.Window.Messages.empty());
  rig.Fake.ProcessEvents();
  EXPECT_EQ(rig.Fake.Window.Messages.size(), 1u);
  EXPECT_EQ(job.State, dsError);
  // After the box, every section is gone, the writer included.
  EXPECT_EQ(job.SectionCount(), 0);
}

TEST(PartFileLockTest, OneWriterAtATimeAndReadersAlways) {
  const struct {
    const char* Name;
    std::function<bool(TPartFile&, const std::string&)> Second;
    bool Opens;
  } cases[] = {
      {"open to write", [](TPartFile& f, const std::string& p) { return f.OpenExisting(p, true); },
       false},
      {"create anew", [](TPartFile& f, const std::string& p) { return f.Create(p); }, false},
      {"open to read", [](TPartFile& f, const std::string& p) { return f.OpenExisting(p, false); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempFolder folder;
    const std::string path = folder / "f.bin.TVXf";
    TPartFile first;
    ASSERT_TRUE(first.Create(path));
    ASSERT_TRUE(first.WriteAt(0, "first writer's bytes"));
    TPartFile second;
    // Creating anew must not cut the held file, as the contents check shows.
    EXPECT_EQ(c.Second(second, path), c.Opens);
    EXPECT_EQ(second.Busy(), !c.Opens);
    EXPECT_EQ(FileContents(path), "first writer's bytes");
    second.Close();
    // Once the first lets go, the file is free for the next writer.
    first.Close();
    // With the first writer closed, the lock is gone and the second opens to write.
    EXPECT_TRUE(second.OpenExisting(path, true));
    EXPECT_FALSE(second.Busy());
  }
}

TEST(PartFileLockTest, ALockDiesWithAKilledProcess) {
  TTempFolder folder;
  const std::string path = folder / "f.bin.TVXf";
  {
    // Created and closed at once, so the file exists and no lock is held.
    TPartFile file;
    ASSERT_TRUE(file.Create(path));
  }
  // The child reports through the pipe only after trying the lock, so the parent never checks too
  // early.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child never returns into the test: _exit skips exit handlers and pause holds the lock
  // until the kill.
  if (child == 0) {
    TPartFile held;
    const char locked = held.OpenExisting(path, true) ? '1' : '0';
    if (::write(ready[1], &locked, 1) != 1) ::_exit(1);
    for (;;)
      ::pause();
  }
  ::close(ready[1]);
  // The write end is closed first, so read returns 0 instead of blocking if the child dies before
  // writing.
  char locked = 0;
  ASSERT_EQ(::read(ready[0], &locked, 1), 1);  // the child holds the file now
  ::close(ready[0]);
  ASSERT_EQ(locked, '1');
  TPartFile mine;
  EXPECT_FALSE(mine.OpenExisting(path, true));
  EXPECT_TRUE(mine.Busy());
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  // Reaping the child ensures its descriptors, and with them the lock, are gone before the retry.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(mine.OpenExisting(path, true));
}

// A link planted under the partial file's name in a shared folder is never followed: the
// file it points at stays as it was, the link stays, and the download stops saying why.
TEST_F(PartFileJobTest, APartialFileThatIsALinkIsNotFollowed) {
  // Both a link to an existing file and a dangling link must be refused.
  for (const bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
    // A fresh rig per pass, though files live in the fixture's folder.
    TTestJobRig local;
    namespace fs = std::filesystem;
    const fs::path victim = folder.Path() / (dangling ? "gone" : "victim");
    if (!dangling) std::ofstream(victim, std::ios::binary) << "precious";
    fs::create_directories(fs::path(target).parent_path());
    // Removes the previous pass's link, which would make create_symlink fail.
    fs::remove(part);
    fs::create_symlink(victim, part);
    local.Job->SetParams(TURL("http://example.com/file.bin"), nullptr, 0, target);
    local.Job->Start();
    local.Fake.Advance(500);
    // The job may stop before any section exists, so Receive is called only when there is one.
    if (TTestSection* section = local.Job->Section(0)) section->Receive(std::string(500, 'x'));
    local.Fake.Advance(500);
    EXPECT_EQ(local.Job->State, dsError);
    EXPECT_TRUE(fs::is_symlink(part));
    // Following a dangling link would have created "gone".
    EXPECT_EQ(fs::exists(victim), !dangling);
    if (!dangling) {
      EXPECT_EQ(FileContents(victim.string()), "precious");
    }
    ASSERT_EQ(local.Fake.Window.Messages.size(), 1u);
    EXPECT_EQ(local.Fake.Window.Messages[0].Text, local.MessageText(20015, part));
  }
}

TEST_F(PartFileJobTest, ASecondJobForTheSameFileStopsWithoutWriting) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  ASSERT_FALSE(job.Section(0)->Receive(std::string(1000, 'a')));

  // A separate entry and job aimed at the same target file.
  TRecordingEntry otherEntry(&rig.Options);
  TTestDownloadJob other(&otherEntry);
  other.SetParams(TURL("http://mirror.example/file.bin"), nullptr, 0, target);
  other.Start();
  rig.Fake.Advance(500);
  ASSERT_NE(other.Section(0), nullptr);
  // The second job writes nothing, as the unchanged first 1000 bytes show.
  EXPECT_FALSE(other.Section(0)->Receive(std::string(500, 'b')));
  rig.Fake.Advance(500);
  EXPECT_EQ(other.State, dsError);
  ASSERT_EQ(rig.Fake.Window.Messages.size(), 1u);
  EXPECT_EQ(rig.Fake.Window.Messages[0].Caption, Text(lsDownloadMessages, 20010));
  EXPECT_EQ(rig.Fake.Window.Messages[0].Text, rig.MessageText(20014, part));
  EXPECT_EQ(FileContents(part).substr(0, 1000), std::string(1000, 'a'));

  // The first goes on undisturbed; once it pauses, the file is free for the other.
  EXPECT_FALSE(job.Section(0)->Receive(std::string(1000, 'c')));
  // The first job continues: 1000 bytes of 'a' then 1000 of 'c' put it at 2000.
  EXPECT_EQ(job.Ranges[0].Position, 2000);
  job.Pause();
  rig.Fake.Advance(500);
  ASSERT_EQ(job.State, dsPause);
  TTestDownloadJob again(&otherEntry);  // an entry starts a new job with the file's table
  again.SetParams(TURL("http://mirror.example/file.bin"), nullptr, 0, target);
  again.Start();
  rig.Fake.Advance(500);
  ASSERT_NE(again.Section(0), nullptr);
  again.Section(0)->Receive(std::string(500, 'b'));
  EXPECT_EQ(again.State, dsDownloading);
  // The new job resumes at 2000 from the file's table, so its 500 bytes follow the first job's.
  EXPECT_EQ(FileContents(part).substr(0, 2500),
            std::string(1000, 'a') + std::string(1000, 'c') + std::string(500, 'b'));
}

TEST_F(PartFileJobTest, CompletedFileWhoseFlushFailsIsNotReportedComplete) {
  struct TFailingFlush {
    TFailingFlush() {
      // The descriptor is closed before EIO is reported, so no descriptor is left open behind the
      // failure.
      TPartFile::SetFlushAndClose([](int fd) {
        ::close(fd);
        errno = EIO;
        return -1;
      });
    }
    ~TFailingFlush() { TPartFile::SetFlushAndClose(nullptr); }
  };
  // A known size of 1000 means these 1000 bytes finish the download.
  ASSERT_NO_FATAL_FAILURE(Begin(1000));
  const std::string data(1000, 'f');
  {
    TFailingFlush failing;
    job.Section(0)->Receive(data);
    // With every byte in, the server closing starts completion and with it the final flush.
    job.Section(0)->ServerClose();
    rig.Fake.Advance(500);
  }
  EXPECT_EQ(rig.Entry.CompleteCalls, 0);
  EXPECT_EQ(job.State, dsError);
  ASSERT_EQ(rig.Fake.Window.Messages.size(), 1u);
  EXPECT_EQ(rig.Fake.Window.Messages[0].Caption, Text(lsDownloadMessages, 20012));
  EXPECT_EQ(rig.Fake.Window.Messages[0].Text, rig.MessageText(20013, part));
  // The file keeps its table, so that the next start finds it whole.
  const std::string contents = FileContents(part);
  ASSERT_EQ(contents.size(), data.size() + kTrailerSize);
  const TTrailerReading reading = ReadFileTrailer(contents);
  ASSERT_EQ(reading.Status, TTrailerStatus::Valid);
  EXPECT_EQ(reading.Ranges[0], (TSectionRange{0, 1000, 1000, 0}));

  // The default flush is back, so a restart completes the file and strips the trailer, leaving
  // exactly the data.
  job.Start();
  rig.Fake.Advance(1000);
  EXPECT_EQ(rig.Entry.CompleteCalls, 1);
  EXPECT_EQ(FileContents(part), data);
}

TEST_F(PartFileJobTest, AJobCarriesOnAfterTheDiskHadRoomAgain) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  job.Section(0)->Receive(std::string(1000, 'a'));
  {
    // The 500-byte write from 1000 crosses 1300 and fails; the old trailer is put back.
    TFileSizeLimit limit(1300);
    job.Section(0)->Receive(std::string(500, 'b'));
  }
  rig.Fake.Advance(500);
  ASSERT_EQ(job.State, dsError);

  job.Start();
  rig.Fake.Advance(500);
  ASSERT_NE(job.Section(0), nullptr);
  // The table still says 1000, so the 'c' bytes overwrite the cut 'b' bytes from there.
  job.Section(0)->Receive(std::string(500, 'c'));
  const std::string contents = FileContents(part);
  EXPECT_EQ(contents.substr(0, 1500), std::string(1000, 'a') + std::string(500, 'c'));
  EXPECT_EQ(ReadFileTrailer(contents).Ranges, MakeTable({{0, 1500, O, 0}}));
}

TEST_F(PartFileJobTest, PartialFileThatCannotBeCreatedStopsTheJob) {
  // A plain file stands where the folder of the partial file should be.
  std::ofstream(folder / "blocker") << "x";
  const std::string blocked = (folder.Path() / "blocker" / "file.bin").string();
  job.SetParams(TURL("http://example.com/file.bin"), nullptr, 0, blocked);
  job.Start();
  rig.Fake.Advance(500);
  // The section exists even though the file cannot be made; the failure shows at its first
  // Receive.
  ASSERT_NE(job.Section(0), nullptr);

  EXPECT_FALSE(job.Section(0)->Receive(std::string(10, 'a')));
  rig.Fake.ProcessEvents();  // the box comes once the handler has returned
  ASSERT_EQ(rig.Fake.Window.Messages.size(), 1u);
  EXPECT_EQ(rig.Fake.Window.Messages[0].Caption, Text(lsDownloadMessages, 20010));
  // The message names the partial file's path, suffix included.
  EXPECT_EQ(rig.Fake.Window.Messages[0].Text, rig.MessageText(20011, blocked + ".TVXf"));
  EXPECT_NE(job.State, dsDownloading);
}

}  // namespace
