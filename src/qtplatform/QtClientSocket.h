#pragma once

#include <QAbstractSocket>
#include <QList>
#include <QSslError>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/ClientSocket.h"

class QTcpSocket;
class QSslSocket;
class QHostAddress;

// Receives the text of a socket error that no handler took care of.
using TUnhandledErrorReport = std::function<void(const std::string& message)>;

// The stable error code the core sees for a Qt socket error (the classic Winsock numbers,
// which the download logs have always shown).
int SocketErrorCode(QAbstractSocket::SocketError error);

// The numeric form of an address: IPv4 dotted ("::ffff:10.0.0.5" becomes "10.0.0.5"),
// else IPv6 without brackets.
std::string NumericAddress(const QHostAddress& address);

// What a failed certificate check comes to, from the TLS library's list of complaints: the
// one a user can best act on when several apply.
TTLSFailure ClassifyTLSErrors(const QList<QSslError>& errors);

// A client socket over QTcpSocket.
//
// Events reach the handlers from the main event loop, never from inside a Qt signal, and
// only for the connection that raised them: every Open and every close starts a new
// generation, and a queued event of an older generation is dropped. Close fires
// OnDisconnect itself before it returns, so the core sees exactly one disconnect per open
// however late (or whether) QTcpSocket reports its own. Any handler may close or free the
// socket; a liveness token tells the code after the handler not to touch a freed object.
// A host name is connected by every address it resolves to, IPv6 and IPv4, the next tried
// when one fails. Sockets the program opens can start TLS (QSslSocket on the system's
// OpenSSL); accepted ones cannot.
class TQtClientSocket : public TClientSocket {
 public:
  explicit TQtClientSocket(TUnhandledErrorReport report);
  // Wraps a connection that a listening socket accepted; it starts connected.
  TQtClientSocket(std::unique_ptr<QTcpSocket> accepted, TUnhandledErrorReport report);
  ~TQtClientSocket() override;
  TQtClientSocket(const TQtClientSocket&) = delete;
  TQtClientSocket& operator=(const TQtClientSocket&) = delete;

  void SetHost(const std::string& host) override { host_ = host; }
  void SetPort(int port) override { port_ = port; }
  std::string Host() const override { return host_; }
  int Port() const override { return port_; }

  void Open() override;
  void Close() override;
  bool IsOpen() const override { return state_ != TState::Closed; }
  bool IsConnected() const override { return state_ == TState::Connected; }

  int SendText(std::string_view text) override;
  int ReceiveLength() const override;
  std::string ReceiveText() override;
  std::string ReceiveUpTo(std::size_t limit) override;

  void SetTLSCapable(bool capable) override { tlsCapable_ = capable; }
  void StartTLS(const std::string& peerName, const std::string& extraTrustFile) override;
  bool IsSecure() const override { return tls_ == TTLS::Secure; }
  TTLSFailure TLSFailure() const override { return tlsFailure_; }
  std::string TLSFailureText() const override { return tlsFailureText_; }

  std::string LocalAddress() const override;
  int LocalPort() const override;
  std::string RemoteAddress() const override;
  int RemotePort() const override;

 private:
  enum class TState { Closed, Connecting, Connected };
  enum class TTLS { Off, Handshaking, Secure };

  void BindSignals();
  // Makes socket_ a QSslSocket or a plain QTcpSocket as tlsCapable_ asks; a closed socket
  // only.
  void ChooseSocketKind();
  // Queues a step for the current generation of the connection.
  void Post(void (TQtClientSocket::*step)());
  // Queues HandleReadyRead unless one is already waiting.
  void PostRead();
  void PostError(QAbstractSocket::SocketError error);

  void HandleHostFound();
  void HandleConnected();
  void HandleReadyRead();
  void HandlePeerClosed();
  void HandleError(QAbstractSocket::SocketError error);
  void HandleEncrypted();
  // After a read: a close that waited for it goes out once nothing is left.
  void ReportPendingClose();
  void TakeSslErrors(const QList<QSslError>& errors);
  // Ends a handshake that failed: OnError(Secure) with the reason recorded.
  void FailHandshake(const std::string& description);

  // Ends the connection without an event; later Qt reports of it are stale.
  void Shut();
  // Runs a handler; false when the handler freed this socket.
  bool Fire(const std::function<void()>& handler);
  bool FireConnecting();

  std::unique_ptr<QTcpSocket> socket_;
  TUnhandledErrorReport report_;
  std::string host_;
  int port_ = 0;
  TState state_ = TState::Closed;
  unsigned generation_ = 0;
  bool connectingReported_ = false;
  bool readPosted_ = false;
  // The peer closed while bytes were left unread: the disconnect waits for the last read.
  bool closePending_ = false;
  bool tlsCapable_ = false;
  TTLS tls_ = TTLS::Off;
  TTLSFailure tlsFailure_ = TTLSFailure::None;
  std::string tlsFailureText_;
  QList<QSslError> sslErrors_;  // the certificate complaints of the running handshake
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};
