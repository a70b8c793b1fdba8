#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/RegistryStore.h"

// The registry as text files: one INI-like file per root ("HKCU.ini", "HKLM.ini",
// "HKCR.ini") in one folder. Every call reads the file afresh, and every change rewrites it
// whole through a temporary file renamed over the old one, under an advisory lock held
// across the read-modify-write, so that the program, a second instance and the add-ins can
// share the values without losing each other's writes. Files are the user's alone (0600, the
// folder 0700 when we create it). A damaged or truncated file yields what can still be read.
class TIniRegistryStore : public TRegistryStore {
 public:
  explicit TIniRegistryStore(std::filesystem::path folder);

  bool KeyExists(TRegistryRoot root, std::string_view key) override;
  bool CreateKey(TRegistryRoot root, std::string_view key) override;
  bool DeleteKey(TRegistryRoot root, std::string_view key) override;
  std::vector<std::string> SubKeys(TRegistryRoot root, std::string_view key) override;
  std::vector<std::string> ValueNames(TRegistryRoot root, std::string_view key) override;

  TRegistryValue ReadValue(TRegistryRoot root, std::string_view key,
                           std::string_view name) override;
  bool WriteValue(TRegistryRoot root, std::string_view key, std::string_view name,
                  const TRegistryValue& value) override;
  bool DeleteValue(TRegistryRoot root, std::string_view key, std::string_view name) override;

  const std::filesystem::path& Folder() const { return folder_; }
  // The file that holds one root ("HKCU.ini" and so on inside the folder).
  std::filesystem::path FileOf(TRegistryRoot root) const;

  // $XDG_CONFIG_HOME/Orvel, else $HOME/.config/Orvel: where the program keeps its store.
  static std::filesystem::path DefaultFolder();

 private:
  std::filesystem::path folder_;
};
