#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Platform.h"

class QTemporaryFile;

// Dial-up connections through NetworkManager's command-line client. Connections of the
// dial-up kinds are the phone-book entries; dialing is "con up", hanging up "con down".
// Without nmcli, dial-up is not available.
//
// No nmcli call may hold the desktop program up: dialing and hanging up run in the background
// and report from the event loop, each with a deadline after which nmcli is killed. Only the
// listings wait, because their callers need the answer at once (the settings page fills its
// list, the end of the queue hangs up what is up); NetworkManager answers them from its
// memory, so they are bounded tightly.
class TNmcliDialUp {
 public:
  // Progress states as the dial-up window knows them.
  static constexpr int kStateOpenPort = 0;
  static constexpr int kStateConnectDevice = 2;
  static constexpr int kStateConnected = 8192;
  static constexpr int kStateDisconnected = 8193;
  // Error codes of our own, beside nmcli's exit codes (1 to 10).
  static constexpr int kErrorNoAnswer = 1001;
  static constexpr int kErrorNotADialUpEntry = 1002;
  static constexpr int kErrorNotStarted = 1003;

  struct TDeadlines {
    int ListMs = 3000;          // a listing, waited for
    int DialSeconds = 90;       // "con up", handed to nmcli as --wait
    int DialGraceMs = 10000;    // beyond that, before nmcli is killed
    int HangUpSeconds = 20;     // "con down", handed to nmcli as --wait
    int HangUpGraceMs = 10000;  // beyond that, before nmcli is killed
  };

  explicit TNmcliDialUp(std::string program = "nmcli");
  TNmcliDialUp(std::string program, TDeadlines deadlines);
  ~TNmcliDialUp();
  TNmcliDialUp(const TNmcliDialUp&) = delete;
  TNmcliDialUp& operator=(const TNmcliDialUp&) = delete;

  bool Available() const;
  std::vector<std::string> Entries();
  std::vector<std::string> ActiveConnections();
  // Starts dialing; false only when nothing could be started (no nmcli, no name, a dial
  // running). Everything else arrives through progress, from the event loop: the open-port
  // state, the connect-device state once "con up" runs, then connected, or disconnected with
  // an error code and a message (nmcli's own, or why nmcli could not do it). The password,
  // when given, reaches nmcli in a file only this user can read, never on its command line;
  // the user name is the one the connection stores.
  bool Dial(const std::string& entry, const std::string& user, const std::string& password,
            std::function<void(const TDialUpProgress&)> progress);
  // Starts "con down" in the background; a dial of that connection still running is called
  // off first and reports nothing more. False when nmcli cannot be run.
  bool HangUp(const std::string& connection);
  // Calls that have not ended yet (for tests and the end of the program).
  int RunningCalls() const { return static_cast<int>(runs_.size()); }

 private:
  struct TConnection {
    std::string Name;
    std::string Type;
  };
  struct TOutcome {
    bool Ok = false;
    bool TimedOut = false;
    bool NotStarted = false;
    int ExitCode = 0;
    std::string Output;
    std::string Error;
  };
  struct TRun;
  struct TDial {
    std::uint64_t Serial = 0;
    std::string Entry;
    std::string Password;
    std::function<void(const TDialUpProgress&)> Progress;
    std::unique_ptr<QTemporaryFile> Secrets;
    TRun* Current = nullptr;
  };
  using TDone = std::function<void(const TOutcome&)>;

  std::vector<TConnection> DialUpConnections(bool activeOnly);
  // Runs nmcli to its end, for at most the listing deadline; false when it could not run,
  // failed or took too long.
  bool RunToEnd(const std::vector<std::string>& arguments, std::string* output);
  // Runs nmcli in the background; done comes from the event loop, once.
  TRun* Launch(const std::vector<std::string>& arguments, int deadlineMs, TDone done);
  void Finish(TRun* run, TOutcome outcome);
  void Discard(TRun* run);
  void ListingDone(std::uint64_t serial, const TOutcome& outcome);
  void DialDone(std::uint64_t serial, const TOutcome& outcome);
  void Report(const TDialUpProgress& progress);
  void EndDial(const TDialUpProgress& progress);
  void CallOffDial();

  std::string program_;
  TDeadlines deadlines_;
  std::list<std::unique_ptr<TRun>> runs_;
  std::unique_ptr<TDial> dial_;
  std::uint64_t lastSerial_ = 0;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

// The fields of one line of nmcli's terse output ("name:type", with "\:" and "\\" escapes).
std::vector<std::string> SplitTerseLine(std::string_view line);
// Connection types that stand for dial-up entries.
bool IsDialUpType(std::string_view type);
// The secret setting that holds the password of a dial-up connection type ("" if none).
std::string PasswordSetting(std::string_view type);
