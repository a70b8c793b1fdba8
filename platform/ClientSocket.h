#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

// What went wrong when a socket reports an error.
enum class TSocketErrorEvent { General, Send, Receive, Connect, Disconnect, Accept };

// Raised by Open and by a listening socket's activation when the request fails at once.
class TSocketError : public std::runtime_error {
 public:
  TSocketError(int code, const std::string& message) : std::runtime_error(message), Code(code) {}
  int Code;
};

// A non-blocking, event-driven TCP client socket. All events arrive on the main thread.
// Closing an open socket fires OnDisconnect before Close returns, so every handler must
// survive being entered from inside another one.
class TClientSocket {
 public:
  virtual ~TClientSocket() = default;

  // The peer: a host name or a numeric address, and a port.
  virtual void SetHost(const std::string& host) = 0;
  virtual void SetPort(int port) = 0;
  virtual std::string Host() const = 0;
  virtual int Port() const = 0;

  // Starts connecting; throws TSocketError when that fails at once.
  virtual void Open() = 0;
  // Closes the socket; fires OnDisconnect (when it was open) before returning.
  virtual void Close() = 0;
  // Open means connecting or connected.
  virtual bool IsOpen() const = 0;
  virtual bool IsConnected() const = 0;

  // Queues text for sending; returns the number of bytes accepted (the whole text, or -1
  // when the socket is not connected).
  virtual int SendText(std::string_view text) = 0;
  virtual int ReceiveLength() const = 0;
  // Takes every byte that is waiting, as one string.
  virtual std::string ReceiveText() = 0;

  // Numeric addresses of the connection's two ends ("" when not connected).
  virtual std::string LocalAddress() const = 0;
  virtual int LocalPort() const = 0;
  virtual std::string RemoteAddress() const = 0;
  virtual int RemotePort() const = 0;

  std::function<void()> OnConnecting;  // name resolved, connection attempt starting
  std::function<void()> OnConnect;
  std::function<void()> OnRead;
  std::function<void()> OnDisconnect;
  // The handler may set the code to 0 to say it handled the error; a code left non-zero
  // is passed to the platform's application-wide error report. After an error the socket
  // is closed (without a second disconnect event).
  std::function<void(TSocketErrorEvent event, int& code)> OnError;

  // Drops every handler; owners call it before freeing a socket from inside its events.
  void ClearHandlers() {
    OnConnecting = nullptr;
    OnConnect = nullptr;
    OnRead = nullptr;
    OnDisconnect = nullptr;
    OnError = nullptr;
  }
};
