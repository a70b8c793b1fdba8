#pragma once

#include <functional>

// Runs `work` on a thread of its own that file modes bind as they bind a user: as root the
// thread drops the capabilities that pass over them (capabilities belong to a thread), so
// that a folder of mode 0555 refuses new files there too. The call waits for `work`.
void WithoutFileModeOverride(const std::function<void()>& work);
