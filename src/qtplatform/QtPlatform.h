#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/Platform.h"

class TDBusSystemEvents;
class TIniRegistryStore;
class TNmcliDialUp;

// Every socket read allocates a chunk of up to 64 KiB and frees it after writing it out.
// With several sections the allocator's default trim threshold (128 KiB) made it give the
// heap's top back to the system and fault it in again thousands of times a second. Programs
// that download call this once at start.
void KeepHeapForSocketReads();

// The real platform on QtCore, QtNetwork and QtDBus. Create it after the application
// object: its sockets and timers deliver their events through the application's event loop.
class TQtPlatform : public TPlatform {
 public:
  TQtPlatform();
  ~TQtPlatform() override;
  TQtPlatform(const TQtPlatform&) = delete;
  TQtPlatform& operator=(const TQtPlatform&) = delete;

  TDateTime Now() override;
  std::unique_ptr<TTimer> CreateTimer() override;
  void Post(std::function<void()> work) override;

  std::unique_ptr<TClientSocket> CreateClientSocket() override;
  std::unique_ptr<TServerSocket> CreateServerSocket() override;

  // The store under $XDG_CONFIG_HOME/Orvel, opened on first use.
  TRegistryStore& Registry() override;

  std::int64_t FreeDiskSpace(const std::string& path) override;
  std::unique_ptr<TDigestRun> StartDigest(const std::string& path, TDigestAlgorithm algorithm,
                                          TDigestProgress progress, TDigestDone done) override;

  bool OpenDocument(const std::string& fileOrUrl) override;
  bool StartProgram(const std::string& program, const std::vector<std::string>& arguments) override;
  bool ShowInFileManager(const std::string& path) override;
  bool PowerOff(bool powerOff) override;

  bool InternetConnected() override;
  bool DialUpAvailable() override;
  std::vector<std::string> DialUpEntries() override;
  std::vector<std::string> ActiveDialUpConnections() override;
  bool Dial(const std::string& entry, const std::string& user, const std::string& password,
            std::function<void(const TDialUpProgress&)> progress) override;
  bool HangUp(const std::string& connection) override;

  // Follows sleep and the network on the system bus from now on (see TDBusSystemEvents),
  // reporting to SystemEvents(). The programs call it; tests of other things never reach the
  // real system bus this way.
  void WatchSystemEvents();

  // Writes to stderr until a handler is set (the GUI shows such errors in a window).
  void ReportUnhandledError(const std::string& message) override;
  void SetUnhandledErrorHandler(std::function<void(const std::string&)> handler);

 private:
  std::unique_ptr<TIniRegistryStore> registry_;
  std::unique_ptr<TNmcliDialUp> dialUp_;
  std::unique_ptr<TDBusSystemEvents> systemEvents_;
  std::function<void(const std::string&)> errorHandler_;
};
