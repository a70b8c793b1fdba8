/*
 * Wraps one product's key in the per-user registry store. The constructor builds the key path from
 * the product name; each read or write first creates that key, then goes through whichever store
 * Store() resolves at that moment.
 */
#include "base/ProgramRegistry.h"

#include "base/Platform.h"

TProgramRegistry::TProgramRegistry(std::string_view productName, TRegistryStore* store)
    : ProductName(productName), store_(store) {
  // Ensures exactly one leading backslash: "Tool" and "\Tool" both become "\Tool", and "" becomes
  // "\".
  if (ProductName.empty() || ProductName.front() != '\\') ProductName.insert(0, "\\");
  KeyPath = "\\Software\\Orvel" + ProductName;
}

TRegistryStore& TProgramRegistry::Store() {
  // Resolved on each call, so a wrapper without its own store follows the platform's current
  // registry.
  return store_ != nullptr ? *store_ : Platform().Registry();
}

bool TProgramRegistry::WriteValue(std::string_view name, std::string_view text) {
  TRegistryStore& store = Store();
  if (!store.CreateKey(TRegistryRoot::CurrentUser, KeyPath)) return false;
  return store.WriteValue(TRegistryRoot::CurrentUser, KeyPath, name,
                          {TRegistryValueKind::String, std::string(text)});
}

std::string TProgramRegistry::ReadValue(std::string_view name) {
  TRegistryStore& store = Store();
  // A read opens the key for writing as well, so it creates the product key when missing.
  if (!store.CreateKey(TRegistryRoot::CurrentUser, KeyPath)) return {};
  TRegistryValue value = store.ReadValue(TRegistryRoot::CurrentUser, KeyPath, name);
  switch (value.Kind) {
    case TRegistryValueKind::Missing:
      return {};
    case TRegistryValueKind::String:
      return std::move(value.Data);
    case TRegistryValueKind::Integer:
    case TRegistryValueKind::Binary:
      break;
  }
  // Reached for integer and binary values, so callers expecting text get an exception rather than
  // raw data.
  throw ERegistryError("registry value \"" + std::string(name) + "\" under \"" + KeyPath +
                       "\" is not a string");
}
