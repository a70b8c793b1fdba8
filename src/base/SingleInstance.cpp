#include "base/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "base/RuntimeFolder.h"

namespace {

// A look by InstanceLockHeld holds the lock (shared) for a moment; a start that meets it tries
// again before it takes itself for the second instance.
constexpr int kAcquireAttempts = 10;
constexpr auto kAcquirePause = std::chrono::milliseconds(20);

int Lock(int file, int operation) {
  int result;
  do {
    result = ::flock(file, operation | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

}  // namespace

bool InstanceLockHeld(const std::string& title) {
  const std::string path = RuntimeFile(title, ".lock");
  if (path.empty()) return false;
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (file < 0) return false;
  const bool held = Lock(file, LOCK_SH) == EWOULDBLOCK;
  ::close(file);  // frees the shared lock, if it was taken
  return held;
}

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
  int failure = Lock(file, LOCK_EX);
  for (int attempt = 1; failure == EWOULDBLOCK && attempt < kAcquireAttempts; ++attempt) {
    std::this_thread::sleep_for(kAcquirePause);
    failure = Lock(file, LOCK_EX);
  }
  if (failure != 0) {
    ::close(file);
    return false;
  }
  lockFile_ = file;
  return true;
}
