#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

// The line a failed write to the program's settings store puts in the log, up to its reason.
inline const std::string kSettingsNotSaved =
    "Tarvex: settings \\Software\\Orvel\\Tarvex was not saved: ";

// What `work` prints on stderr, the program's log. A save failure shows its message box once
// per run, so the log is where every failure shows.
inline std::string StderrOf(const std::function<void()>& work) {
  testing::internal::CaptureStderr();
  work();
  return testing::internal::GetCapturedStderr();
}
