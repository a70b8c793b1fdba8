#include "base/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/RuntimeFolder.h"

TSingleInstance::TSingleInstance(const std::string& title) : title_(title) {}

TSingleInstance::~TSingleInstance() {
  if (lockFile_ >= 0) ::close(lockFile_);
}

bool TSingleInstance::Acquire() {
  if (lockFile_ >= 0) return true;
  const std::string path = RuntimeFile(title_, ".lock");
  if (path.empty()) return false;
  // Close-on-exec: a program we start (a virus scanner, a browser) must not inherit the lock
  // and keep it after we are gone.
  const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (file < 0) return false;
  int result;
  do {
    result = ::flock(file, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    ::close(file);
    return false;
  }
  lockFile_ = file;
  return true;
}
