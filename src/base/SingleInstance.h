#pragma once
#include <string>

#include "base/ProgramTitle.h"

// True when some process holds the instance lock of `title`: a first instance is running or
// still starting. Looks without taking the lock from anybody.
bool InstanceLockHeld(const std::string& title = kProgramTitle);

// One instance per user: an advisory lock on a file in $XDG_RUNTIME_DIR (else a private
// per-user folder under /tmp), freed by the kernel when the process dies.
class TSingleInstance {
 public:
  explicit TSingleInstance(const std::string& title = kProgramTitle);
  ~TSingleInstance();
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;
  // True when this process holds the lock now (it is the first instance).
  bool Acquire();

 private:
  std::string title_;
  int lockFile_ = -1;  // open while the lock is held
};
