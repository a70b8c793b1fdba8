// A download of several gigabytes by the real tvxget from nginx on 127.0.0.1: killed once
// more than 4 GiB are in, and resumed. The server's file is sparse, with pseudo-random blocks
// where a misplaced or lost byte would show: at the section boundaries, across 2^32 and
// across the old 999999999-byte limit.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/PartFile.h"
#include "fakes/ChildProgram.h"
#include "fakes/RealServers.h"
#include "fakes/TestPaths.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kGiB = std::int64_t{1} << 30;
constexpr std::int64_t kFileSize = 5 * kGiB;
constexpr std::int64_t kBlock = 64 * 1024;
// Guards against a program that hangs, not measures of anything.
constexpr auto kRunLimit = std::chrono::minutes(10);

// tvxget as a user starts it, with the test's own program folder and settings.
class TTvxgetRun : public TChildProgram {
 public:
  TTvxgetRun(const fs::path& base, std::vector<std::string> words, const std::string& name)
      : TChildProgram(WithProgram(std::move(words)), base, base / ("stderr." + name + ".txt"),
                      kRunLimit) {}
  void Kill() { Signal(SIGKILL); }

 private:
  static std::vector<std::string> WithProgram(std::vector<std::string> words) {
    words.insert(words.begin(), std::string(TVX_BUILD_DIR) + "/tvxget");
    return words;
  }
};

std::int64_t FreeBytes(const fs::path& folder) {
  struct statvfs volume {};
  if (::statvfs(folder.c_str(), &volume) != 0) return -1;
  return static_cast<std::int64_t>(volume.f_bavail) * static_cast<std::int64_t>(volume.f_frsize);
}

// Bytes the file occupies on the disk: what has been written into a file that is otherwise
// holes.
std::int64_t WrittenBytes(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return static_cast<std::int64_t>(info.st_blocks) * 512;
}

// The server's file: `size` bytes of holes, with pseudo-random blocks at the given offsets.
bool MakeSparseFile(const fs::path& path, std::int64_t size, const std::vector<std::int64_t>& at) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool good = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  for (const std::int64_t offset : at) {
    const std::string block = RandomBytes(kBlock, static_cast<unsigned>(offset / 4096 + 1));
    good = good && ::pwrite(fd, block.data(), block.size(), static_cast<off_t>(offset)) ==
                       static_cast<ssize_t>(block.size());
  }
  return ::close(fd) == 0 && good;
}

// FNV-1a over the file's 64-bit words (and its last bytes), with its length: two files
// agree only when every byte sits at the same place.
std::optional<std::uint64_t> Checksum(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::uint64_t hash = 14695981039346656037ull;
  std::vector<char> buffer(8 << 20);
  std::uint64_t length = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    length += static_cast<std::uint64_t>(n);
    std::size_t i = 0;
    for (; i + 8 <= static_cast<std::size_t>(n); i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, buffer.data() + i, sizeof word);
      hash = (hash ^ word) * 1099511628211ull;
    }
    for (; i < static_cast<std::size_t>(n); ++i)
      hash = (hash ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ull;
  }
  ::close(fd);
  return (hash ^ length) * 1099511628211ull;
}

bool WaitInFolder(const fs::path& folder, const std::function<bool()>& condition) {
  return ::WaitInFolder(folder, condition, kRunLimit);
}

// The body bytes nginx sent, per request, in the order of its access log.
std::vector<std::int64_t> SentBytes(const std::string& accessLog) {
  std::vector<std::int64_t> sent;
  std::istringstream lines(accessLog);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t request = line.find("\" ");
    if (request == std::string::npos) continue;
    std::istringstream rest(line.substr(request + 2));
    int status = 0;
    std::int64_t bytes = 0;
    rest >> status >> bytes;
    sent.push_back(bytes);
  }
  return sent;
}

TEST(HugeDownload, FiveGiBInFiveSectionsKilledPastFourGiBResumesByteIdentical) {
  TTempFolder folder;
  // The download takes its size on the disk; the server's file is nearly all holes.
  const std::int64_t needed = kFileSize + kGiB;
  if (FreeBytes(folder.Path()) < needed)
    GTEST_SKIP() << "needs " << needed / kGiB << " GiB free in " << folder.Path();

  const fs::path www = folder.Path() / "www";
  const fs::path downloads = folder.Path() / "dl";
  PrepareChildFolders(folder.Path());
  for (const fs::path& made : {www, downloads})
    fs::create_directories(made);

  std::vector<std::int64_t> blocks{999999999 - kBlock / 2, (std::int64_t{1} << 32) - kBlock / 2,
                                   kFileSize - kBlock};
  for (std::int64_t at = 0; at < kFileSize - kBlock; at += kGiB / 4)
    blocks.push_back(at);
  ASSERT_TRUE(MakeSparseFile(www / "huge.iso", kFileSize, blocks));
  const std::optional<std::uint64_t> expected = Checksum(www / "huge.iso");
  ASSERT_TRUE(expected);

  // Throttled so that the run can be caught between 4 and 5 GiB; five sections together
  // still fetch some 200 MB a second.
  TNginxServer web(folder.Path() / "nginx", www, "limit_rate 40m;");
  ASSERT_TRUE(web.Started()) << web.Error();
  const std::vector<std::string> arguments{
      "-q", "-s", "5", "-d", downloads.string(), web.Url("/huge.iso")};
  const fs::path partial = downloads / "huge.iso.TVXf";

  {
    TTvxgetRun first(folder.Path(), arguments, "first");
    ASSERT_TRUE(WaitInFolder(downloads, [&] {
      return WrittenBytes(partial) > 4 * kGiB + kGiB / 8;
    })) << first.Output();
    first.Kill();
    ASSERT_EQ(first.Wait(), 128 + SIGKILL) << first.Output();
  }

  // The killed run left the large table, and it holds more than 4 GiB.
  const std::int64_t length = static_cast<std::int64_t>(fs::file_size(partial));
  {
    const int fd = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string bytes(kLargeTrailerSize, '\0');
    ASSERT_EQ(
        ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(length - kLargeTrailerSize)),
        static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    const TTrailerReading reading = ReadTrailer(length, bytes, false);
    ASSERT_EQ(reading.Status, TTrailerStatus::Valid);
    ASSERT_TRUE(bytes.ends_with("TVXLARGE"));
    std::int64_t kept = 0;
    int ranges = 0;
    for (const TSectionRange& r : reading.Ranges) {
      kept += r.Position - r.StartPos;
      if (r.EndPos > 0) ++ranges;
      EXPECT_LE(r.EndPos, kFileSize);
    }
    EXPECT_GT(kept, 4 * kGiB);
    EXPECT_LT(kept, kFileSize);
    EXPECT_GE(ranges, 2);
  }
  // nginx logs the broken requests once it notices them; the second run's come after them.
  ASSERT_TRUE(WaitInFolder(web.Folder(), [&] { return SentBytes(web.AccessLog()).size() >= 5; }));
  const std::size_t firstRequests = SentBytes(web.AccessLog()).size();

  TTvxgetRun second(folder.Path(), arguments, "second");
  ASSERT_EQ(second.Wait(), 0) << second.Output();
  EXPECT_FALSE(fs::exists(partial));
  const fs::path result = downloads / "huge.iso";
  ASSERT_EQ(static_cast<std::int64_t>(fs::file_size(result)), kFileSize);
  EXPECT_EQ(Checksum(result), expected);
  // Resumed, not fetched again: the second run asked for less than a gigabyte.
  const std::vector<std::int64_t> sent = SentBytes(web.AccessLog());
  std::int64_t again = 0;
  for (std::size_t i = firstRequests; i < sent.size(); ++i)
    again += sent[i];
  EXPECT_GT(again, 0);
  EXPECT_LT(again, kGiB);
  // The list keeps the size as a decimal number beyond 32 bits.
  EXPECT_NE(ReadWholeFile(folder.Path() / "home/lists/default.xml").find("<Size>5368709120</Size>"),
            std::string::npos);
  fs::remove(result);
}

}  // namespace
