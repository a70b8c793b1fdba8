#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/Platform.h"

class TRegistryStore;

// The program's dial-up wrapper over the platform's dial-up operations. The main window owns
// one while dial-up is on and available; the dial-up window and the settings dialog use it.
class TDialUp {
 public:
  using TNotify = std::function<void(const TDialUpProgress&)>;

  // At most this many entries, each name at most kMaxEntryName bytes, as the settings
  // dialog's list has always held them.
  static constexpr std::size_t kMaxEntries = 31;
  static constexpr std::size_t kMaxEntryName = 256;

  // store: where the dial parameters are kept; null = the platform's settings store.
  explicit TDialUp(TRegistryStore* store = nullptr);

  // The names of the dial-up entries; false only when asking for them failed.
  bool EnumEntries(std::vector<std::string>& strings);
  // The user name and password kept for an entry (both empty when none were kept).
  bool GetDialParams(const std::string& entry, std::string& user, std::string& password);
  // Keeps them; the password scrambled, like every stored login of the program.
  bool SetDialParams(const std::string& entry, const std::string& user,
                     const std::string& password);
  // Starts dialing entry with its kept parameters; notify gets the progress on the main
  // thread. False when the dial was not started.
  bool Dial(const std::string& entry, TNotify notify);
  // Hangs up the connection of the last dial (calling off a dial still under way).
  void HangUp();
  const std::string& Connection() const { return connection_; }

 private:
  TRegistryStore& Store();

  TRegistryStore* store_;
  std::string connection_;  // the entry of the last dial, "" before one
};
