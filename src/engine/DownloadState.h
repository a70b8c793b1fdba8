#pragma once

#include <cstdint>
#include <limits>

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

// Sizes and offsets are signed 64-bit. kOpenEnd marks an open end (size not known yet); it
// lies above every size the engine takes, so that no real size can be mistaken for it.
constexpr std::int64_t kOpenEnd = std::numeric_limits<std::int64_t>::max();
// The largest size the engine takes, whatever the file system holds: far enough below the
// marker that sums of offsets, chunk lengths, the table and the free-space margin never
// overflow (4 EiB, beyond any file system Linux mounts today).
constexpr std::int64_t kLargestSize = std::int64_t{1} << 62;
