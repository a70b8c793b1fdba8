#pragma once

#include <string>
#include <string_view>
#include <vector>

// The per-user store of named values under key paths ("\Software\Orvel\Tarvex"), one store
// per root. Key paths compare without regard to case; value names keep theirs.
enum class TRegistryRoot { CurrentUser, LocalMachine, ClassesRoot };

enum class TRegistryValueKind { Missing, String, Integer, Binary };

struct TRegistryValue {
  TRegistryValueKind Kind = TRegistryValueKind::Missing;
  std::string Data;  // the text of a string, the decimal form of an integer, raw bytes
};

class TRegistryStore {
 public:
  virtual ~TRegistryStore() = default;

  virtual bool KeyExists(TRegistryRoot root, std::string_view key) = 0;
  virtual bool CreateKey(TRegistryRoot root, std::string_view key) = 0;
  // Removes the key with its values and subkeys.
  virtual bool DeleteKey(TRegistryRoot root, std::string_view key) = 0;
  virtual std::vector<std::string> SubKeys(TRegistryRoot root, std::string_view key) = 0;
  virtual std::vector<std::string> ValueNames(TRegistryRoot root, std::string_view key) = 0;

  virtual TRegistryValue ReadValue(TRegistryRoot root, std::string_view key,
                                   std::string_view name) = 0;
  // Writes create the key when missing; each write reaches the disk whole or not at all.
  virtual bool WriteValue(TRegistryRoot root, std::string_view key, std::string_view name,
                          const TRegistryValue& value) = 0;
  virtual bool DeleteValue(TRegistryRoot root, std::string_view key, std::string_view name) = 0;
};
