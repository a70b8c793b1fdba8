// A download of several gigabytes by the real tvxget from nginx on 127.0.0.1: killed once
// more than 4 GiB are in, and resumed. The server's file is sparse, with pseudo-random blocks
// where a misplaced or lost byte would show: at the section boundaries, across 2^32 and
// across the old 999999999-byte limit.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/socket.h>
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
#include "fakes/TvxgetWords.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kGiB = std::int64_t{1} << 30;
constexpr std::int64_t kFileSize = 5 * kGiB;
constexpr std::int64_t kBlock = 64 * 1024;
// Guards against a program that hangs, not measures of anything.
constexpr auto kRunLimit = std::chrono::minutes(10);
// What a run may be sent beyond the bytes it needs: a section that meets its neighbour
// closes its connection with the server's socket buffers still full.
constexpr std::int64_t kInFlight = 64 << 20;

// tvxget as a user starts it, with the test's own program folder and settings.
class TTvxgetRun : public TChildProgram {
 public:
  TTvxgetRun(const fs::path& base, const std::vector<std::string>& words, const std::string& name)
      : TChildProgram(TvxgetWords(words), base, base / ("stderr." + name + ".txt"), kRunLimit) {}
  void Kill() { Signal(SIGKILL); }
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

// One line of the server's request log (TNginxServer::RequestLog).
struct TRequest {
  std::int64_t Connection = 0;
  std::int64_t Sent = 0;
  std::string Line;
};

std::vector<TRequest> Requests(const std::string& log) {
  std::vector<TRequest> requests;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    TRequest request;
    std::string end, duration;
    int status = 0;
    if (fields >> request.Connection >> end >> duration >> status >> request.Sent) {
      request.Line = line;
      requests.push_back(std::move(request));
    }
  }
  return requests;
}

// Asks the server for `path` on a connection of its own and reads the answer to its end.
bool AskOnce(int port, const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
  bool good = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
              ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                  static_cast<ssize_t>(request.size());
  char buffer[4096];
  while (good) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) good = n == 0;
    if (n <= 0) break;
  }
  ::close(fd);
  return good;
}

// The serial number nginx gave the connection of a request for `path`; -1 before it is
// logged.
std::int64_t ConnectionOf(const TNginxServer& web, const std::string& path) {
  for (const TRequest& r : Requests(web.RequestLog()))
    if (r.Line.find("\"GET " + path + " ") != std::string::npos) return r.Connection;
  return -1;
}

// Body bytes sent for `path` on connections numbered after `after`.
std::int64_t SentFor(const TNginxServer& web, const std::string& path, std::int64_t after) {
  std::int64_t sent = 0;
  for (const TRequest& r : Requests(web.RequestLog()))
    if (r.Connection > after && r.Line.find("\"GET " + path + " ") != std::string::npos)
      sent += r.Sent;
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
  std::int64_t kept = 0;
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
  const std::int64_t lacking = kFileSize - kept;

  // A request of its own between the runs splits nginx's log by connection number: the
  // killed run's connections were all accepted before it, the second run's all after it,
  // whenever nginx gets round to logging a connection the killed run left.
  ASSERT_TRUE(AskOnce(web.Port(), "/between-runs"));
  std::int64_t between = -1;
  ASSERT_TRUE(WaitInFolder(web.Folder(), [&] {
    between = ConnectionOf(web, "/between-runs");
    return between >= 0;
  }));
  TTvxgetRun second(folder.Path(), arguments, "second");
  ASSERT_EQ(second.Wait(), 0) << second.Output();
  EXPECT_FALSE(fs::exists(partial));
  const fs::path result = downloads / "huge.iso";
  ASSERT_EQ(static_cast<std::int64_t>(fs::file_size(result)), kFileSize);
  EXPECT_EQ(Checksum(result), expected);
  // Resumed, not fetched again: the second run was sent what the table lacked, and beyond
  // that only what was in flight when it closed a section that had met its neighbour. nginx
  // logs a request when it notices its end, so the lacking bytes are waited for.
  ASSERT_TRUE(WaitInFolder(web.Folder(), [&] {
    return SentFor(web, "/huge.iso", between) >= lacking;
  })) << web.RequestLog();
  const std::int64_t again = SentFor(web, "/huge.iso", between);
  EXPECT_LE(again, lacking + kInFlight) << "lacking " << lacking << "\n" << web.RequestLog();
  // The list keeps the size as a decimal number beyond 32 bits.
  EXPECT_NE(ReadWholeFile(folder.Path() / "home/lists/default.xml").find("<Size>5368709120</Size>"),
            std::string::npos);
  fs::remove(result);
}

}  // namespace
