#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "engine/PartFile.h"
#include "engine/PartFileWriter.h"
#include "fakes/TestPaths.h"

namespace {

std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A file closed in the background is closed at once; whatever comes next on the same object
// (waiting, reopening, creating anew, closing, being freed) first lets the flush end, and
// the bytes written before are in the file.
struct TAfterBackgroundClose {
  const char* Name;
  std::function<void(TPartFile&, const std::string& path)> Next;
  const char* Expected;  // the file's contents afterwards
};

class PartFileFlushTest : public testing::TestWithParam<TAfterBackgroundClose> {};

TEST_P(PartFileFlushTest, NextStepFindsTheFlushedFile) {
  TTempFolder folder;
  const std::string path = folder / "a.bin.TVXf";
  {
    TPartFile file;
    ASSERT_TRUE(file.Create(path));
    ASSERT_TRUE(file.WriteAt(0, "complete data"));
    file.CloseInBackground();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.WriteAt(0, "x"));  // nothing may reach the handed-over descriptor
    GetParam().Next(file, path);
  }  // a flush still running must not outlive its object
  EXPECT_EQ(Contents(path), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, PartFileFlushTest,
    testing::Values(
        TAfterBackgroundClose{"Wait", [](TPartFile& f, const std::string&) { f.WaitFlushed(); },
                              "complete data"},
        TAfterBackgroundClose{"Freed", [](TPartFile&, const std::string&) {}, "complete data"},
        TAfterBackgroundClose{"Close", [](TPartFile& f, const std::string&) { f.Close(); },
                              "complete data"},
        TAfterBackgroundClose{"Reopen",
                              [](TPartFile& f, const std::string& p) {
                                ASSERT_TRUE(f.OpenExisting(p, true));
                                ASSERT_TRUE(f.WriteAt(9, "DATA"));
                              },
                              "complete DATA"},
        TAfterBackgroundClose{"CreateAnew",
                              [](TPartFile& f, const std::string& p) {
                                ASSERT_TRUE(f.Create(p));
                                ASSERT_TRUE(f.WriteAt(0, "new"));
                              },
                              "new"},
        TAfterBackgroundClose{"SecondBackgroundClose",
                              [](TPartFile& f, const std::string&) { f.CloseInBackground(); },
                              "complete data"}),
    [](const testing::TestParamInfo<TAfterBackgroundClose>& step) { return step.param.Name; });

// The write-back a download starts as it goes: every 16 MiB of data, on a helper thread that
// may be slow (the device is busy) without holding up the writes, and never with a descriptor
// that was closed under it.
std::atomic<int> writeBacks{0};
std::atomic<bool> descriptorOpenAfterSlowWriteBack{false};
std::atomic<bool> holdWriteBack{false};  // until the test lets go, or 5 s

void CountingWriteBack(int fd) {
  for (int i = 0; i < 500 && holdWriteBack; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  descriptorOpenAfterSlowWriteBack = ::fcntl(fd, F_GETFD) != -1;
  ++writeBacks;
}

bool WaitForWriteBacks(int count) {
  for (int i = 0; i < 500 && writeBacks < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return writeBacks == count;
}

class WriteBackTest : public testing::Test {
 protected:
  void SetUp() override {
    writeBacks = 0;
    holdWriteBack = false;
    TPartFile::SetWriteBack(&CountingWriteBack);
  }
  void TearDown() override { TPartFile::SetWriteBack(nullptr); }

  bool Write(TPartFileWriter& writer, int mebibytes) {
    for (int i = 0; i < mebibytes; ++i) {
      if (!writer.WriteData(position_, chunk_)) return false;
      position_ += static_cast<std::int64_t>(chunk_.size());
    }
    return true;
  }

  TTempFolder folder_;
  const std::string chunk_ = std::string(1024 * 1024, 'd');
  std::int64_t position_ = 0;
};

TEST_F(WriteBackTest, StartsEverySixteenMebibytesOfData) {
  TPartFileWriter writer;
  ASSERT_TRUE(writer.Create(folder_ / "a.bin.TVXf"));
  ASSERT_TRUE(Write(writer, 15));
  EXPECT_TRUE(WaitForWriteBacks(0));
  ASSERT_TRUE(Write(writer, 1));
  EXPECT_TRUE(WaitForWriteBacks(1));
  ASSERT_TRUE(Write(writer, 16));
  EXPECT_TRUE(WaitForWriteBacks(2));
  writer.Close();
}

TEST_F(WriteBackTest, ASlowOneHoldsUpNoWriteAndCloseWaitsForIt) {
  holdWriteBack = true;
  TPartFileWriter writer;
  ASSERT_TRUE(writer.Create(folder_ / "a.bin.TVXf"));
  ASSERT_TRUE(Write(writer, 40));  // the step at 32 MiB comes while the first still runs
  EXPECT_EQ(writeBacks, 0);        // the writes did not wait for it
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    holdWriteBack = false;
  }).detach();
  writer.Close();
  EXPECT_EQ(writeBacks, 1);
  EXPECT_TRUE(descriptorOpenAfterSlowWriteBack);
}

// A completed file is closed in the background: a write-back still under way holds up the
// helper's flush, never the caller, and the descriptor stays open until it ends.
TEST_F(WriteBackTest, ABackgroundCloseLeavesTheWaitToItsHelper) {
  holdWriteBack = true;
  TPartFile file;
  ASSERT_TRUE(file.Create(folder_ / "a.bin.TVXf"));
  ASSERT_TRUE(file.WriteAt(0, chunk_));
  file.StartWriteBack();
  file.CloseInBackground();
  EXPECT_EQ(writeBacks, 0);  // returned while the write-back was held
  holdWriteBack = false;
  EXPECT_TRUE(file.WaitFlushed());
  EXPECT_EQ(writeBacks, 1);
  EXPECT_TRUE(descriptorOpenAfterSlowWriteBack);
}

}  // namespace
