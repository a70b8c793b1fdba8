#pragma once

#include <filesystem>
#include <string_view>

enum class TFileMode {
  // A new file is readable by its owner only; a replaced one keeps the mode it had.
  KeepReplaced,
  // Readable by its owner only, whatever the replaced file allowed: files holding logins.
  OwnerOnly,
};

// Replaces a file as a whole: a reader sees the old contents or the new, never a part, and a
// crash, a full disk or a refused write leaves the old file as it was.
//
// The data goes to a temporary file in the target's folder (a rename cannot cross file
// systems), which is synced and renamed over the target; the folder is synced too, so that
// the rename itself survives a crash. On failure the temporary is removed, false comes back
// and, when error is given, the errno of the step that failed.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view data,
                         TFileMode mode = TFileMode::KeepReplaced, int* error = nullptr);
