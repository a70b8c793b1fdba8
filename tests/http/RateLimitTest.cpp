// Speed limits on the virtual clock: HTTP jobs fetch from scripted servers that send as fast as
// they are read, so the rate the jobs receive is the limiter's alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/HTTPSection.h"
#include "engine/RateLimiter.h"
#include "fakes/JobRig.h"
#include "fakes/RealServers.h"

namespace {

constexpr std::int64_t kStepMs = 100;

std::string FileOf(std::int64_t size) {
  std::string body(static_cast<std::size_t>(size), '\0');
  for (std::size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return body;
}

// An entry with a speed limit of its own, which it puts into the job's settings as the list's
// entries do.
class TLimitedEntry : public TJobTestEntry {
 public:
  using TJobTestEntry::TJobTestEntry;
  TJobSettings JobSettings() override {
    TJobSettings settings = TJobTestEntry::JobSettings();
    if (RateLimit > 0) settings.JobRateLimit = RateLimit;
    return settings;
  }
  std::int32_t RateLimit = 0;
};

// Several downloads of one file from one scripted server, sharing the rig's settings (and so
// its shared bucket); each has its own entry, and the first is the rig's own.
class TLimitedDownloads {
 public:
  TLimitedDownloads(int sections, int downloads, std::int64_t fileSize)
      : server_(rig_.Fake, "files.example", 80) {
    server_.Body = FileOf(fileSize);
    rig_.Options.MaxNumberSections = sections;
    rig_.Options.MinSectionSize = 1000;
    for (int i = 0; i < downloads; ++i) {
      auto entry = std::make_unique<TLimitedEntry>(&rig_.Options);
      entry->FileName = rig_.Folder / ("file" + std::to_string(i) + ".bin");
      entries_.push_back(std::move(entry));
    }
  }
  ~TLimitedDownloads() { jobs_.clear(); }

  void Start() {
    for (const auto& entry : entries_) {
      auto job = std::make_unique<THTTPDownloadJob>(entry.get());
      job->SetParams(TURL("http://files.example/f.bin"), nullptr, 0, entry->FileName);
      job->Start();
      jobs_.push_back(std::move(job));
    }
  }

  // Runs `milliseconds` of virtual time and records the bytes each job holds after every step.
  void Run(std::int64_t milliseconds) {
    for (std::int64_t spent = 0; spent < milliseconds; spent += kStepMs) {
      rig_.Fake.Advance(kStepMs);
      std::vector<std::int64_t> held;
      for (const auto& job : jobs_)
        held.push_back(job->Downloaded);
      samples_.push_back(held);
    }
  }

  // Bytes job `index` (-1: all together) received between two moments, in steps from the start.
  std::int64_t Received(int index, std::size_t fromStep, std::size_t toStep) const {
    const auto at = [&](std::size_t step) -> std::int64_t {
      if (step == 0) return 0;
      const std::vector<std::int64_t>& held = samples_[step - 1];
      if (index >= 0) return held[static_cast<std::size_t>(index)];
      std::int64_t sum = 0;
      for (const std::int64_t bytes : held)
        sum += bytes;
      return sum;
    };
    return at(toStep) - at(fromStep);
  }
  std::size_t Steps() const { return samples_.size(); }

  // What each section's range advanced by over `run`, for the sections that filled the same
  // range all along.
  std::vector<std::int64_t> SectionAdvances(std::int64_t run) {
    std::vector<std::vector<std::int64_t>> before;
    for (const auto& job : jobs_) {
      std::vector<std::int64_t> positions;
      for (const auto& section : job->Sections)
        positions.push_back(section ? job->Ranges[section->FTAIndex].Position : -1);
      before.push_back(positions);
    }
    std::vector<int> records;
    for (const auto& job : jobs_) {
      for (const auto& section : job->Sections)
        records.push_back(section ? section->FTAIndex : -1);
    }
    Run(run);
    std::vector<std::int64_t> advances;
    std::size_t slot = 0;
    for (std::size_t j = 0; j < jobs_.size(); ++j) {
      for (std::size_t s = 0; s < jobs_[j]->Sections.size(); ++s, ++slot) {
        const auto& section = jobs_[j]->Sections[s];
        if (!section || before[j][s] < 0 || section->FTAIndex != records[slot]) continue;
        advances.push_back(jobs_[j]->Ranges[section->FTAIndex].Position - before[j][s]);
      }
    }
    return advances;
  }

  int WorkingSections(int index) const {
    const auto& job = *jobs_[static_cast<std::size_t>(index)];
    return static_cast<int>(std::count_if(job.Sections.begin(), job.Sections.end(),
                                          [](const auto& section) { return section != nullptr; }));
  }

  THttpRig& Rig() { return rig_; }
  TLimitedEntry& Entry(int index) { return *entries_[static_cast<std::size_t>(index)]; }
  THTTPDownloadJob& Job(int index) { return *jobs_[static_cast<std::size_t>(index)]; }
  const std::string& Body() const { return server_.Body; }

 private:
  THttpRig rig_;
  TScriptedHttpServer server_;
  std::vector<std::unique_ptr<TLimitedEntry>> entries_;
  std::vector<std::unique_ptr<THTTPDownloadJob>> jobs_;
  std::vector<std::vector<std::int64_t>> samples_;
};

struct TShareCase {
  int Sections;
  int Downloads;
  std::int32_t Shared;  // bytes per second, 0 = none
  std::int32_t Own;     // each download's, 0 = none

  // What each download gets: its own limit, or its part of the shared one when that is less.
  double PerDownload() const {
    const double part = Shared > 0 ? static_cast<double>(Shared) / Downloads : 1e18;
    return Own > 0 ? std::min<double>(Own, part) : part;
  }
};

void PrintTo(const TShareCase& c, std::ostream* out) {
  *out << c.Sections << " sections, " << c.Downloads << " downloads, shared " << c.Shared
       << ", own " << c.Own;
}

class RateLimitShareTest : public ::testing::TestWithParam<TShareCase> {};

TEST_P(RateLimitShareTest, EveryDownloadGetsItsShareWithin5PercentAndNoBurst) {
  const TShareCase c = GetParam();
  TLimitedDownloads downloads(c.Sections, c.Downloads, 6'000'000);
  downloads.Rig().Options.MaxDownloadRate = c.Shared;
  downloads.Rig().Options.MaxRatePerDownload = c.Own;
  downloads.Start();

  // The sections start one after another; the measurement starts when all are at work.
  const auto allAtWork = [&] {
    for (int i = 0; i < c.Downloads; ++i) {
      if (downloads.WorkingSections(i) != c.Sections) return false;
    }
    return true;
  };
  for (int second = 0; second < 10 && !allAtWork(); ++second)
    downloads.Run(1000);
  ASSERT_TRUE(allAtWork());
  const std::size_t from = downloads.Steps();
  const std::vector<std::int64_t> advances = downloads.SectionAdvances(10000);
  const std::size_t to = downloads.Steps();

  for (int i = 0; i < c.Downloads; ++i) {
    const double rate = static_cast<double>(downloads.Received(i, from, to)) / 10.0;
    EXPECT_NEAR(rate, c.PerDownload(), c.PerDownload() * 0.05) << "download " << i;
  }
  // No section starves: each got at least half of what an equal part would be.
  ASSERT_EQ(advances.size(), static_cast<std::size_t>(c.Sections * c.Downloads));
  const double equalPart = c.PerDownload() * 10.0 / c.Sections;
  for (const std::int64_t advance : advances) {
    EXPECT_GT(static_cast<double>(advance), equalPart * 0.5);
  }
  // Over any second, from the very start, at most twice the limit of all together.
  const double total = c.PerDownload() * c.Downloads;
  const std::size_t second = 1000 / kStepMs;
  for (std::size_t step = 0; step + second <= downloads.Steps(); ++step) {
    EXPECT_LE(static_cast<double>(downloads.Received(-1, step, step + second)), 2 * total)
        << "second starting at step " << step;
  }
}

const TShareCase kShareCases[] = {
    {1, 1, 100'000, 0},
    {5, 1, 100'000, 0},
    {10, 1, 100'000, 0},
    {3, 2, 120'000, 0},
    {10, 3, 150'000, 0},
    {1, 3, 90'000, 0},
    {5, 2, 0, 40'000},
    {4, 3, 200'000, 30'000},
    // The shared limit binds one download, its own limit the others' sum would exceed.
    {2, 2, 50'000, 40'000},
};

INSTANTIATE_TEST_SUITE_P(Table, RateLimitShareTest, ::testing::ValuesIn(kShareCases));

struct TChangeCase {
  const char* Name;
  bool Shared;  // change the shared limit, else the download's own (its entry's)
};

class RateLimitChangeTest : public ::testing::TestWithParam<TChangeCase> {};

TEST_P(RateLimitChangeTest, ANewLimitHoldsWithinASecondAndNoLimitFinishesTheFileWhole) {
  const TChangeCase c = GetParam();
  TLimitedDownloads downloads(3, 1, 2'000'000);
  const auto setLimit = [&](std::int32_t rate) {
    if (c.Shared)
      downloads.Rig().Options.MaxDownloadRate = rate;
    else
      downloads.Entry(0).RateLimit = rate;
  };
  setLimit(50'000);
  downloads.Start();
  downloads.Run(4000);
  const std::size_t slowFrom = downloads.Steps() - 20;
  EXPECT_NEAR(downloads.Received(0, slowFrom, downloads.Steps()) / 2.0, 50'000, 2'500);

  setLimit(150'000);
  downloads.Run(1000);  // within a second the new limit holds ...
  const std::size_t fastFrom = downloads.Steps();
  downloads.Run(3000);  // ... and over the seconds after it
  EXPECT_NEAR(downloads.Received(0, fastFrom, downloads.Steps()) / 3.0, 150'000, 7'500);

  setLimit(0);
  downloads.Run(1000);
  EXPECT_EQ(downloads.Job(0).State, dsDownloaded);
  EXPECT_EQ(ReadWholeFile(downloads.Job(0).PartFileName), downloads.Body());
}

const TChangeCase kChangeCases[] = {{"Shared", true}, {"OwnOfTheDownload", false}};

INSTANTIATE_TEST_SUITE_P(Table, RateLimitChangeTest, ::testing::ValuesIn(kChangeCases),
                         [](const ::testing::TestParamInfo<TChangeCase>& tested) {
                           return std::string(tested.param.Name);
                         });

// The bucket by itself: readers that always want more, in groups of different sizes.
TEST(RateLimiter, RefillsShareEquallyPerGroupThenPerReader) {
  TFakePlatform fake;
  TRateLimiter limiter;
  limiter.SetRate(100'000);
  struct TReader {
    const void* Group;
    std::int64_t Taken = 0;
  };
  const int groupA = 0, groupB = 0;
  std::vector<TReader> readers = {{&groupA}, {&groupB}, {&groupB}, {&groupB}, {&groupB}};
  std::function<void(TReader&)> read = [&](TReader& reader) {
    const std::int64_t allowed = limiter.Allowance(reader.Group);
    reader.Taken += allowed;
    limiter.Take(allowed);
    limiter.Wait(&reader, reader.Group, [&read, &reader] { read(reader); });
  };
  for (TReader& reader : readers)
    read(reader);
  // The first reads empty the full bucket in the order they come; the refills are measured.
  fake.Advance(1000);
  std::vector<std::int64_t> before;
  for (const TReader& reader : readers)
    before.push_back(reader.Taken);
  fake.Advance(10000);
  std::vector<double> taken;
  for (std::size_t i = 0; i < readers.size(); ++i)
    taken.push_back(static_cast<double>(readers[i].Taken - before[i]));
  EXPECT_NEAR(taken[0] + taken[1] + taken[2] + taken[3] + taken[4], 1'000'000, 10'000);
  // The one reader of group A gets what the four of group B get together.
  EXPECT_NEAR(taken[0], taken[1] + taken[2] + taken[3] + taken[4], 10'000);
  for (std::size_t i = 2; i < readers.size(); ++i) {
    EXPECT_NEAR(taken[i], taken[1], 2'500);
  }
  for (const TReader& reader : readers)
    limiter.Forget(&reader);
}

}  // namespace
