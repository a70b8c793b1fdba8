#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

// What went wrong when a socket reports an error.
enum class TSocketErrorEvent { General, Send, Receive, Connect, Disconnect, Accept, Secure };

// Why a TLS handshake failed. The first four are the certificate failures a user can act on
// (and which no retry mends); Handshake is everything else: a peer that speaks no TLS, closes
// half-way or sends what the TLS library refuses.
enum class TTLSFailure {
  None,
  Expired,
  OtherName,
  UnknownIssuer,
  SelfSigned,
  Untrusted,
  Handshake
};

// True for a failure of the server's certificate, as opposed to one of the connection.
inline bool IsCertificateFailure(TTLSFailure failure) {
  return failure != TTLSFailure::None && failure != TTLSFailure::Handshake;
}

// The error code a failed TLS handshake reports (no Winsock number: the logs show it as is).
constexpr int kTLSErrorCode = 10101;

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
  // Takes at most `limit` of the waiting bytes; the rest stays for a later read. A peer's
  // close is reported (OnDisconnect) only once every byte that came before it is taken, so
  // a reader that holds back loses nothing.
  virtual std::string ReceiveUpTo(std::size_t limit) = 0;

  // Whether connections opened from now on may carry TLS (StartTLS). Plain ones are made
  // without the TLS library, which costs memory and time that a plain download never needs.
  virtual void SetTLSCapable(bool capable) = 0;
  // Starts TLS on the connected socket. The handshake names `peerName` (for the server's
  // choice of certificate), and the certificate must be valid now, issued for that name, and
  // lead to one of the system's trusted certificates or to one in the PEM file
  // `extraTrustFile` ("" for none). There is no way to accept a certificate that fails.
  // OnSecure follows a good handshake, and only then do reads and sends carry data; a failed
  // one raises OnError(Secure, kTLSErrorCode) and TLSFailure says why. Throws TSocketError
  // on a connection opened without SetTLSCapable(true).
  virtual void StartTLS(const std::string& peerName, const std::string& extraTrustFile) = 0;
  // The handshake is done; what the socket sends and receives is encrypted.
  virtual bool IsSecure() const = 0;
  // Why the last handshake of this socket failed; None while none has.
  virtual TTLSFailure TLSFailure() const = 0;
  // The TLS library's own words for that failure, for the log.
  virtual std::string TLSFailureText() const = 0;

  // Numeric addresses of the connection's two ends ("" when not connected).
  virtual std::string LocalAddress() const = 0;
  virtual int LocalPort() const = 0;
  virtual std::string RemoteAddress() const = 0;
  virtual int RemotePort() const = 0;

  std::function<void()> OnConnecting;  // name resolved, connection attempt starting
  std::function<void()> OnConnect;
  std::function<void()> OnRead;
  std::function<void()> OnDisconnect;
  std::function<void()> OnSecure;  // a StartTLS handshake succeeded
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
    OnSecure = nullptr;
    OnError = nullptr;
  }
};
