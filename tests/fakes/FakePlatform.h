#pragma once

// The deterministic platform every core test runs on: a virtual clock, manual timers, in-memory
// sockets played by a scripted peer (fakes/FakeSockets.h), an in-memory registry, and desktop,
// power and dial-up calls that are only recorded. Nothing real ever happens, and nothing waits.
//
//   TFakePlatform platform;                  // installs itself and a headless main window
//   platform.Serve("example.com", 80, [](TFakeConnection& accepted) {
//     accepted.OnReceive = [](TFakeConnection& peer, std::string_view) {
//       if (peer.Received().find("\r\n\r\n") == std::string::npos) return;
//       peer.Send("HTTP/1.1 200 OK\r\nContent-");   // split the header over two reads
//       peer.Send("Length: 3\r\n\r\nabc");
//       peer.Close();
//     };
//   });
//   job.Start();
//   platform.Advance(1000);                  // timers fire, socket events are delivered
//
// Time: Now() starts at 2026-01-05 10:00:00.000 local time and moves only by Advance/AdvanceTo.
// Advance delivers pending socket events, then fires each enabled timer when due, in due order
// (ties in the order they were armed), with Now() equal to the due time; socket events queued
// by a handler are delivered before the next timer at the same instant. A timer's next tick is
// counted from the end of its handler, which is its due time plus the interval, since virtual
// time does not move inside a handler. Enabling a disabled timer or changing the interval of an
// enabled one restarts its interval from now; enabling an enabled timer changes nothing. A
// timer with an interval of 0 or less never fires. Timers and sockets may be freed inside any
// handler; what they had pending is simply gone.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/HeadlessMainWindow.h"
#include "base/Platform.h"
#include "fakes/FakeSockets.h"
#include "fakes/MemoryRegistryStore.h"

class TFakeClock;

class TFakePlatform : public TPlatform {
 public:
  // Installs this platform (SetPlatform) and Window (SetMainWindow); the destructor removes both.
  TFakePlatform();
  ~TFakePlatform() override;
  TFakePlatform(const TFakePlatform&) = delete;
  TFakePlatform& operator=(const TFakePlatform&) = delete;

  // The time Now() starts at.
  static TDateTime StartTime();

  // --- Clock and timers -------------------------------------------------------------------
  TDateTime Now() override;
  // Milliseconds of virtual time since construction.
  std::int64_t Elapsed() const;
  // Moves virtual time forward, running due timers and socket events on the way (see above).
  void Advance(std::int64_t milliseconds);
  // Advance to a moment (rounded to the millisecond); a moment in the past changes nothing.
  void AdvanceTo(TDateTime moment);
  // Delivers pending socket events without moving time; returns how many were delivered.
  int ProcessEvents();
  std::unique_ptr<TTimer> CreateTimer() override;
  // Posted work runs in turn with the socket events (ProcessEvents, Advance).
  void Post(std::function<void()> work) override { network_->PostWork(std::move(work)); }
  // Timers that exist right now (a freed timer leaves the clock at once).
  int TimerCount() const;

  // --- Sockets (see fakes/FakeSockets.h) -----------------------------------------------------
  std::unique_ptr<TClientSocket> CreateClientSocket() override;
  std::unique_ptr<TServerSocket> CreateServerSocket() override;
  TFakeNetwork& Network() { return *network_; }
  void Serve(const std::string& host, int port, TFakeAcceptHandler onAccept) {
    network_->Serve(host, port, std::move(onAccept));
  }
  void Serve(const std::string& host, int port, TFakePeer& peer) {
    network_->Serve(host, port, peer);
  }
  void Refuse(const std::string& host, int port, int code = kFakeConnectionRefused) {
    network_->Refuse(host, port, code);
  }
  void Hold(const std::string& host, int port) { network_->Hold(host, port); }
  void FailOpen(const std::string& host, int port, int code, const std::string& message) {
    network_->FailOpen(host, port, code, message);
  }
  void SetRemoteAddress(const std::string& host, int port, const std::string& address) {
    network_->SetRemoteAddress(host, port, address);
  }
  void SetLocalAddress(const std::string& address) { network_->SetLocalAddress(address); }
  TFakeConnection* ConnectToListener(int port, const std::string& fromAddress = "127.0.0.1") {
    return network_->ConnectToListener(port, fromAddress);
  }
  void TakePort(int port) { network_->TakePort(port); }
  std::vector<TFakeConnection*> Connections() const { return network_->Connections(); }
  TFakeConnection* LastConnection() const { return network_->LastConnection(); }

  // Every report of an error that no handler took care of, in order.
  void ReportUnhandledError(const std::string& message) override;
  std::vector<std::string> UnhandledErrors;

  // --- Registry ---------------------------------------------------------------------------
  TRegistryStore& Registry() override { return Store; }
  TMemoryRegistryStore Store;

  // --- Files, desktop, power --------------------------------------------------------------
  // Answer of FreeDiskSpace for every path: bytes, or -1 for "unknown".
  std::int64_t FreeSpace = std::int64_t{1} << 40;
  std::int64_t FreeDiskSpace(const std::string& path) override { return FreeSpace; }

  struct TStartedProgram {
    std::string Program;
    std::vector<std::string> Arguments;
  };
  bool OpenDocument(const std::string& fileOrUrl) override;
  bool StartProgram(const std::string& program, const std::vector<std::string>& arguments) override;
  bool ShowInFileManager(const std::string& path) override;
  bool PowerOff(bool powerOff) override;
  std::vector<std::string> OpenedDocuments;
  std::vector<TStartedProgram> StartedPrograms;
  std::vector<std::string> FileManagerRequests;
  std::vector<bool> PowerOffRequests;  // the flag of each request
  // What the recorded calls answer.
  bool OpenDocumentResult = true;
  bool StartProgramResult = true;
  bool ShowInFileManagerResult = true;
  bool PowerOffResult = true;

  // --- Network state and dial-up ----------------------------------------------------------
  struct TDialRequest {
    std::string Entry;
    std::string User;
    std::string Password;
    // The dialer's progress callback: a test calls it to play the dial's progress.
    std::function<void(const TDialUpProgress&)> Progress;
  };
  bool InternetConnected() override { return Connected; }
  bool DialUpAvailable() override { return DialUpIsAvailable; }
  std::vector<std::string> DialUpEntries() override { return DialUpEntryList; }
  std::vector<std::string> ActiveDialUpConnections() override { return ActiveConnectionList; }
  // Records the request; nothing dials. Progress comes only when the test plays it.
  bool Dial(const std::string& entry, const std::string& user, const std::string& password,
            std::function<void(const TDialUpProgress&)> progress) override;
  // Records the request and, when it succeeds, drops the connection from ActiveConnectionList.
  bool HangUp(const std::string& connection) override;
  bool Connected = true;
  bool DialUpIsAvailable = true;
  std::vector<std::string> DialUpEntryList;
  std::vector<std::string> ActiveConnectionList;
  bool DialResult = true;
  bool HangUpResult = true;
  std::vector<TDialRequest> Dials;
  std::vector<std::string> HangUps;

  // --- Sleep and network (base/SystemEvents.h) ------------------------------------------------
  // What logind and NetworkManager would report, played on the virtual clock: at once, or when
  // Advance reaches `afterMs` from now (in order with the timers due then).
  enum class TSystemSignal { Resume, Sleep, Offline, Online, Metered, Unmetered };
  void Signal(TSystemSignal signal, std::int64_t afterMs = 0);

  // --- Main window ------------------------------------------------------------------------
  // Answers every message box with its default button and records it in Window.Messages.
  THeadlessMainWindow Window;

 private:
  void Deliver(TSystemSignal signal);

  std::shared_ptr<TFakeClock> clock_;
  std::vector<std::unique_ptr<TTimer>> signalTimers_;
  std::shared_ptr<TFakeNetwork> network_;
};
