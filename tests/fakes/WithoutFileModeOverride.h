#pragma once

#include <linux/capability.h>

#include <functional>

// Runs `work` on a thread of its own that file modes bind as they bind a user: as root the
// thread drops the capabilities that pass over them (capabilities belong to a thread), so
// that a folder of mode 0555 refuses new files there too. The call waits for `work`.
void WithoutFileModeOverride(const std::function<void()>& work);

// The same on the calling thread while this lives, for work that must stay on its thread (a
// message box of the main window); the thread gets the capabilities back at the end.
class TFileModesBindThisThread {
 public:
  TFileModesBindThisThread();
  ~TFileModesBindThisThread();
  TFileModesBindThisThread(const TFileModesBindThisThread&) = delete;
  TFileModesBindThisThread& operator=(const TFileModesBindThisThread&) = delete;

 private:
  bool saved_ = false;
  __user_cap_data_struct before_[_LINUX_CAPABILITY_U32S_3] = {};
};
