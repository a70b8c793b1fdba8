#include "base/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

constexpr mode_t kNewFileMode = 0600;

// The errno of a failed write; a write that makes no progress counts as a full disk.
int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return ENOSPC;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

mode_t ModeFor(const std::filesystem::path& file, TFileMode mode) {
  struct stat info {};
  if (mode == TFileMode::KeepReplaced && ::stat(file.c_str(), &info) == 0)
    return info.st_mode & 07777;
  return kNewFileMode;
}

// 0 or the errno of the first step that failed; the temporary is closed in every case.
int FillTemporary(int fd, const std::filesystem::path& file, std::string_view data,
                  TFileMode mode) {
  int failure = ::fchmod(fd, ModeFor(file, mode)) == 0 ? 0 : errno;
  if (failure == 0) failure = WriteAll(fd, data);
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  return failure;
}

// Makes the rename itself durable. A folder that cannot be opened or synced changes nothing
// for the caller: the new file is in place either way.
void SyncFolder(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.parent_path();
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& file, std::string_view data, TFileMode mode,
                         int* error) {
  std::string temporary = file.string() + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
  int failure = fd < 0 ? errno : FillTemporary(fd, file, data, mode);
  if (fd >= 0 && failure == 0 && ::rename(temporary.c_str(), file.c_str()) != 0) failure = errno;
  if (failure != 0) {
    if (fd >= 0) ::unlink(temporary.c_str());
    if (error != nullptr) *error = failure;
    return false;
  }
  SyncFolder(file);
  return true;
}
