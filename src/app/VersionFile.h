#pragma once

// The rules of the new-version check that need no window: reading the version file the
// product's site publishes, comparing versions, and whether the automatic check is due.
// The version file comes from the network, so it may hold anything; nothing here trusts it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A version: four numbers, the most significant first.
using TVersionNumbers = std::array<std::int32_t, 4>;

// "a.b.c.d" with blanks around it: four decimal numbers of at most 32 bits (signs, blanks or
// anything else inside make it no version).
std::optional<TVersionNumbers> ParseVersion(std::string_view text);
// Compares all four numbers in order, the first difference deciding.
bool IsNewerVersion(const TVersionNumbers& remote, const TVersionNumbers& own);

// The line after which the file's text is not meant for the user.
inline constexpr std::string_view kVersionFileSeparator = "<5C0E9A41-7B3D-4F26-9E81-2D64B7A0C3F5>";
// A version file is a few lines; anything larger is not one.
inline constexpr std::size_t kMaxVersionFileSize = 64 * 1024;
// The description is shown in a message box; a longer one is cut there (at a character's
// start) and ends in "...".
inline constexpr std::size_t kMaxDescriptionLength = 2000;

struct TVersionFile {
  TVersionNumbers Version{};
  std::string VersionText;   // the first line without the blanks around it
  std::string InstallerURL;  // the second line without the blanks around it; "" when none
  std::string Description;   // the third line on, before the separator, blanks trimmed
};

enum class TVersionFileStatus {
  Ok,
  TooLarge,   // more than kMaxVersionFileSize bytes
  NoVersion,  // the first line is not a version (or there is no first line)
};

struct TVersionFileResult {
  TVersionFileStatus Status = TVersionFileStatus::NoVersion;
  TVersionFile File;
};

// Lines end in CR LF (a bare LF is taken as well).
TVersionFileResult ParseVersionFile(std::string_view bytes);

// What the check does with what it read.
enum class TUpdateVerdict {
  Offer,   // ask whether to download the new version
  Silent,  // a newer version without a description: nothing is said
  Latest,  // not newer: "you have the latest version" when asked by hand
  Error,   // no version, or a newer one whose installer address is not a download address
};
TUpdateVerdict JudgeVersionFile(const TVersionFileResult& result, const TVersionNumbers& own);

// Whether the automatic check is due in this run: only with useAutoFU, and then unless the
// stored day number of the last check (lastFUDate; "" when not stored) plus intervalDays
// lies after today. A stored value that is no number leaves the check due.
bool UpdateCheckDue(bool useAutoFU, std::int32_t intervalDays, std::string_view lastFUDate,
                    std::int64_t today);
