#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "engine/DownloadState.h"

// One record of a job's section table: the bytes from StartPos up to Position are present,
// the range ends before EndPos (kOpenEnd while the size is not known), and ViaProxy is 1 when
// the last bytes came through a proxy. A record of zeros is empty.
struct TSectionRange {
  std::int64_t StartPos = 0;
  std::int64_t Position = 0;
  std::int64_t EndPos = 0;
  std::int32_t ViaProxy = 0;

  bool operator==(const TSectionRange&) const = default;
};

constexpr int kSectionRecords = 11;
using TSectionTable = std::array<TSectionRange, kSectionRecords>;

// The table is stored behind the data of a partial file in one of two layouts.
//
// Small: 11 records of four little-endian 32-bit integers, 176 bytes, the open end written
// as 999999999. Every download whose positions, ends and data end stay below that value
// writes it, so files of either program generation read alike, byte for byte.
//
// Large: 11 records of four little-endian 64-bit integers, then the CRC-32 of those
// 352 bytes and the tag "TVXLARGE" as the file's last bytes. Read as a small table, the
// tag's halves are an end and a proxy mark out of range, so no reader takes one layout for
// the other.
constexpr int kTrailerSize = kSectionRecords * 16;
constexpr int kLargeTrailerSize = kSectionRecords * 32 + 4 + 8;
constexpr std::int32_t kSmallOpenEnd = 999999999;
using TTrailerBytes = std::array<char, kTrailerSize>;

// True when the small layout holds the table and a data part of `dataEnd` bytes.
bool FitsSmallTrailer(const TSectionTable& table, std::int64_t dataEnd);
// The layout a job writes behind `dataEnd` bytes: the small one whenever it fits.
std::string EncodeTrailer(const TSectionTable& table, std::int64_t dataEnd);
int TrailerSizeFor(const TSectionTable& table, std::int64_t dataEnd);

// Only for tables that fit (FitsSmallTrailer).
TTrailerBytes EncodeSmallTrailer(const TSectionTable& table);
TSectionTable DecodeSmallTrailer(std::string_view bytes);  // bytes.size() must be kTrailerSize
std::string EncodeLargeTrailer(const TSectionTable& table);
// Nothing when the bytes lack the tag or their checksum does not match.
std::optional<TSectionTable> DecodeLargeTrailer(std::string_view bytes);

// What the tail of a partial file says. A file no longer than its table is not read at all;
// a large table whose checksum fails, or any table that could not have been written by a job
// (a field out of range, a proxy mark other than 0 or 1, a stretch that ends before it
// starts or claims bytes behind the data part, or no range at all), is damaged, and the
// download starts afresh.
enum class TTrailerStatus { NotRead, Damaged, Valid };

struct TTrailerReading {
  TTrailerStatus Status = TTrailerStatus::NotRead;
  std::int64_t DataEnd = 0;  // file length - table, when read
  TSectionTable Ranges{};    // the table, when valid
};

// `tail` holds the last kLargeTrailerSize bytes of a file of `fileLength` bytes (or fewer
// bytes when the file is shorter). With dropUnstarted, ranges that were split off and never
// received a byte are cleared before the check: their part is planned again.
TTrailerReading ReadTrailer(std::int64_t fileLength, std::string_view tail, bool dropUnstarted);

// True when the table could have been written by a job with `dataEnd` bytes of data.
bool PlausibleTable(const TSectionTable& table, std::int64_t dataEnd);

// The largest file the file system that holds `path` (or its nearest existing folder) can
// store, or kLargestSize when it does not say or says more.
std::int64_t LargestFileSize(const std::string& path);

// The open partial file: positioned reads and writes on a file descriptor. Every operation
// reports failure by its result; a short write counts as a failure.
class TPartFile {
 public:
  TPartFile() = default;
  ~TPartFile();
  TPartFile(const TPartFile&) = delete;
  TPartFile& operator=(const TPartFile&) = delete;

  // Opens a file that exists; never creates one. Opened writable, the file is locked for
  // this object until it closes: a second writer fails, and Busy tells why.
  bool OpenExisting(const std::string& path, bool writable);
  // Creates the file empty (or empties it) for reading and writing, locked as above; a
  // file another writer holds is left as it is.
  bool Create(const std::string& path);
  // The last open or create failed because another writer holds the file.
  bool Busy() const { return busy_; }
  // The last open or create failed because the name is a symbolic link, which is never
  // followed: in a shared folder it could point at any file of the user's.
  bool Link() const { return link_; }
  bool IsOpen() const { return fd_ >= 0; }
  // Flushes to the disk and closes; nothing happens when not open. False when the flush or
  // the close failed: the bytes may not be on the disk.
  bool Close();
  // Closes at once and leaves the flush to a helper thread. WaitFlushed waits for it, and so
  // do every open, Close and the destructor. Meant for a completed file: its flush takes
  // a second per gigabyte, time in which the job only waits for its next tick anyway.
  void CloseInBackground();
  // Flushes the open file to the disk on the helper thread and keeps it open: the machine is
  // about to sleep and may never wake. Writes may go on meanwhile; WaitFlushed tells.
  void SyncInBackground();
  // False when the last background flush or close failed (until the next one starts).
  bool WaitFlushed();
  // No background flush is under way: WaitFlushed returns at once.
  bool FlushDone() const { return flushDone_.load(); }
  // Tests on virtual time flush in the caller's thread, so that a completion does not
  // depend on how fast the helper runs in real time.
  static void SetFlushInBackground(bool background);

  // How a descriptor is flushed and closed: 0 on success. Tests put a failing one in; null
  // puts back the system's.
  using TFlushAndClose = int (*)(int fd);
  static void SetFlushAndClose(TFlushAndClose function);
  // How SyncInBackground flushes a descriptor it keeps: 0 on success; null puts back fsync.
  using TSync = int (*)(int fd);
  static void SetSync(TSync function);

  // Has the kernel start writing the file's dirty pages to the disk, on a helper thread (the
  // request may wait for the device), and returns at once; nothing when one is under way.
  // A fast download otherwise ends with the whole file still to be written, a second per
  // gigabyte before the completed file may be renamed. Close waits for the helper, and so
  // does the flush of CloseInBackground, on its own thread.
  void StartWriteBack();
  // How StartWriteBack asks for the write-back; null puts back the system's.
  using TWriteBack = void (*)(int fd);
  static void SetWriteBack(TWriteBack function);

  std::optional<std::int64_t> Length() const;
  bool WriteAt(std::int64_t offset, std::string_view bytes);
  std::optional<std::string> ReadAt(std::int64_t offset, std::size_t count) const;
  bool Truncate(std::int64_t length);

 private:
  bool Lock(int fd);
  void JoinWriteBack();

  int fd_ = -1;
  bool busy_ = false;
  bool link_ = false;
  bool flushFailed_ = false;  // written by the helper, read after joining it
  std::atomic<bool> flushDone_{true};
  std::thread flushing_;  // flushes and closes a descriptor this object no longer holds
  std::atomic<bool> writeBackDone_{true};
  std::thread writeBack_;  // starts the write-back of the descriptor this object holds
};
