#include "engine/PartFile.h"

#include <atomic>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace {

void PutInt32(char* out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

std::int32_t GetInt32(const char* in) {
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i)
    bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  return static_cast<std::int32_t>(bits);
}

bool InRange(std::int32_t value) {
  return value >= 0 && value <= kOpenEnd;
}

// A range that was split off and whose section never received a byte.
bool Unstarted(const TSectionRange& r) {
  return r.StartPos == r.Position && r.StartPos > 0 && r.EndPos > 0;
}

}  // namespace

TTrailerBytes EncodeTrailer(const TSectionTable& table) {
  TTrailerBytes bytes{};
  for (int i = 0; i < kSectionRecords; ++i) {
    char* record = bytes.data() + 16 * i;
    PutInt32(record, table[i].StartPos);
    PutInt32(record + 4, table[i].Position);
    PutInt32(record + 8, table[i].EndPos);
    PutInt32(record + 12, table[i].ViaProxy);
  }
  return bytes;
}

TSectionTable DecodeTrailer(std::string_view bytes) {
  TSectionTable table{};
  if (bytes.size() != static_cast<std::size_t>(kTrailerSize)) return table;
  for (int i = 0; i < kSectionRecords; ++i) {
    const char* record = bytes.data() + 16 * i;
    table[i] = {GetInt32(record), GetInt32(record + 4), GetInt32(record + 8),
                GetInt32(record + 12)};
  }
  return table;
}

bool PlausibleTable(const TSectionTable& table, std::int32_t dataEnd) {
  // A job always keeps some range with an end; a table without one (zeros of a sparse or
  // cut file) would never plan a section again.
  bool anyRange = false;
  for (const TSectionRange& r : table) {
    anyRange = anyRange || r.EndPos > 0;
    if (r.ViaProxy != 0 && r.ViaProxy != 1) return false;
    if (!InRange(r.StartPos) || !InRange(r.Position) || !InRange(r.EndPos)) return false;
    // Bytes before StartPos or behind the data part cannot have been written.
    if (r.Position < r.StartPos || (r.Position > r.StartPos && r.Position > dataEnd)) return false;
  }
  return anyRange;
}

TTrailerReading ReadTrailer(std::int64_t fileLength, std::string_view tail, bool dropUnstarted) {
  TTrailerReading reading;
  if (fileLength <= kTrailerSize || fileLength - kTrailerSize > kOpenEnd ||
      tail.size() != static_cast<std::size_t>(kTrailerSize))
    return reading;
  reading.DataEnd = static_cast<std::int32_t>(fileLength - kTrailerSize);
  TSectionTable table = DecodeTrailer(tail);
  if (dropUnstarted) {
    for (TSectionRange& r : table)
      if (Unstarted(r)) r = TSectionRange{};
  }
  if (!PlausibleTable(table, reading.DataEnd)) {
    reading.Status = TTrailerStatus::Damaged;
    return reading;
  }
  reading.Status = TTrailerStatus::Valid;
  reading.Ranges = table;
  return reading;
}

TPartFile::~TPartFile() {
  Close();
}

bool TPartFile::OpenExisting(const std::string& path, bool writable) {
  Close();
  const int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return false;
  if (writable && !Lock(fd)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool TPartFile::Create(const std::string& path) {
  Close();
  // Emptied only once locked: the file may be another job's, whose bytes must stay.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  if (!Lock(fd) || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool TPartFile::Lock(int fd) {
  // flock belongs to the open file, so a second job of this same process is refused too,
  // and the kernel drops it with the descriptor, also when the process is killed.
  busy_ = false;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    busy_ = errno == EWOULDBLOCK;
    return false;
  }
  return true;
}

namespace {

int SystemFlushAndClose(int fd) {
  const int synced = ::fsync(fd);
  // close is not retried after EINTR: on Linux the descriptor is gone either way.
  const int closed = ::close(fd);
  return synced == 0 && closed == 0 ? 0 : -1;
}

std::atomic<TPartFile::TFlushAndClose> flushAndClose{&SystemFlushAndClose};

}  // namespace

void TPartFile::SetFlushAndClose(TFlushAndClose function) {
  flushAndClose = function != nullptr ? function : &SystemFlushAndClose;
}

bool TPartFile::Close() {
  WaitFlushed();  // a flush left to the helper ends before anything else happens
  if (fd_ < 0) return true;
  // The table must reach the disk before the file is left alone (pause, error, completion).
  const int result = flushAndClose.load()(std::exchange(fd_, -1));
  return result == 0;
}

void TPartFile::CloseInBackground() {
  WaitFlushed();
  if (fd_ < 0) return;
  const int fd = std::exchange(fd_, -1);
  flushFailed_ = false;
  const auto flush = [this, fd, function = flushAndClose.load()] {
    flushFailed_ = function(fd) != 0;
  };
  try {
    flushing_ = std::thread(flush);
  } catch (const std::system_error&) {
    flush();  // no thread to be had: flush here, as Close does
  }
}

bool TPartFile::WaitFlushed() {
  if (flushing_.joinable()) flushing_.join();
  return !flushFailed_;
}

std::optional<std::int64_t> TPartFile::Length() const {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_size);
}

bool TPartFile::WriteAt(std::int64_t offset, std::string_view bytes) {
  if (fd_ < 0 || offset < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    // A full disk shows as a short write first and as an error on the next attempt; a write
    // of nothing would loop for ever.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> TPartFile::ReadAt(std::int64_t offset, std::size_t count) const {
  if (fd_ < 0 || offset < 0) return std::nullopt;
  std::string bytes(count, '\0');
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd_, bytes.data() + done, count - done,
                              static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

bool TPartFile::Truncate(std::int64_t length) {
  if (fd_ < 0 || length < 0) return false;
  while (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}
