#include "engine/PartFile.h"

#include <algorithm>
#include <atomic>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace {

constexpr std::string_view kLargeTag = "TVXLARGE";
constexpr int kLargeRecordsSize = kSectionRecords * 32;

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

void PutUInt64(char* out, std::uint64_t bits) {
  for (int i = 0; i < 8; ++i)
    out[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

std::int64_t GetInt64(const char* in) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i)
    bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  return static_cast<std::int64_t>(bits);
}

// CRC-32 as zip and PNG use it (reflected, polynomial 0xEDB88320).
std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

bool InSmallRange(std::int32_t value) {
  return value >= 0 && value <= kSmallOpenEnd;
}

// A position or a known end the engine could have reached.
bool InRange(std::int64_t value) {
  return value >= 0 && value <= kLargestSize;
}

// Below the small layout's open-end marker, which it could not tell from a real value.
bool SmallValue(std::int64_t value) {
  return value >= 0 && value < kSmallOpenEnd;
}

// A range that was split off and whose section never received a byte.
bool Unstarted(const TSectionRange& r) {
  return r.StartPos == r.Position && r.StartPos > 0 && r.EndPos > 0;
}

// Every field of a stored small table lies within what that layout allows.
bool SmallFieldsInRange(std::string_view bytes) {
  for (int field = 0; field < kSectionRecords * 4; ++field)
    if (!InSmallRange(GetInt32(bytes.data() + 4 * field))) return false;
  return true;
}

}  // namespace

bool FitsSmallTrailer(const TSectionTable& table, std::int64_t dataEnd) {
  if (!SmallValue(dataEnd)) return false;
  for (const TSectionRange& r : table) {
    if (!SmallValue(r.StartPos) || !SmallValue(r.Position)) return false;
    if (r.EndPos != kOpenEnd && !SmallValue(r.EndPos)) return false;
    if (r.ViaProxy != 0 && r.ViaProxy != 1) return false;
  }
  return true;
}

std::string EncodeTrailer(const TSectionTable& table, std::int64_t dataEnd) {
  if (!FitsSmallTrailer(table, dataEnd)) return EncodeLargeTrailer(table);
  const TTrailerBytes small = EncodeSmallTrailer(table);
  return std::string(small.data(), small.size());
}

int TrailerSizeFor(const TSectionTable& table, std::int64_t dataEnd) {
  return FitsSmallTrailer(table, dataEnd) ? kTrailerSize : kLargeTrailerSize;
}

TTrailerBytes EncodeSmallTrailer(const TSectionTable& table) {
  // Fields that do not fit are cut to 32 bits: they come back as a damaged table.
  const auto small = [](std::int64_t value) {
    return value == kOpenEnd ? kSmallOpenEnd : static_cast<std::int32_t>(value);
  };
  TTrailerBytes bytes{};
  for (int i = 0; i < kSectionRecords; ++i) {
    char* record = bytes.data() + 16 * i;
    PutInt32(record, small(table[i].StartPos));
    PutInt32(record + 4, small(table[i].Position));
    PutInt32(record + 8, small(table[i].EndPos));
    PutInt32(record + 12, table[i].ViaProxy);
  }
  return bytes;
}

TSectionTable DecodeSmallTrailer(std::string_view bytes) {
  TSectionTable table{};
  if (bytes.size() != static_cast<std::size_t>(kTrailerSize)) return table;
  for (int i = 0; i < kSectionRecords; ++i) {
    const char* record = bytes.data() + 16 * i;
    const std::int32_t end = GetInt32(record + 8);
    table[i] = {GetInt32(record), GetInt32(record + 4), end == kSmallOpenEnd ? kOpenEnd : end,
                GetInt32(record + 12)};
  }
  return table;
}

std::string EncodeLargeTrailer(const TSectionTable& table) {
  std::string bytes(kLargeTrailerSize, '\0');
  for (int i = 0; i < kSectionRecords; ++i) {
    char* record = bytes.data() + 32 * i;
    PutUInt64(record, static_cast<std::uint64_t>(table[i].StartPos));
    PutUInt64(record + 8, static_cast<std::uint64_t>(table[i].Position));
    PutUInt64(record + 16, static_cast<std::uint64_t>(table[i].EndPos));
    PutUInt64(record + 24,
              static_cast<std::uint64_t>(static_cast<std::int64_t>(table[i].ViaProxy)));
  }
  const std::uint32_t crc = Crc32(std::string_view(bytes.data(), kLargeRecordsSize));
  PutInt32(bytes.data() + kLargeRecordsSize, static_cast<std::int32_t>(crc));
  bytes.replace(kLargeRecordsSize + 4, kLargeTag.size(), kLargeTag);
  return bytes;
}

std::optional<TSectionTable> DecodeLargeTrailer(std::string_view bytes) {
  if (bytes.size() != static_cast<std::size_t>(kLargeTrailerSize) || !bytes.ends_with(kLargeTag))
    return std::nullopt;
  const auto stored = static_cast<std::uint32_t>(GetInt32(bytes.data() + kLargeRecordsSize));
  if (stored != Crc32(bytes.substr(0, kLargeRecordsSize))) return std::nullopt;
  TSectionTable table{};
  for (int i = 0; i < kSectionRecords; ++i) {
    const char* record = bytes.data() + 32 * i;
    const std::int64_t viaProxy = GetInt64(record + 24);
    // A mark that is neither 0 nor 1 stays one, for the plausibility check to refuse.
    table[i] = {GetInt64(record), GetInt64(record + 8), GetInt64(record + 16),
                viaProxy == 0 || viaProxy == 1 ? static_cast<std::int32_t>(viaProxy) : -1};
  }
  return table;
}

bool PlausibleTable(const TSectionTable& table, std::int64_t dataEnd) {
  // A job always keeps some range with an end; a table without one (zeros of a sparse or
  // cut file) would never plan a section again.
  bool anyRange = false;
  for (const TSectionRange& r : table) {
    anyRange = anyRange || r.EndPos > 0;
    if (r.ViaProxy != 0 && r.ViaProxy != 1) return false;
    if (!InRange(r.StartPos) || !InRange(r.Position)) return false;
    if (r.EndPos != kOpenEnd && !InRange(r.EndPos)) return false;
    // Bytes before StartPos or behind the data part cannot have been written.
    if (r.Position < r.StartPos || (r.Position > r.StartPos && r.Position > dataEnd)) return false;
  }
  return anyRange;
}

TTrailerReading ReadTrailer(std::int64_t fileLength, std::string_view tail, bool dropUnstarted) {
  TTrailerReading reading;
  const std::size_t expected =
      static_cast<std::size_t>(std::clamp<std::int64_t>(fileLength, 0, kLargeTrailerSize));
  if (fileLength <= kTrailerSize || tail.size() != expected) return reading;

  TSectionTable table{};
  if (tail.ends_with(kLargeTag)) {
    if (fileLength <= kLargeTrailerSize) return reading;
    reading.DataEnd = fileLength - kLargeTrailerSize;
    reading.Status = TTrailerStatus::Damaged;
    const std::optional<TSectionTable> large = DecodeLargeTrailer(tail);
    if (!large) return reading;
    table = *large;
  } else {
    const std::string_view small = tail.substr(tail.size() - kTrailerSize);
    reading.DataEnd = fileLength - kTrailerSize;
    reading.Status = TTrailerStatus::Damaged;
    // A small table never stood behind more data than its fields can address.
    if (reading.DataEnd > kSmallOpenEnd || !SmallFieldsInRange(small)) return reading;
    table = DecodeSmallTrailer(small);
  }
  if (dropUnstarted) {
    // Only a split whose bytes another range still claims: one cut off its parent is the
    // sole record of its bytes.
    for (TSectionRange& r : table) {
      const bool claimed = std::any_of(table.begin(), table.end(), [&r](const TSectionRange& o) {
        return &o != &r && o.EndPos > 0 && o.StartPos <= r.StartPos && r.StartPos < o.EndPos;
      });
      if (Unstarted(r) && claimed) r = TSectionRange{};
    }
  }
  if (!PlausibleTable(table, reading.DataEnd)) return reading;
  reading.Status = TTrailerStatus::Valid;
  reading.Ranges = table;
  return reading;
}

std::int64_t LargestFileSize(const std::string& path) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  while (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
    if (folder == folder.parent_path()) break;
    folder = folder.parent_path();
  }
  if (folder.empty()) folder = ".";
  errno = 0;
  const long bits = ::pathconf(folder.c_str(), _PC_FILESIZEBITS);
  // Bits of a signed size: 32 means files up to 2^31 - 1 bytes.
  if (bits <= 1 || bits >= 63) return kLargestSize;
  return std::min((std::int64_t{1} << (bits - 1)) - 1, kLargestSize);
}

TPartFile::~TPartFile() {
  Close();
}

bool TPartFile::OpenExisting(const std::string& path, bool writable) {
  Close();
  const int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW);
  link_ = fd < 0 && errno == ELOOP;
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
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  link_ = fd < 0 && errno == ELOOP;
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

void SystemWriteBack(int fd) {
  // Only starts the write-out of dirty pages; the flush at the end still makes them durable.
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

std::atomic<TPartFile::TFlushAndClose> flushAndClose{&SystemFlushAndClose};
std::atomic<TPartFile::TWriteBack> writeBack{&SystemWriteBack};
std::atomic<TPartFile::TSync> syncFile{&::fsync};
std::atomic<bool> flushInBackground{true};

}  // namespace

void TPartFile::SetFlushAndClose(TFlushAndClose function) {
  flushAndClose = function != nullptr ? function : &SystemFlushAndClose;
}

bool TPartFile::Close() {
  WaitFlushed();  // a flush left to the helper ends before anything else happens
  JoinWriteBack();
  if (fd_ < 0) return true;
  // The table must reach the disk before the file is left alone (pause, error, completion).
  const int result = flushAndClose.load()(std::exchange(fd_, -1));
  return result == 0;
}

void TPartFile::SetFlushInBackground(bool background) {
  flushInBackground = background;
}

void TPartFile::CloseInBackground() {
  WaitFlushed();
  if (fd_ < 0) return;
  const int fd = std::exchange(fd_, -1);
  flushFailed_ = false;
  // A write-back under way may wait for a busy device: the helper waits for it, not the
  // caller's thread, and only then closes the descriptor it uses.
  const auto flush = [this, fd, function = flushAndClose.load()] {
    JoinWriteBack();
    flushFailed_ = function(fd) != 0;
    flushDone_ = true;
  };
  if (!flushInBackground) {
    flush();
    return;
  }
  flushDone_ = false;
  try {
    flushing_ = std::thread(flush);
  } catch (const std::system_error&) {
    flush();  // no thread to be had: flush here, as Close does
  }
}

void TPartFile::SetSync(TSync function) {
  syncFile = function != nullptr ? function : &::fsync;
}

void TPartFile::SyncInBackground() {
  WaitFlushed();
  if (fd_ < 0) return;
  flushFailed_ = false;
  // The descriptor stays open until Close, which joins the helper first.
  const auto sync = [this, fd = fd_, function = syncFile.load()] {
    flushFailed_ = function(fd) != 0;
    flushDone_ = true;
  };
  flushDone_ = false;
  try {
    flushing_ = std::thread(sync);
  } catch (const std::system_error&) {
    sync();
  }
}

void TPartFile::SetWriteBack(TWriteBack function) {
  writeBack = function != nullptr ? function : &SystemWriteBack;
}

void TPartFile::StartWriteBack() {
  if (fd_ < 0 || !writeBackDone_) return;
  JoinWriteBack();
  writeBackDone_ = false;
  try {
    writeBack_ = std::thread([this, fd = fd_, function = writeBack.load()] {
      function(fd);
      writeBackDone_ = true;
    });
  } catch (const std::system_error&) {
    writeBackDone_ = true;  // only a head start: the flush at the end does the work anyway
  }
}

void TPartFile::JoinWriteBack() {
  if (writeBack_.joinable()) writeBack_.join();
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
