#pragma once
#include <string>

#include "base/ProgramTitle.h"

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
