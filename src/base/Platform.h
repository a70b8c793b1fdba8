#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/ClientSocket.h"
#include "base/DateTime.h"
#include "base/FileDigest.h"
#include "base/RegistryStore.h"
#include "base/ServerSocket.h"
#include "base/SystemEvents.h"
#include "base/Timer.h"

// Progress of a dial-up attempt, as the dial-up window shows it.
struct TDialUpProgress {
  int State = 0;      // a state value of the dial-up window's table
  int ErrorCode = 0;  // 0 while all goes well
  std::string Message;
};

// Everything the core needs from the operating system. The program installs the Qt-backed
// implementation at start; tests install deterministic fakes.
class TPlatform {
 public:
  virtual ~TPlatform() = default;

  // Clock and timers.
  virtual TDateTime Now() = 0;
  virtual std::unique_ptr<TTimer> CreateTimer() = 0;
  // Runs work on the main loop after the current event, and everything it started, is over.
  // What may run a nested event loop (a modal message box) goes this way, so that no handler
  // of a socket or timer waits below it on the stack.
  virtual void Post(std::function<void()> work) = 0;

  // Sockets.
  virtual std::unique_ptr<TClientSocket> CreateClientSocket() = 0;
  virtual std::unique_ptr<TServerSocket> CreateServerSocket() = 0;

  // Settings store.
  virtual TRegistryStore& Registry() = 0;

  // Files and volumes: free bytes on the volume holding the path, -1 when unknown.
  virtual std::int64_t FreeDiskSpace(const std::string& path) = 0;
  // Hashes a file away from the main loop, which a digest of gigabytes would hold up for
  // minutes; progress and the outcome arrive on the main loop. Null when the platform has
  // no hashing (the caller reports that as an outcome of its own).
  virtual std::unique_ptr<TDigestRun> StartDigest(const std::string& path,
                                                  TDigestAlgorithm algorithm,
                                                  TDigestProgress progress, TDigestDone done) {
    return nullptr;
  }

  // Desktop. Programs get an argument list, never a shell command line.
  virtual bool OpenDocument(const std::string& fileOrUrl) = 0;
  virtual bool StartProgram(const std::string& program,
                            const std::vector<std::string>& arguments) = 0;
  virtual bool ShowInFileManager(const std::string& path) = 0;
  // Powers the machine off (or restarts it when powerOff is false); false when refused.
  virtual bool PowerOff(bool powerOff) = 0;

  // Network state and dial-up connections.
  virtual bool InternetConnected() = 0;
  virtual bool DialUpAvailable() = 0;
  virtual std::vector<std::string> DialUpEntries() = 0;
  virtual std::vector<std::string> ActiveDialUpConnections() = 0;
  // Starts dialing; progress arrives on the main thread through the callback.
  virtual bool Dial(const std::string& entry, const std::string& user, const std::string& password,
                    std::function<void(const TDialUpProgress&)> progress) = 0;
  virtual bool HangUp(const std::string& connection) = 0;

  // Sleep, wake-up and the network's state, as the platform's source reports them (the Qt
  // platform's D-Bus watch, a test's fake). Without a source nothing is ever reported and
  // the program works on the engine's own timers.
  TSystemEvents& SystemEvents() { return systemEvents_; }

  // An error that no handler took care of (a socket error code left non-zero).
  virtual void ReportUnhandledError(const std::string& message) = 0;

 private:
  TSystemEvents systemEvents_;
};

// The platform in use; set once at start (or per test) before any core object is made.
TPlatform& Platform();
void SetPlatform(TPlatform* platform);
