#include "app/DialUp.h"

#include <exception>

#include "base/RegistryStore.h"
#include "base/Scrambling.h"

namespace {

constexpr const char* kParamsKey = "\\Software\\Orvel\\Tarvex\\DialUp";

// Entry names are the connection names of the system, with any bytes in them: as value names
// they are written in hex, which every store keeps as it is.
std::string Hex(const std::string& text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : text) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::string Unhex(const std::string& hex) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string text;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return {};
    text += static_cast<char>(high * 16 + low);
  }
  return text;
}

std::string UserName(const std::string& entry) {
  return "User" + Hex(entry);
}

std::string PasswordName(const std::string& entry) {
  return "Password" + Hex(entry);
}

}  // namespace

TDialUp::TDialUp(TRegistryStore* store) : store_(store) {}

TRegistryStore& TDialUp::Store() {
  return store_ != nullptr ? *store_ : Platform().Registry();
}

bool TDialUp::EnumEntries(std::vector<std::string>& strings) {
  try {
    strings.clear();
    for (std::string& name : Platform().DialUpEntries()) {
      if (strings.size() == kMaxEntries) break;
      if (name.size() <= kMaxEntryName) strings.push_back(std::move(name));
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TDialUp::GetDialParams(const std::string& entry, std::string& user, std::string& password) {
  try {
    TRegistryStore& store = Store();
    user = store.ReadValue(TRegistryRoot::CurrentUser, kParamsKey, UserName(entry)).Data;
    // Scrambled text of the hex form: the scrambler keeps only its alphabet, and a password
    // may hold any byte.
    password = Unhex(UnscramblePassword(
        store.ReadValue(TRegistryRoot::CurrentUser, kParamsKey, PasswordName(entry)).Data));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TDialUp::SetDialParams(const std::string& entry, const std::string& user,
                            const std::string& password) {
  try {
    TRegistryStore& store = Store();
    return store.WriteValue(TRegistryRoot::CurrentUser, kParamsKey, UserName(entry),
                            {TRegistryValueKind::String, user}) &&
           store.WriteValue(TRegistryRoot::CurrentUser, kParamsKey, PasswordName(entry),
                            {TRegistryValueKind::String, ScramblePassword(Hex(password))});
  } catch (const std::exception&) {
    return false;
  }
}

bool TDialUp::Dial(const std::string& entry, TNotify notify) {
  std::string user;
  std::string password;
  if (!GetDialParams(entry, user, password)) return false;
  connection_ = entry;
  try {
    return Platform().Dial(entry, user, password, std::move(notify));
  } catch (const std::exception&) {
    return false;
  }
}

void TDialUp::HangUp() {
  if (connection_.empty()) return;
  try {
    Platform().HangUp(connection_);
  } catch (const std::exception&) {
    // Nothing to be done: the connection stays as the system has it.
  }
}
