#pragma once

#include <functional>

#include "base/ClientSocket.h"

// A non-blocking listening socket. Accepted connections are owned by the listening socket
// and handed to the handlers by reference; they live until they disconnect or the listening
// socket is deactivated.
class TServerSocket {
 public:
  virtual ~TServerSocket() = default;

  virtual void SetPort(int port) = 0;
  virtual int Port() const = 0;
  // Starts listening on every local address; throws TSocketError when the port is taken.
  virtual void Activate() = 0;
  // Stops listening and closes every accepted connection.
  virtual void Deactivate() = 0;
  virtual bool Active() const = 0;
  virtual int ActiveConnections() const = 0;

  std::function<void(TClientSocket& client)> OnClientConnect;
  std::function<void(TClientSocket& client)> OnClientRead;
  std::function<void(TClientSocket& client)> OnClientDisconnect;
  std::function<void(TClientSocket& client, TSocketErrorEvent event, int& code)> OnClientError;

  void ClearHandlers() {
    OnClientConnect = nullptr;
    OnClientRead = nullptr;
    OnClientDisconnect = nullptr;
    OnClientError = nullptr;
  }
};
