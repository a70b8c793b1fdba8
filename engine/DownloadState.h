#pragma once

#include <cstdint>

// Download states, shared by the job, the list entry, the list file and the windows. The
// byte values are stored in the list file.
enum TDownloadState : std::uint8_t {
  dsPause = 0,
  dsPausing = 1,
  dsDownloaded = 2,
  dsDownloading = 3,
  dsError = 4,
  dsErroring = 5,
  dsWaiting = 6,
};

// What a downloading job is doing right now.
enum TDownloadSubState : std::uint8_t {
  dssConnecting = 0,
  dssSendingRequest = 1,
  dssReceiving = 2,
};

// Sizes and offsets are signed 32-bit; this value marks an open end (size not known yet)
// and is also the largest valid size or offset.
constexpr std::int32_t kOpenEnd = 999999999;
