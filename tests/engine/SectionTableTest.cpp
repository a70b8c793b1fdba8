// The section table under random play on the virtual clock: tables a kill can leave, then
// sections that receive, break off, retry, split and merge in any order. After every step no
// two records overlap, the downloaded count is what the table holds, no two sections fill one
// range, and in the end the file is whole and byte-identical.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/DownloadJob.h"
#include "engine/URL.h"
#include "fakes/JobRig.h"
#include "fakes/TestDownloadJob.h"
#include "fakes/TestPaths.h"

namespace {

std::string FileContents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

char ByteAt(std::int64_t offset) {
  return static_cast<char>((offset * 131 + offset / 251) & 0xFF);
}

std::string Bytes(std::int64_t from, std::int64_t count) {
  std::string bytes(static_cast<std::size_t>(count), '\0');
  for (std::int64_t i = 0; i < count; ++i)
    bytes[static_cast<std::size_t>(i)] = ByteAt(from + i);
  return bytes;
}

// A partial file as a killed job leaves it: the bytes each record claims (and, in the gaps,
// bytes of no use), then the table.
void WriteKilledFile(const std::string& path, const TSectionTable& table, std::int64_t dataEnd) {
  std::string data(static_cast<std::size_t>(dataEnd), 'x');
  for (const TSectionRange& r : table)
    for (std::int64_t i = r.StartPos; i < r.Position; ++i)
      data[static_cast<std::size_t>(i)] = ByteAt(i);
  WritePartFile(path, data, table);
}

// A table a kill can leave: the file cut into ranges at random points, each range filled from
// its start for a while, the records in random order.
TSectionTable RandomKilledTable(std::mt19937& random, std::int64_t size, std::int64_t& dataEnd) {
  const int ranges = std::uniform_int_distribution<int>(1, kSectionRecords)(random);
  std::vector<std::int64_t> cuts{0, size};
  while (static_cast<int>(cuts.size()) < ranges + 1) {
    const std::int64_t cut = std::uniform_int_distribution<std::int64_t>(1, size - 1)(random);
    if (std::find(cuts.begin(), cuts.end(), cut) == cuts.end()) cuts.push_back(cut);
  }
  std::sort(cuts.begin(), cuts.end());
  std::vector<TSectionRange> records;
  dataEnd = 0;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const std::int64_t length = cuts[i + 1] - cuts[i];
    // A range without a byte is what a kill leaves of a split cut off its parent.
    const std::int64_t filled = std::uniform_int_distribution<std::int64_t>(0, length)(random);
    records.push_back({cuts[i], cuts[i] + filled, cuts[i + 1],
                       std::uniform_int_distribution<int>(0, 4)(random) == 0 ? 1 : 0});
    dataEnd = std::max(dataEnd, cuts[i] + filled);
  }
  std::shuffle(records.begin(), records.end(), random);
  TSectionTable table{};
  std::vector<int> slots(kSectionRecords);
  for (int i = 0; i < kSectionRecords; ++i)
    slots[i] = i;
  std::shuffle(slots.begin(), slots.end(), random);
  for (std::size_t i = 0; i < records.size(); ++i)
    table[slots[i]] = records[i];
  return table;
}

class SectionTablePropertyTest : public ::testing::Test {
 protected:
  // The invariants that must hold after every step.
  void CheckInvariants(const TTestDownloadJob& job, const std::string& when) {
    std::int64_t present = 0;
    for (int i = 0; i < kSectionRecords; ++i) {
      const TSectionRange& a = job.Ranges[i];
      ASSERT_TRUE(a.StartPos <= a.Position && a.Position <= a.EndPos)
          << when << ": record " << i << " out of order";
      present += a.Position - a.StartPos;
      if (a.EndPos == 0) continue;
      for (int j = i + 1; j < kSectionRecords; ++j) {
        const TSectionRange& b = job.Ranges[j];
        if (b.EndPos == 0 || a.EndPos <= b.StartPos || b.EndPos <= a.StartPos) continue;
        // The one overlap the plan allows: a range split off a running one that has no byte
        // yet; the running one is cut when it gets its first.
        const auto pendingSplit = [](const TSectionRange& split, const TSectionRange& from) {
          return split.StartPos == split.Position && split.EndPos == from.EndPos &&
                 from.Position <= split.StartPos;
        };
        ASSERT_TRUE(pendingSplit(a, b) || pendingSplit(b, a))
            << when << ": records " << i << " and " << j << " overlap: " << a.StartPos << ","
            << a.Position << "," << a.EndPos << " / " << b.StartPos << "," << b.Position << ","
            << b.EndPos;
      }
    }
    if (job.State == dsDownloading) {
      ASSERT_EQ(job.Downloaded, present) << when << ": downloaded count";
    }
    std::vector<int> filled;
    for (int sid = 0; sid < kMaxSections; ++sid) {
      const TTestSection* s = job.Section(sid);
      if (s == nullptr || job.Ranges[s->FTAIndex].EndPos == 0) continue;
      ASSERT_EQ(std::count(filled.begin(), filled.end(), s->FTAIndex), 0)
          << when << ": two sections fill record " << s->FTAIndex;
      filled.push_back(s->FTAIndex);
    }
  }

  // Random play until the job completes; false when it never does.
  void PlayToTheEnd(std::mt19937& random, std::int64_t size) {
    TTestDownloadJob& job = *rig.Job;
    replied_.fill(-1);
    const std::int64_t chunkMax = std::max<std::int64_t>(size / 40, 16);
    for (int step = 0; step < 30000 && job.State == dsDownloading; ++step) {
      const int what = std::uniform_int_distribution<int>(0, 9)(random);
      std::vector<TTestSection*> active;
      for (int sid = 0; sid < kMaxSections; ++sid)
        if (TTestSection* s = job.Section(sid); s != nullptr && s->Active) active.push_back(s);
      if (what < 6 && !active.empty()) {
        TTestSection& s =
            *active[std::uniform_int_distribution<std::size_t>(0, active.size() - 1)(random)];
        // A new connection's reply says ranges are served; its first data asks for the next
        // section, as a 206 does.
        if (replied_[s.SID] != s.Connects) {
          replied_[s.SID] = s.Connects;
          job.AwaitedRange = s.FTAIndex;
        }
        const TSectionRange& r = job.Ranges[s.FTAIndex];
        // A server sends from the requested position; the section keeps only its range.
        const std::int64_t end = r.EndPos == kOpenEnd ? size : r.EndPos;
        const std::int64_t count = std::min(
            std::uniform_int_distribution<std::int64_t>(1, chunkMax)(random), end - r.Position);
        if (count <= 0 || r.EndPos == 0) {
          s.ServerClose();
        } else if (s.Receive(Bytes(r.Position, count))) {
          s.ServerClose();
        } else if (r.EndPos == kOpenEnd && r.Position == size) {
          s.ServerClose();  // the end of an open range is the end of the file
        }
      } else if (what == 6 && !active.empty()) {
        active[std::uniform_int_distribution<std::size_t>(0, active.size() - 1)(random)]
            ->ServerClose();
      } else {
        rig.Fake.Advance(std::uniform_int_distribution<int>(50, 1200)(random));
      }
      ASSERT_NO_FATAL_FAILURE(CheckInvariants(job, "step " + std::to_string(step)));
    }
    rig.Fake.Advance(1000);
    ASSERT_EQ(job.State, dsDownloaded) << "the download never completed";
    EXPECT_EQ(rig.Entry.CompleteCalls, 1);
    const std::string contents = FileContents(job.PartFileName);
    ASSERT_EQ(contents.size(), static_cast<std::size_t>(size));
    EXPECT_TRUE(contents == Bytes(0, size)) << "the file differs from the server's";
  }

  TTestJobRig rig;
  TTempFolder& folder = rig.Folder;
  std::array<int, kMaxSections> replied_{};  // per SID: the connection whose reply was seen
};

TEST_F(SectionTablePropertyTest, ResumesFromAnyKilledTableToAByteIdenticalFile) {
  std::mt19937 random(20261215);
  for (int run = 0; run < 150; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::int64_t size = std::uniform_int_distribution<std::int64_t>(2000, 120000)(random);
    rig.Options.MaxNumberSections = std::uniform_int_distribution<int>(1, 10)(random);
    rig.Options.MinSectionSize = std::uniform_int_distribution<int>(1, 2000)(random);
    rig.Options.AttemptPause = 1;
    rig.Options.MaxNumberRestartAttempt = 1000000;
    std::int64_t dataEnd = 0;
    const TSectionTable killed = RandomKilledTable(random, size, dataEnd);
    const std::string target = folder / ("file" + std::to_string(run) + ".bin");
    WriteKilledFile(target + ".TVXf", killed, dataEnd);

    TTestDownloadJob& job = rig.MakeJob();
    rig.Entry.CompleteCalls = 0;
    job.SetParams(TURL("http://example.com/file.bin"), nullptr, size, target);
    job.ResumeSupported = true;
    job.Start();
    ASSERT_NO_FATAL_FAILURE(CheckInvariants(job, "loaded"));
    ASSERT_NO_FATAL_FAILURE(PlayToTheEnd(random, size));
  }
}

TEST_F(SectionTablePropertyTest, FreshDownloadsSplitAndMergeToAByteIdenticalFile) {
  std::mt19937 random(4711);
  for (int run = 0; run < 100; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::int64_t size = std::uniform_int_distribution<std::int64_t>(1000, 120000)(random);
    rig.Options.MaxNumberSections = std::uniform_int_distribution<int>(1, 10)(random);
    rig.Options.MinSectionSize = std::uniform_int_distribution<int>(1, 2000)(random);
    rig.Options.AttemptPause = 1;
    rig.Options.MaxNumberRestartAttempt = 1000000;
    const std::string target = folder / ("fresh" + std::to_string(run) + ".bin");

    TTestDownloadJob& job = rig.MakeJob();
    rig.Entry.CompleteCalls = 0;
    job.SetParams(TURL("http://example.com/file.bin"), nullptr, 0, target);
    job.ResumeSupported = true;
    job.Start();
    // The size becomes known with the first reply, as a 206 tells it.
    rig.Fake.Advance(500);
    job.SetOpenEnds(size);
    job.FileSize = size;
    ASSERT_NO_FATAL_FAILURE(PlayToTheEnd(random, size));
  }
}

}  // namespace
