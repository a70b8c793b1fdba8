#include "fakes/WithoutFileModeOverride.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace {

void DropFileModeOverride() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return;
  for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
    data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
  ::syscall(SYS_capset, &header, data);
}

}  // namespace

void WithoutFileModeOverride(const std::function<void()>& work) {
  std::thread thread([&work] {
    DropFileModeOverride();
    work();
  });
  thread.join();
}
