// Hashing files on the Qt platform: the digests are the algorithms' own, and the main loop
// goes on while a large file is hashed on a worker thread.

#include <QTimer>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "QtTestLoop.h"
#include "fakes/TestPaths.h"
#include "qtplatform/QtPlatform.h"

namespace fs = std::filesystem;

namespace {

// Hashing some hundred megabytes under the sanitizers takes seconds; this only guards
// against a run that never ends.
constexpr int kHashPatienceMs = 120000;
constexpr std::int64_t kLargeFile = 384LL << 20;

class QtDigestRun : public ::testing::Test {
 protected:
  void SetUp() override { TestApplication(); }

  // Hashes the file and runs the main loop until the outcome arrives.
  std::optional<TDigestOutcome> Digest(const fs::path& path, TDigestAlgorithm algorithm) {
    std::optional<TDigestOutcome> outcome;
    const auto run = platform.StartDigest(path.string(), algorithm, nullptr,
                                          [&](const TDigestOutcome& o) { outcome = o; });
    EXPECT_TRUE(RunEventsUntil([&] { return outcome.has_value(); }, kHashPatienceMs));
    return outcome;
  }

  TQtPlatform platform;
  TTempFolder folder;
};

TEST_F(QtDigestRun, DigestsAreThoseOfThePublishedTestVectors) {
  ASSERT_TRUE(WriteFileBytes((folder.Path() / "abc").string(), "abc"));
  ASSERT_TRUE(WriteFileBytes((folder.Path() / "empty").string(), ""));
  struct TCase {
    const char* File;
    TDigestAlgorithm Algorithm;
    const char* Hex;
  };
  const TCase cases[] = {
      {"abc", TDigestAlgorithm::MD5, "900150983cd24fb0d6963f7d28e17f72"},
      {"abc", TDigestAlgorithm::SHA1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abc", TDigestAlgorithm::SHA256,
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abc", TDigestAlgorithm::SHA512,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {"empty", TDigestAlgorithm::SHA256,
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
  };
  for (const TCase& c : cases) {
    const auto outcome = Digest(folder.Path() / c.File, c.Algorithm);
    ASSERT_TRUE(outcome.has_value()) << c.Hex;
    EXPECT_TRUE(outcome->Ok) << outcome->Error;
    EXPECT_EQ(outcome->Hex, c.Hex);
  }
}

TEST_F(QtDigestRun, AFileThatCannotBeReadGivesAnError) {
  const auto outcome = Digest(folder.Path() / "missing", TDigestAlgorithm::SHA256);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->Ok);
  EXPECT_NE(outcome->Error.find("missing"), std::string::npos) << outcome->Error;
}

// A sparse file costs no disk; reading it still costs the digest its full work.
TEST_F(QtDigestRun, TheMainLoopRunsWhileALargeFileIsHashed) {
  const fs::path large = folder.Path() / "large.bin";
  ASSERT_TRUE(WriteFileBytes(large.string(), ""));
  ASSERT_EQ(::truncate(large.c_str(), kLargeFile), 0);

  std::int64_t hashed = 0;
  int ticks = 0;
  int ticksMidway = 0;  // ticks that came while the file was partly hashed
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++ticks;
    if (hashed > 0 && hashed < kLargeFile) ++ticksMidway;
  });
  timer.start(1);
  std::optional<TDigestOutcome> outcome;
  const auto run = platform.StartDigest(
      large.string(), TDigestAlgorithm::SHA256,
      [&](std::int64_t done, std::int64_t total) {
        hashed = done;
        EXPECT_EQ(total, kLargeFile);
      },
      [&](const TDigestOutcome& o) { outcome = o; });
  ASSERT_TRUE(run);
  // Starting returns at once: nothing is known yet, and no tick has been held up.
  EXPECT_FALSE(outcome.has_value());
  EXPECT_EQ(ticks, 0);
  ASSERT_TRUE(RunEventsUntil([&] { return outcome.has_value(); }, kHashPatienceMs));
  EXPECT_TRUE(outcome->Ok) << outcome->Error;
  EXPECT_EQ(outcome->Hex.size(), 64u);
  EXPECT_GT(ticksMidway, 0) << "ticks " << ticks << ", last progress " << hashed;
}

TEST_F(QtDigestRun, ADroppedRunNeverReports) {
  const fs::path large = folder.Path() / "large.bin";
  ASSERT_TRUE(WriteFileBytes(large.string(), ""));
  ASSERT_EQ(::truncate(large.c_str(), kLargeFile), 0);
  ASSERT_TRUE(WriteFileBytes((folder.Path() / "abc").string(), "abc"));
  bool dropped = false;
  auto run = platform.StartDigest(
      large.string(), TDigestAlgorithm::SHA512, [&](std::int64_t, std::int64_t) { dropped = true; },
      [&](const TDigestOutcome&) { dropped = true; });
  run.reset();
  // A later run's outcome comes after anything the dropped one could still have posted.
  ASSERT_TRUE(Digest(folder.Path() / "abc", TDigestAlgorithm::MD5).has_value());
  EXPECT_FALSE(dropped);
}

}  // namespace
