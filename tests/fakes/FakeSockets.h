#pragma once

// In-memory sockets for tests: a TClientSocket talks to a scripted peer in the test instead of
// a server, and a test can play the remote side of a TServerSocket. Nothing leaves the process.
//
// Everything the peer does to a socket (the connect outcome, data, a close, an error) is queued
// and delivered by the platform's event loop (TFakePlatform::ProcessEvents / Advance), never
// from inside the call that caused it, so the handler order matches the real socket layer:
//
//   Open()                  -> [loop] OnConnecting -> [loop] peer accepts, OnConnect
//   peer Send("a"), Send("b") -> [loop] OnRead (ReceiveText() == "a") -> [loop] OnRead ("b")
//   peer Close()            -> [loop] OnDisconnect (after one more OnRead if bytes are still
//                              unread; a reader that leaves bytes behind with ReceiveUpTo
//                              gets it, as its own event, once it has taken the last one)
//   peer Fail(code)         -> [loop] OnError(event, code); the socket is closed, no disconnect
//   client Close()          -> OnDisconnect runs inside Close (nested), the peer sees the close
//   client StartTLS(name)   -> the peer's OnStartTLS hook (none: the handshake succeeds);
//                              peer SecureTLS() -> [loop] OnSecure; peer FailTLS(why) ->
//                              [loop] OnError(Secure, kTLSErrorCode), TLSFailure() == why
//
// An address nobody serves refuses the connection: OnConnecting, then OnError(Connect, 10061).
// A handler may free its own socket (or the listening socket) from inside any event: queued
// events of a freed or closed socket are dropped, never delivered.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ClientSocket.h"
#include "base/ServerSocket.h"

class TFakeNetwork;
class TFakeClientSocket;
class TFakeServerSocket;

// Error codes the fake reports (the Winsock numbers the program's logs know).
constexpr int kFakeConnectionRefused = 10061;
constexpr int kFakeAddressInUse = 10048;
constexpr int kFakeConnectionReset = 10054;
constexpr int kFakeHostNotFound = 11001;

// The remote end of one connection, seen from the test. Owned by the network and kept until the
// platform goes, so a test may hold a reference and inspect it after the socket is gone.
class TFakeConnection {
 public:
  TFakeConnection(std::weak_ptr<TFakeNetwork> network, std::string host, int port);
  TFakeConnection(const TFakeConnection&) = delete;
  TFakeConnection& operator=(const TFakeConnection&) = delete;

  // The address the client asked for (host as given to SetHost), or for a connection to a
  // listening socket, the listening port and the address the peer connects from.
  const std::string& Host() const { return host_; }
  int Port() const { return port_; }

  // Every byte the client has sent on this connection, in order.
  const std::string& Received() const { return received_; }
  // What arrived since the last call (for dialogues that answer command by command).
  std::string TakeReceived();

  // Called synchronously inside the client's SendText with the bytes just sent. Whatever the
  // hook does to the client (Send, Close, Fail) is queued, so no client handler runs nested.
  std::function<void(TFakeConnection& connection, std::string_view sent)> OnReceive;
  // Called synchronously when the client closes its end (Close or destruction).
  std::function<void(TFakeConnection& connection)> OnClientClose;
  // Called synchronously inside the client's StartTLS; the hook ends the handshake with
  // SecureTLS or FailTLS (or leaves it hanging). Without a hook the handshake succeeds.
  std::function<void(TFakeConnection& connection)> OnStartTLS;

  // Ends the client's handshake: OnSecure, or OnError(Secure) with the failure recorded.
  void SecureTLS();
  void FailTLS(TTLSFailure failure, const std::string& text = "fake TLS failure");
  // What the client's StartTLS named; TLSStarted is false before it was called.
  bool TLSStarted() const { return tlsStarted_; }
  const std::string& TLSPeerName() const { return tlsPeerName_; }
  const std::string& TLSTrustFile() const { return tlsTrustFile_; }
  // The bytes the client sent before it started TLS, and those sent after.
  std::string ReceivedInClear() const { return received_.substr(0, tlsStartedAt_); }
  std::string ReceivedInTLS() const { return received_.substr(tlsStartedAt_); }

  // Queues bytes for the client; each call becomes its own read event, so a reply can be split
  // anywhere. Ignored once either side has closed.
  void Send(std::string_view bytes);
  // Closes the connection from this side: the client gets OnDisconnect after any data queued
  // before it.
  void Close();
  // Makes the client's socket fail: it gets OnError(event, code), then is closed.
  void Fail(int code, TSocketErrorEvent event = TSocketErrorEvent::General);

  // Open until either side closes it (or the peer makes it fail).
  bool IsOpen() const { return !peerClosed_ && !clientClosed_; }
  bool ClosedByClient() const { return clientClosed_; }
  bool ClosedByPeer() const { return peerClosed_; }
  // True once the socket at the other end exists (for a listener: the accept was delivered).
  bool Established() const { return socketId_ != 0; }

 private:
  friend class TFakeNetwork;
  friend class TFakeClientSocket;
  friend class TFakeServerSocket;

  void Post(std::function<void(TFakeClientSocket&)> action);
  void ClientSent(std::string_view bytes);
  void ClientClosed();
  void ClientStartedTLS(const std::string& peerName, const std::string& trustFile);

  std::weak_ptr<TFakeNetwork> network_;
  std::string host_;
  int port_;
  std::string received_;
  std::size_t taken_ = 0;
  bool peerClosed_ = false;
  bool clientClosed_ = false;
  std::uint64_t socketId_ = 0;  // the client-side socket, 0 until it is linked
  std::uint64_t generation_ = 0;
  bool tlsStarted_ = false;
  std::string tlsPeerName_;
  std::string tlsTrustFile_;
  std::size_t tlsStartedAt_ = std::string::npos;
};

// A scripted server shared by all connections to the addresses it serves. Every hook runs
// synchronously in the fake (see TFakeConnection); answer by calling connection.Send etc.
class TFakePeer {
 public:
  virtual ~TFakePeer() = default;
  // A client connected; a greeting sent here arrives after the client's OnConnect.
  virtual void Accepted(TFakeConnection& connection) {}
  virtual void Received(TFakeConnection& connection, std::string_view sent) {}
  virtual void ClientClosed(TFakeConnection& connection) {}
  // The client started TLS; the default lets the handshake succeed.
  virtual void StartedTLS(TFakeConnection& connection) { connection.SecureTLS(); }
};

// Called for each connection accepted at a served address, before the client hears OnConnect;
// it typically sets connection.OnReceive and may send a greeting.
using TFakeAcceptHandler = std::function<void(TFakeConnection& connection)>;

// The in-memory network behind TFakePlatform: served addresses, listening ports, the queue of
// pending socket events. Tests reach it through TFakePlatform's forwarding members.
class TFakeNetwork : public std::enable_shared_from_this<TFakeNetwork> {
 public:
  // Host names compare without regard to case; a numeric address is just another host.
  void Serve(const std::string& host, int port, TFakeAcceptHandler onAccept);
  void Serve(const std::string& host, int port, TFakePeer& peer);
  // Connections to the address fail with this connect error (default: refused, as for any
  // address nobody serves; kFakeHostNotFound plays a name that does not resolve).
  void Refuse(const std::string& host, int port, int code = kFakeConnectionRefused);
  // Connections to the address fire OnConnecting and then hang: no connect, no error.
  void Hold(const std::string& host, int port);
  // Open() towards the address throws TSocketError(code, message) at once.
  void FailOpen(const std::string& host, int port, int code, const std::string& message);
  // The numeric address a client connected to the served address sees as RemoteAddress
  // (default "127.0.0.1").
  void SetRemoteAddress(const std::string& host, int port, const std::string& address);
  // The address every client socket reports as LocalAddress (default "127.0.0.1").
  void SetLocalAddress(const std::string& address) { localAddress_ = address; }
  const std::string& LocalAddress() const { return localAddress_; }

  // Plays a remote client connecting to an active listening socket of this network. Returns
  // nullptr when nothing listens on the port; else the accept (OnClientConnect) is queued, and
  // data sent on the returned connection reaches OnClientRead.
  TFakeConnection* ConnectToListener(int port, const std::string& fromAddress = "127.0.0.1");
  // Marks a port as used by some other program: activating a listening socket on it fails.
  void TakePort(int port) { takenPorts_.insert(port); }
  bool PortListening(int port) const { return listeners_.count(port) != 0; }

  // Every connection so far, oldest first (both served and listener connections).
  std::vector<TFakeConnection*> Connections() const;
  TFakeConnection* LastConnection() const;

  // Delivers queued socket events (including those queued while delivering) without moving
  // time; returns the number delivered.
  int ProcessEvents();
  bool HasPendingEvents() const { return !events_.empty(); }
  // Queues work behind the socket events queued so far; ProcessEvents runs it in turn.
  void PostWork(std::function<void()> work) { Post(std::move(work)); }

  // Where an error code left non-zero by a handler is reported (the platform's report).
  std::function<void(const std::string& message)> OnUnhandledError;

 private:
  friend class TFakeConnection;
  friend class TFakeClientSocket;
  friend class TFakeServerSocket;

  struct TEndpoint {
    TFakeAcceptHandler OnAccept;
    int ConnectError = 0;  // non-zero: the connect fails with this code
    bool Hold = false;
    int OpenError = 0;  // non-zero: Open throws
    std::string OpenErrorMessage;
    std::string RemoteAddress = "127.0.0.1";
    bool Served = false;
  };
  using TEndpointKey = std::pair<std::string, int>;

  TEndpoint& Endpoint(const std::string& host, int port);
  const TEndpoint* FindEndpoint(const std::string& host, int port) const;
  void Post(std::function<void()> action) { events_.push_back(std::move(action)); }
  TFakeConnection& NewConnection(const std::string& host, int port);

  std::uint64_t AddSocket(TFakeClientSocket* socket);
  void RemoveSocket(std::uint64_t id) { sockets_.erase(id); }
  TFakeClientSocket* FindSocket(std::uint64_t id) const;
  std::uint64_t AddListener(TFakeServerSocket* server);
  void RemoveListener(std::uint64_t id) { servers_.erase(id); }
  TFakeServerSocket* FindListener(std::uint64_t id) const;
  // A port no listening socket holds and the test did not mark taken.
  int AssignPort();
  void ReportUnhandled(const std::string& message);

  std::map<TEndpointKey, TEndpoint> endpoints_;
  std::map<int, std::uint64_t> listeners_;  // active port -> listening socket id
  std::set<int> takenPorts_;
  std::map<std::uint64_t, TFakeClientSocket*> sockets_;
  std::map<std::uint64_t, TFakeServerSocket*> servers_;
  std::vector<std::unique_ptr<TFakeConnection>> connections_;
  std::deque<std::function<void()>> events_;
  std::string localAddress_ = "127.0.0.1";
  std::uint64_t nextId_ = 1;
  int nextPort_ = 49152;
};

// The client socket of the fake; also the accepted end inside a TFakeServerSocket, whose events
// then go to the listening socket's OnClient* handlers instead of its own.
class TFakeClientSocket : public TClientSocket {
 public:
  explicit TFakeClientSocket(std::weak_ptr<TFakeNetwork> network);
  // Closes quietly: the peer sees the close, no handler runs.
  ~TFakeClientSocket() override;
  TFakeClientSocket(const TFakeClientSocket&) = delete;
  TFakeClientSocket& operator=(const TFakeClientSocket&) = delete;

  void SetHost(const std::string& host) override { host_ = host; }
  void SetPort(int port) override { port_ = port; }
  std::string Host() const override { return host_; }
  int Port() const override { return port_; }

  // Throws TSocketError at once for an empty host, a port out of range, or an address the test
  // made fail with FailOpen; otherwise the outcome comes through the loop.
  void Open() override;
  // On an open socket: closes it, tells the peer, then runs OnDisconnect before returning.
  // Inside that handler the socket already reads as closed, so a second Close does nothing.
  void Close() override;
  bool IsOpen() const override { return state_ != TState::Closed; }
  bool IsConnected() const override { return state_ == TState::Connected; }

  void SetTLSCapable(bool capable) override { tlsCapable_ = capable; }
  // Throws TSocketError unless opened TLS-capable, connected and not yet secured, as the real
  // socket does.
  void StartTLS(const std::string& peerName, const std::string& extraTrustFile) override;
  bool IsSecure() const override { return tls_ == TTLS::Secure; }
  TTLSFailure TLSFailure() const override { return tlsFailure_; }
  std::string TLSFailureText() const override { return tlsFailureText_; }

  // Nothing goes out while a handshake runs (-1), as on the real socket.
  int SendText(std::string_view text) override;
  // What arrived and was not read yet; nothing once the socket is closed.
  int ReceiveLength() const override;
  std::string ReceiveText() override;
  std::string ReceiveUpTo(std::size_t limit) override;

  std::string LocalAddress() const override;
  int LocalPort() const override;
  std::string RemoteAddress() const override;
  int RemotePort() const override;

  // The peer end of the current (or last) connection; nullptr before the first connect.
  TFakeConnection* Connection() const { return connection_; }

 private:
  friend class TFakeNetwork;
  friend class TFakeConnection;
  friend class TFakeServerSocket;

  enum class TState { Closed, Connecting, Connected };
  enum class TTLS { Off, Handshaking, Secure };

  void DeliverSecure();
  void DeliverTLSFailure(TTLSFailure failure, const std::string& text);
  void DeliverConnecting(std::uint64_t generation);
  void DeliverConnectResult(std::uint64_t generation);
  void DeliverData(const std::string& bytes);
  void FireRead();
  void DeliverPeerClose();
  void DeliverError(TSocketErrorEvent event, int code);
  // Marks the socket closed and drops its queued events.
  void Shut();
  void FireDisconnect();
  // The listening socket that accepted this connection, if it still exists.
  TFakeServerSocket* Listener() const;

  std::weak_ptr<TFakeNetwork> network_;
  std::uint64_t id_ = 0;
  std::uint64_t generation_ = 0;
  TState state_ = TState::Closed;
  std::string host_;
  int port_ = 0;
  std::string buffer_;
  std::size_t readFrom_ = 0;  // bytes of buffer_ already taken
  std::size_t Unread() const { return buffer_.size() - readFrom_; }
  // The peer closed while bytes were left unread: the disconnect waits for the last read.
  bool closePending_ = false;
  TFakeConnection* connection_ = nullptr;  // owned by the network
  std::string localAddress_;
  int localPort_ = 0;
  std::string remoteAddress_;
  int remotePort_ = 0;
  std::uint64_t listenerId_ = 0;  // non-zero for an accepted connection
  bool tlsCapable_ = false;
  bool openedCapable_ = false;  // tlsCapable_ when the current connection was opened
  TTLS tls_ = TTLS::Off;
  TTLSFailure tlsFailure_ = TTLSFailure::None;
  std::string tlsFailureText_;
};

// The listening socket of the fake. Accepted connections are owned here; one that closes (or
// all of them on Deactivate) is freed by a later pass of the event loop, so a handler may keep
// using the reference it was given until it returns.
class TFakeServerSocket : public TServerSocket {
 public:
  explicit TFakeServerSocket(std::weak_ptr<TFakeNetwork> network);
  ~TFakeServerSocket() override;
  TFakeServerSocket(const TFakeServerSocket&) = delete;
  TFakeServerSocket& operator=(const TFakeServerSocket&) = delete;

  // Port 0 lets the fake choose one on Activate.
  void SetPort(int port) override { port_ = port; }
  int Port() const override { return port_; }
  // Throws TSocketError(kFakeAddressInUse) when another listening socket of this network holds
  // the port or the test marked it taken.
  void Activate() override;
  // Stops listening; every accepted connection is closed quietly (no OnClientDisconnect), and
  // its peer sees the close.
  void Deactivate() override;
  bool Active() const override { return active_; }
  int ActiveConnections() const override;

 private:
  friend class TFakeNetwork;
  friend class TFakeClientSocket;

  void Accept(TFakeConnection& connection, const std::string& fromAddress);
  // An accepted connection closed: keep it until the event loop runs again.
  void Retire(TFakeClientSocket& client);
  // Frees the retired connections on a later pass of the event loop.
  void SchedulePurge();

  std::weak_ptr<TFakeNetwork> network_;
  std::uint64_t id_ = 0;
  int port_ = 0;
  bool active_ = false;
  std::vector<std::unique_ptr<TFakeClientSocket>> clients_;
  std::vector<std::unique_ptr<TFakeClientSocket>> retired_;
};
