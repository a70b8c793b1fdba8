#include "engine/PartFileWriter.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/Platform.h"
#include "base/Rounding.h"

namespace {
// Large enough that a thread per step costs nothing beside the data; small enough that the
// final flush of a fast download finds little left.
constexpr std::int64_t kWriteBackStep = 16 * 1024 * 1024;
}  // namespace

bool TPartFileWriter::OpenExisting(const std::string& path) {
  if (!file_.OpenExisting(path, true)) return false;
  length_ = file_.Length().value_or(0);
  return true;
}

bool TPartFileWriter::Create(const std::string& path) {
  if (!file_.Create(path)) {
    // A file another job holds (it made it meanwhile) is that job's, not a half-made one;
    // a link is somebody's, and stays.
    std::error_code error;
    if (!file_.Busy() && !file_.Link()) std::filesystem::remove(path, error);
    return false;
  }
  length_ = file_.Length().value_or(0);
  return true;
}

void TPartFileWriter::Close() {
  file_.Close();
  length_ = 0;
  unsentToDisk_ = 0;
}

bool TPartFileWriter::WriteTrailer(const TSectionTable& table, std::int64_t dataEnd) {
  const std::string trailer = EncodeTrailer(table, dataEnd);
  if (!file_.WriteAt(dataEnd, trailer)) return false;
  const std::int64_t end = dataEnd + static_cast<std::int64_t>(trailer.size());
  // Stale bytes behind the trailer would hide it from the next reader.
  if (length_ > end && !file_.Truncate(end)) return false;
  length_ = end;
  return true;
}

bool TPartFileWriter::WriteData(std::int64_t position, std::string_view bytes) {
  if (!file_.WriteAt(position, bytes)) return false;
  length_ = std::max(length_, position + static_cast<std::int64_t>(bytes.size()));
  // The disk keeps pace with the download instead of taking it all at the final flush.
  unsentToDisk_ += static_cast<std::int64_t>(bytes.size());
  if (unsentToDisk_ >= kWriteBackStep) {
    unsentToDisk_ = 0;
    file_.StartWriteBack();
  }
  return true;
}

bool TPartFileWriter::Restore(const TSectionTable& table, std::int64_t dataEnd,
                              std::int64_t length) {
  const std::int64_t trailerEnd = dataEnd + TrailerSizeFor(table, dataEnd);
  if (length < trailerEnd) return false;
  return file_.Truncate(trailerEnd) && WriteTrailer(table, dataEnd);
}

bool TPartFileWriter::Empty() {
  const bool emptied = file_.Truncate(0);
  length_ = 0;
  return emptied;
}

bool TPartFileWriter::CutToComplete(std::int64_t length) {
  const std::optional<std::int64_t> current = file_.Length();
  if (!current || *current < length || !file_.Truncate(length)) return false;
  // The data reaches the disk while the job waits for the tick that tells the entry; that
  // tick waits for the flush before the entry renames the file.
  file_.CloseInBackground();
  length_ = 0;
  return true;
}

TTrailerReading TPartFileWriter::ReadTable(const std::string& path) const {
  TTrailerReading reading;
  const auto readFrom = [&reading](const TPartFile& file, bool dropUnstarted) {
    const std::int64_t length = file.Length().value_or(0);
    if (length <= kTrailerSize) return;
    const std::int64_t tailSize = std::min<std::int64_t>(length, kLargeTrailerSize);
    const auto tail = file.ReadAt(length - tailSize, static_cast<std::size_t>(tailSize));
    if (tail) reading = ReadTrailer(length, *tail, dropUnstarted);
  };

  if (file_.IsOpen()) {
    readFrom(file_, false);
  } else {
    std::error_code error;
    TPartFile file;
    if (std::filesystem::exists(path, error) && file.OpenExisting(path, false))
      readFrom(file, true);
  }
  return reading;
}

bool EnoughDiskSpace(const std::string& path, std::int64_t fileSize, std::int64_t dataEnd,
                     const TSectionTable& table) {
  if (fileSize <= 0 || fileSize == kOpenEnd) return true;
  std::int64_t available = -1;
  try {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    available = Platform().FreeDiskSpace(folder.empty() ? std::string(".") : folder.string());
  } catch (...) {
    return true;  // a failing query never blocks a download
  }
  const std::int64_t needed =
      fileSize - dataEnd + TrailerSizeFor(table, fileSize) + R(static_cast<double>(fileSize) / 10);
  return available < 0 || available >= needed;
}
