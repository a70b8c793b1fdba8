#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "base/RegistryStore.h"

// Raised by a read that finds a value of another kind than a string under the product key.
class ERegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The program's own values, all strings, under "\Software\Orvel\<product>" of the per-user
// store. The program and its add-ins reach their values only through this class.
class TProgramRegistry {
 public:
  // `store` is the store to use; null means the platform's per-user store, looked up at each
  // call so that a wrapper can be made before the platform is installed.
  explicit TProgramRegistry(std::string_view productName, TRegistryStore* store = nullptr);

  // Creates the key when missing and writes Text as a string value; false when the key could
  // not be opened or the value not be written.
  bool WriteValue(std::string_view name, std::string_view text);
  // Creates the key when missing; a missing value reads as "". A value of another kind raises
  // ERegistryError.
  std::string ReadValue(std::string_view name);

  std::string ProductName;  // with a leading "\"
  std::string KeyPath;      // "\Software\Orvel" + ProductName

 private:
  TRegistryStore& Store();

  TRegistryStore* store_;  // not owned; null = the platform's
};
