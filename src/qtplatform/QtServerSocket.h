#pragma once

#include <memory>
#include <vector>

#include "base/ServerSocket.h"
#include "qtplatform/QtClientSocket.h"

class QTcpServer;

// A listening socket over QTcpServer on every IPv4 address of the machine.
//
// Accepted connections are TQtClientSocket objects owned here. A connection that
// disconnects (by the peer, by its own Close or by an error) stays valid until the event
// loop has finished the current event, so a handler may still look at it afterwards.
// Deactivate frees every accepted connection without raising its disconnect event: the
// caller that deactivates decides itself what a closed transfer means.
class TQtServerSocket : public TServerSocket {
 public:
  explicit TQtServerSocket(TUnhandledErrorReport report);
  ~TQtServerSocket() override;
  TQtServerSocket(const TQtServerSocket&) = delete;
  TQtServerSocket& operator=(const TQtServerSocket&) = delete;

  void SetPort(int port) override { port_ = port; }
  // The port asked for; once listening on port 0, the port the system chose.
  int Port() const override;
  void Activate() override;
  void Deactivate() override;
  bool Active() const override;
  int ActiveConnections() const override;

 private:
  void AcceptPending();
  void Adopt(TQtClientSocket& client);
  void ScheduleCleanup();

  std::unique_ptr<QTcpServer> server_;
  TUnhandledErrorReport report_;
  int port_ = 0;
  std::vector<std::unique_ptr<TQtClientSocket>> clients_;
  bool cleanupPosted_ = false;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};
