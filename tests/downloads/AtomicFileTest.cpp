/*
 * Tests WriteFileAtomically: new or replaced content arrives whole, a failed write leaves the old
 * files and no temporary beside them, and the resulting file mode follows the TFileMode rule.
 * FolderEntries proves that only the expected names remain in the folder. ModeOf reads back the
 * permission bits. TFileSizeLimit lowers the file size limit for its lifetime, so a write fails
 * part way with EFBIG. Every case runs in its own fresh TTempFolder.
 */
#include "base/AtomicFile.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fakes/TestPaths.h"

namespace fs = std::filesystem;

namespace {

// Names come in directory order, unsorted, so a caller that compares more than one name sorts them
// first.
std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

// The 07777 mask drops the file type bits but keeps the setuid, setgid and sticky bits; a failed
// stat fails the test and returns 0, since info starts zeroed.
mode_t ModeOf(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
  return info.st_mode & 07777;
}

// Writes through the file size limit fail with EFBIG, for root too (who may write into any
// folder): a write refused half way.
class TFileSizeLimit {
 public:
  // Only the soft limit changes and the hard limit stays as saved. SIGXFSZ is ignored because a
  // write past the limit would otherwise kill the test process; with it ignored, the write fails
  // with EFBIG.
  explicit TFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Restores both the limit and the handler, so later cases and tests write without a limit.
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, savedHandler_);
  }
  // Copying is deleted so that only one destructor restores the saved state.
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*savedHandler_)(int) = nullptr;
};

TEST(AtomicFile, ContentArrivesWholeOverAnyOldFile) {
  std::string binary;
  for (int i = 0; i < 256; ++i)
    binary += static_cast<char>(i);
  // 3 << 20 is 3145728 bytes; the i * 7 % 251 pattern repeats every 251 bytes, and 251 divides no
  // power-of-two buffer size, so a chunk written at the wrong offset would differ.
  std::string large(3 << 20, '\0');
  for (std::size_t i = 0; i < large.size(); ++i)
    large[i] = static_cast<char>(i * 7 % 251);
  struct TCase {
    const char* name;
    bool oldFile;
    std::string data;
  };
  const TCase cases[] = {
      {"new, empty", false, ""},
      {"new, bytes of every value", false, binary},
      {"new, several megabytes", false, large},
      {"over a longer file, shorter", true, "short"},
      {"over a file, empty", true, ""},
      {"over a file, several megabytes", true, large},
  };
  for (const TCase& c : cases) {
    TTempFolder folder;
    const std::string path = folder / "list.tvx";
    // The 10000-byte old file is longer than "short", so the "short" case also proves the old tail
    // is cut off.
    if (c.oldFile) WriteFileBytes(path, std::string(10000, 'o'));
    // Starts at -1 so that the check below proves success leaves the error untouched.
    int error = -1;
    EXPECT_TRUE(WriteFileAtomically(path, c.data, TFileMode::KeepReplaced, &error)) << c.name;
    EXPECT_EQ(error, -1) << c.name << ": no error reported on success";
    EXPECT_EQ(ReadFileBytes(path), c.data) << c.name;
    // A single remaining name means no temporary file was left beside the target.
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"list.tvx"}) << c.name;
  }
}

TEST(AtomicFile, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  struct TCase {
    const char* name;
    std::string target;  // below the test's folder
    bool refuseWrites;
    int expectedError;
  };
  const TCase cases[] = {
      {"folder does not exist", "missing/list.tvx", false, ENOENT},
      {"folder is a file", "old.tvx/list.tvx", false, ENOTDIR},
      {"target is a folder", "dir", false, EISDIR},
      {"write refused half way", "old.tvx", true, EFBIG},
  };
  for (const TCase& c : cases) {
    TTempFolder folder;
    const std::string old(1000, 'o');
    WriteFileBytes(folder / "old.tvx", old);
    fs::create_directory(folder / "dir");
    WriteFileBytes(folder / "dir/inside", "kept");
    const std::vector<std::string> before = {"dir", "old.tvx"};
    // Starts at 0, and no case expects 0, so each expected errno must have been set by the failing
    // call.
    int error = 0;
    {
      // Emplaced only for the refusing case: the 64 KiB limit is well under the 256 KiB written.
      // The inner block ends the limit before the files are read back.
      std::optional<TFileSizeLimit> limit;
      if (c.refuseWrites) limit.emplace(64 * 1024);
      EXPECT_FALSE(WriteFileAtomically(folder / c.target, std::string(256 * 1024, 'n'),
                                       TFileMode::KeepReplaced, &error))
          << c.name;
    }
    EXPECT_EQ(error, c.expectedError) << c.name;
    EXPECT_EQ(ReadFileBytes(folder / "old.tvx"), old) << c.name;
    EXPECT_EQ(ReadFileBytes(folder / "dir/inside"), "kept") << c.name;
    std::vector<std::string> after = FolderEntries(folder.Path());
    std::sort(after.begin(), after.end());
    // Equal sorted lists mean the failed write left no temporary file in the folder.
    EXPECT_EQ(after, before) << c.name;
    EXPECT_EQ(FolderEntries(folder / "dir"), std::vector<std::string>{"inside"}) << c.name;
  }
}

TEST(AtomicFile, NewFileIsPrivateAndReplacedFileKeepsItsModeUnlessItHoldsLogins) {
  struct TCase {
    const char* name;
    TFileMode mode;
    bool oldFile;
    mode_t oldMode;
    mode_t expectedMode;
  };
  const TCase cases[] = {
      {"new file", TFileMode::KeepReplaced, false, 0, 0600},
      {"replaces a file others may read", TFileMode::KeepReplaced, true, 0644, 0644},
      {"replaces a file of the group", TFileMode::KeepReplaced, true, 0640, 0640},
      {"replaces a read-only file", TFileMode::KeepReplaced, true, 0400, 0400},
      {"new file of logins", TFileMode::OwnerOnly, false, 0, 0600},
      {"file of logins others could read", TFileMode::OwnerOnly, true, 0644, 0600},
  };
  // A permissive mask would show if the file took its mode from the mask.
  const mode_t savedMask = ::umask(0);
  // The mask is 0 during the loop, so a mode taken from the mask would show as 0666 rather than
  // 0600.
  for (const TCase& c : cases) {
    TTempFolder folder;
    const std::string path = folder / "sites.SPL";
    if (c.oldFile) {
      WriteFileBytes(path, "old");
      // replace sets exactly oldMode, dropping the bits the file was created with.
      fs::permissions(path, static_cast<fs::perms>(c.oldMode), fs::perm_options::replace);
    }
    EXPECT_TRUE(WriteFileAtomically(path, "new", c.mode)) << c.name;
    // KeepReplaced keeps even a read-only 0400; OwnerOnly turns 0644 into 0600.
    EXPECT_EQ(ModeOf(path), c.expectedMode) << c.name;
    EXPECT_EQ(ReadFileBytes(path), "new") << c.name;
  }
  ::umask(savedMask);
}

}  // namespace
