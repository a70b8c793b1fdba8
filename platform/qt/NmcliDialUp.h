#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"

class QProcess;
class QTemporaryFile;

// Dial-up connections through NetworkManager's command-line client. Connections of the
// dial-up kinds are the phone-book entries; dialing is "con up", hanging up "con down".
// Without nmcli, dial-up is not available.
class TNmcliDialUp {
 public:
  // Progress states as the dial-up window knows them.
  static constexpr int kStateOpenPort = 0;
  static constexpr int kStateConnected = 8192;
  static constexpr int kStateDisconnected = 8193;

  explicit TNmcliDialUp(std::string program = "nmcli");
  ~TNmcliDialUp();
  TNmcliDialUp(const TNmcliDialUp&) = delete;
  TNmcliDialUp& operator=(const TNmcliDialUp&) = delete;

  bool Available() const;
  std::vector<std::string> Entries();
  std::vector<std::string> ActiveConnections();
  // Starts "con up"; the progress arrives from the event loop: the open-port state at once,
  // then connected, or disconnected with the exit code and nmcli's message. The password,
  // when given, reaches nmcli in a file only this user can read, never on its command line;
  // the user name is the one the connection stores.
  bool Dial(const std::string& entry, const std::string& user, const std::string& password,
            std::function<void(const TDialUpProgress&)> progress);
  bool HangUp(const std::string& connection);

 private:
  struct TConnection {
    std::string Name;
    std::string Type;
  };
  std::vector<TConnection> DialUpConnections(bool activeOnly);
  // Runs nmcli to its end; false when it could not run or failed.
  bool Run(const std::vector<std::string>& arguments, std::string* output);
  void DialFinished(int exitCode, bool crashed);

  std::string program_;
  std::unique_ptr<QProcess> dialing_;
  std::unique_ptr<QTemporaryFile> secrets_;
  std::function<void(const TDialUpProgress&)> progress_;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

// The fields of one line of nmcli's terse output ("name:type", with "\:" and "\\" escapes).
std::vector<std::string> SplitTerseLine(std::string_view line);
// Connection types that stand for dial-up entries.
bool IsDialUpType(std::string_view type);
// The secret setting that holds the password of a dial-up connection type ("" if none).
std::string PasswordSetting(std::string_view type);
