// Hashing files on the Qt platform: the digests are the algorithms' own, and the main loop
// goes on while a large file is hashed on a worker thread.

#include <QTimer>

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "QtTestLoop.h"
#include "fakes/TestPaths.h"
#include "qtplatform/FileDigester.h"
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

// The worker of a dropped run may still be hashing; the platform's end waits for it, so
// that every event it could have posted is in the queue when this test looks.
TEST_F(QtDigestRun, ADroppedRunNeverReports) {
  const fs::path large = folder.Path() / "large.bin";
  ASSERT_TRUE(WriteFileBytes(large.string(), ""));
  ASSERT_EQ(::truncate(large.c_str(), kLargeFile), 0);
  bool reported = false;
  {
    TQtPlatform own;
    auto run = own.StartDigest(
        large.string(), TDigestAlgorithm::SHA512,
        [&](std::int64_t, std::int64_t) { reported = true; },
        [&](const TDigestOutcome&) { reported = true; });
    ASSERT_TRUE(run);
    run.reset();
  }
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(reported);
}

// A run still held when its platform ends is cancelled, not hashed to its end and reported
// into a program that is closing. The file is large enough that no hashing of it can be over
// before the platform's end.
TEST_F(QtDigestRun, ThePlatformsEndCancelsARunStillHeld) {
  const fs::path large = folder.Path() / "huge.bin";
  ASSERT_TRUE(WriteFileBytes(large.string(), ""));
  ASSERT_EQ(::truncate(large.c_str(), 64 * kLargeFile), 0);
  bool done = false;
  std::unique_ptr<TDigestRun> run;
  {
    TQtPlatform own;
    run = own.StartDigest(large.string(), TDigestAlgorithm::SHA512, nullptr,
                          [&](const TDigestOutcome&) { done = true; });
    ASSERT_TRUE(run);
  }
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(done);
}

// A set cancel flag ends the hashing after the chunk under way: a dropped run does not read
// the rest of a large file.
TEST(FileDigester, ACancelEndsTheHashingWithinAChunk) {
  TTempFolder folder;
  const fs::path large = folder.Path() / "large.bin";
  ASSERT_TRUE(WriteFileBytes(large.string(), ""));
  ASSERT_EQ(::truncate(large.c_str(), kLargeFile), 0);
  std::atomic<bool> cancel{false};
  int chunks = 0;
  std::int64_t hashed = 0;
  const TDigestOutcome outcome = DigestFile(large.string(), TDigestAlgorithm::SHA256, cancel,
                                            [&](std::int64_t done, std::int64_t) {
                                              ++chunks;
                                              hashed = done;
                                              cancel.store(true);
                                            });
  EXPECT_FALSE(outcome.Ok);
  EXPECT_TRUE(outcome.Hex.empty());
  EXPECT_EQ(chunks, 1);
  EXPECT_GT(hashed, 0);
  EXPECT_LT(hashed, kLargeFile);
}

}  // namespace
