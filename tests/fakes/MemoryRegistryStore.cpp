#include "fakes/MemoryRegistryStore.h"

#include <algorithm>
#include <cctype>

namespace {

// "\Software\\Orvel\" and "software\orvel" name the same key: outer and doubled separators
// are dropped, and the comparison form is lower case.
std::string CleanPath(std::string_view key) {
  std::string path;
  std::size_t start = 0;
  while (start <= key.size()) {
    const std::size_t end = std::min(key.find('\\', start), key.size());
    if (end > start) {
      if (!path.empty()) path += '\\';
      path.append(key.substr(start, end - start));
    }
    start = end + 1;
  }
  return path;
}

std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool IsDirectChild(const std::string& parent, const std::string& candidate) {
  if (parent.empty()) return !candidate.empty() && candidate.find('\\') == std::string::npos;
  return candidate.size() > parent.size() + 1 && candidate.compare(0, parent.size(), parent) == 0 &&
         candidate[parent.size()] == '\\' &&
         candidate.find('\\', parent.size() + 1) == std::string::npos;
}

bool IsInside(const std::string& parent, const std::string& candidate) {
  return candidate == parent ||
         (candidate.size() > parent.size() && candidate.compare(0, parent.size(), parent) == 0 &&
          candidate[parent.size()] == '\\');
}

}  // namespace

TMemoryRegistryStore::TKey* TMemoryRegistryStore::Find(TRegistryRoot root, std::string_view key) {
  TKeys& keys = Keys(root);
  const auto found = keys.find(LowerCase(CleanPath(key)));
  return found == keys.end() ? nullptr : &found->second;
}

bool TMemoryRegistryStore::KeyExists(TRegistryRoot root, std::string_view key) {
  return CleanPath(key).empty() || Find(root, key) != nullptr;
}

bool TMemoryRegistryStore::CreateKey(TRegistryRoot root, std::string_view key) {
  if (ReadOnly || (RefuseChanges && Find(root, key) == nullptr)) return false;
  const std::string path = CleanPath(key);
  TKeys& keys = Keys(root);
  // Every ancestor exists as a key of its own, as in a real registry.
  for (std::size_t end = path.find('\\'); !path.empty(); end = path.find('\\', end + 1)) {
    const std::string prefix = path.substr(0, end);
    keys.try_emplace(LowerCase(prefix), TKey{prefix, {}});
    if (end == std::string::npos) break;
  }
  return true;
}

bool TMemoryRegistryStore::DeleteKey(TRegistryRoot root, std::string_view key) {
  const std::string path = LowerCase(CleanPath(key));
  if (ReadOnly || RefuseChanges || path.empty() || Find(root, key) == nullptr) return false;
  TKeys& keys = Keys(root);
  std::erase_if(keys, [&path](const auto& entry) { return IsInside(path, entry.first); });
  return true;
}

std::vector<std::string> TMemoryRegistryStore::SubKeys(TRegistryRoot root, std::string_view key) {
  const std::string path = LowerCase(CleanPath(key));
  std::vector<std::string> names;
  for (const auto& [lower, entry] : Keys(root)) {
    if (!IsDirectChild(path, lower)) continue;
    const std::size_t slash = entry.Path.rfind('\\');
    names.push_back(slash == std::string::npos ? entry.Path : entry.Path.substr(slash + 1));
  }
  return names;
}

std::vector<std::string> TMemoryRegistryStore::ValueNames(TRegistryRoot root,
                                                          std::string_view key) {
  std::vector<std::string> names;
  if (const TKey* found = Find(root, key)) {
    for (const auto& [name, value] : found->Values)
      names.push_back(name);
  }
  return names;
}

TRegistryValue TMemoryRegistryStore::ReadValue(TRegistryRoot root, std::string_view key,
                                               std::string_view name) {
  const TKey* found = Find(root, key);
  if (found == nullptr) return {};
  const auto value = found->Values.find(std::string(name));
  return value == found->Values.end() ? TRegistryValue{} : value->second;
}

bool TMemoryRegistryStore::WriteValue(TRegistryRoot root, std::string_view key,
                                      std::string_view name, const TRegistryValue& value) {
  if (ReadOnly || RefuseChanges || value.Kind == TRegistryValueKind::Missing) return false;
  CreateKey(root, key);
  TKey* found = Find(root, key);
  if (found == nullptr) return false;  // the root itself holds no values
  found->Values[std::string(name)] = value;
  return true;
}

bool TMemoryRegistryStore::DeleteValue(TRegistryRoot root, std::string_view key,
                                       std::string_view name) {
  if (ReadOnly || RefuseChanges) return false;
  TKey* found = Find(root, key);
  return found != nullptr && found->Values.erase(std::string(name)) != 0;
}

std::string TMemoryRegistryStore::ReadString(TRegistryRoot root, std::string_view key,
                                             std::string_view name) {
  const TRegistryValue value = ReadValue(root, key, name);
  return value.Kind == TRegistryValueKind::String ? value.Data : std::string();
}
