#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "engine/PartFile.h"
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

}  // namespace
