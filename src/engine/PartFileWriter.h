#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/PartFile.h"

// The partial file of a job as it writes it: the data, then the section table as a trailer
// behind the data end. It keeps the file's length after the last good write, so that a
// table written over a shorter one cuts the stale bytes behind it and a failed write can be
// undone. The job keeps the table and the data end; every method that writes the table takes
// both.
class TPartFileWriter {
 public:
  bool IsOpen() const { return file_.IsOpen(); }
  // The last open or create failed because another download holds the file, or because its
  // name is a symbolic link (see TPartFile).
  bool Busy() const { return file_.Busy(); }
  bool Link() const { return file_.Link(); }

  // Opens the existing file for writing; on failure it stays closed.
  bool OpenExisting(const std::string& path);
  // Creates the file empty; on failure a file left behind is removed, unless another
  // download holds it (it made it meanwhile) or it is a link (somebody's).
  bool Create(const std::string& path);
  void Close();

  // Writes `table` behind `dataEnd` and cuts stale bytes behind it.
  bool WriteTrailer(const TSectionTable& table, std::int64_t dataEnd);
  // Writes data bytes at `position`.
  bool WriteData(std::int64_t position, std::string_view bytes);
  // Puts the file back as it was after a good write whose file was `length` bytes long: its
  // table `table` behind `dataEnd`. Shrinking and rewriting blocks the file already had works
  // on a full disk too. False when the file is too short for that or a step fails.
  bool Restore(const TSectionTable& table, std::int64_t dataEnd, std::int64_t length);
  // Empties the file; false when that failed.
  bool Empty();
  // Cuts the file to `length` bytes, its whole data, and closes it, leaving the flush to a
  // helper (see TPartFile::CloseInBackground). False, with the file open, when the file is
  // shorter than that (cutting never adds bytes) or the cut fails.
  bool CutToComplete(std::int64_t length);
  // Flushes the open file to the disk in the background (see TPartFile::SyncInBackground).
  void SyncInBackground() { file_.SyncInBackground(); }
  // False when the flush after CutToComplete failed: the bytes may not be on the disk.
  bool WaitFlushed() { return file_.WaitFlushed(); }
  bool FlushDone() const { return file_.FlushDone(); }

  // The file's length after the last good write (or as opened).
  std::int64_t WrittenLength() const { return length_; }

  // What the table behind the data says: of the open file, or else of the file at `path`,
  // read without opening it for writing (split-off ranges without a byte are then dropped).
  TTrailerReading ReadTable(const std::string& path) const;

 private:
  TPartFile file_;
  std::int64_t length_ = 0;
  std::int64_t unsentToDisk_ = 0;  // data written since the last write-back was started
};

// True when the file system of the partial file `path` has room for the rest of a file of
// `fileSize` bytes beyond `dataEnd`, its table and a tenth more; also when the size is not
// known or the free space cannot be asked.
bool EnoughDiskSpace(const std::string& path, std::int64_t fileSize, std::int64_t dataEnd,
                     const TSectionTable& table);
