#pragma once

#include <array>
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
  std::int32_t StartPos = 0;
  std::int32_t Position = 0;
  std::int32_t EndPos = 0;
  std::int32_t ViaProxy = 0;

  bool operator==(const TSectionRange&) const = default;
};

constexpr int kSectionRecords = 11;
using TSectionTable = std::array<TSectionRange, kSectionRecords>;

// The table as it is stored behind the data of a partial file: 11 records of four
// little-endian 32-bit integers. The progress window draws the section indicator from the
// same bytes.
constexpr int kTrailerSize = kSectionRecords * 16;
using TTrailerBytes = std::array<char, kTrailerSize>;

TTrailerBytes EncodeTrailer(const TSectionTable& table);
TSectionTable DecodeTrailer(std::string_view bytes);  // bytes.size() must be kTrailerSize

// What the tail of a partial file says. A file of a trailer's size or less, or one too long
// for the engine's 32-bit offsets, is not read at all; a read table that could not have been
// written by a job (a field out of 0..kOpenEnd, a proxy mark other than 0 or 1, a stretch
// that ends before it starts or claims bytes behind the data part, or no range at all) is
// damaged, and the download starts afresh.
enum class TTrailerStatus { NotRead, Damaged, Valid };

struct TTrailerReading {
  TTrailerStatus Status = TTrailerStatus::NotRead;
  std::int32_t DataEnd = 0;  // file length - trailer, when read
  TSectionTable Ranges{};    // the table, when valid
};

// `tail` holds the last kTrailerSize bytes of a file of `fileLength` bytes (or fewer bytes
// when the file is shorter). With dropUnstarted, ranges that were split off and never
// received a byte are cleared before the check: their part is planned again.
TTrailerReading ReadTrailer(std::int64_t fileLength, std::string_view tail, bool dropUnstarted);

// True when the table could have been written by a job with `dataEnd` bytes of data.
bool PlausibleTable(const TSectionTable& table, std::int32_t dataEnd);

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
  bool IsOpen() const { return fd_ >= 0; }
  // Flushes to the disk and closes; nothing happens when not open. False when the flush or
  // the close failed: the bytes may not be on the disk.
  bool Close();
  // Closes at once and leaves the flush to a helper thread. WaitFlushed waits for it, and so
  // do every open, Close and the destructor. Meant for a completed file: its flush takes
  // a second per gigabyte, time in which the job only waits for its next tick anyway.
  void CloseInBackground();
  // False when the last background flush or close failed (until the next one starts).
  bool WaitFlushed();

  // How a descriptor is flushed and closed: 0 on success. Tests put a failing one in; null
  // puts back the system's.
  using TFlushAndClose = int (*)(int fd);
  static void SetFlushAndClose(TFlushAndClose function);

  std::optional<std::int64_t> Length() const;
  bool WriteAt(std::int64_t offset, std::string_view bytes);
  std::optional<std::string> ReadAt(std::int64_t offset, std::size_t count) const;
  bool Truncate(std::int64_t length);

 private:
  bool Lock(int fd);

  int fd_ = -1;
  bool busy_ = false;
  bool flushFailed_ = false;  // written by the helper, read after joining it
  std::thread flushing_;      // flushes and closes a descriptor this object no longer holds
};
