#pragma once

// A registry store held in memory, for tests: three roots, key paths compared without regard
// to case (leading, trailing and doubled "\" ignored), value names compared exactly. Values
// keep their kind, so a test can plant an Integer or Binary value where the program expects a
// string and see how it copes.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/RegistryStore.h"

class TMemoryRegistryStore : public TRegistryStore {
 public:
  bool KeyExists(TRegistryRoot root, std::string_view key) override;
  // Creates the key and every missing parent; false only when ReadOnly.
  bool CreateKey(TRegistryRoot root, std::string_view key) override;
  // Removes the key, its values and its subkeys; false when it does not exist (or is a root).
  bool DeleteKey(TRegistryRoot root, std::string_view key) override;
  // Names of the direct subkeys as first written, in case-insensitive order.
  std::vector<std::string> SubKeys(TRegistryRoot root, std::string_view key) override;
  std::vector<std::string> ValueNames(TRegistryRoot root, std::string_view key) override;

  TRegistryValue ReadValue(TRegistryRoot root, std::string_view key,
                           std::string_view name) override;
  bool WriteValue(TRegistryRoot root, std::string_view key, std::string_view name,
                  const TRegistryValue& value) override;
  bool DeleteValue(TRegistryRoot root, std::string_view key, std::string_view name) override;

  // Convenience for tests: a string value, "" when missing or of another kind.
  std::string ReadString(TRegistryRoot root, std::string_view key, std::string_view name);

  // When set, every change fails (returns false) and leaves the store as it was.
  bool ReadOnly = false;
  // When set, existing keys still open (CreateKey succeeds for them) but no value can be
  // written or deleted: the INI store whose file cannot be replaced behaves so.
  bool RefuseChanges = false;

 private:
  struct TKey {
    std::string Path;  // as first written, without outer "\"
    std::map<std::string, TRegistryValue> Values;
  };
  using TKeys = std::map<std::string, TKey>;  // by lower-case path

  TKeys& Keys(TRegistryRoot root) { return roots_[static_cast<int>(root)]; }
  TKey* Find(TRegistryRoot root, std::string_view key);

  std::map<int, TKeys> roots_;
};
