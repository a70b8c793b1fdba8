/*
 * Simulates a network inside the test process: client and server sockets talk to TFakeConnection
 * objects that a test scripts as the remote peer. Every event passes through one FIFO queue, which
 * ProcessEvents drains. TFakeNetwork owns the connections, maps socket and listener ids to live
 * objects, and keeps endpoint rules (served, refused, held, failing to open), keyed by the
 * lower-cased host and the port. Queued events carry an id and a generation instead of a socket
 * pointer; they look the socket up when delivered and are dropped if it was freed, reopened or
 * closed, because Open and Shut change the generation. Handlers run through copies, so user code
 * may free the object that owns them.
 */
#include "fakes/FakeSockets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {

// A test whose peer and client answer each other forever would otherwise hang the run.
constexpr int kMaxEventsPerPass = 1000000;

std::string LowerCase(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

const char* EventName(TSocketErrorEvent event) {
  switch (event) {
    case TSocketErrorEvent::General:
      return "general";
    case TSocketErrorEvent::Send:
      return "send";
    case TSocketErrorEvent::Receive:
      return "receive";
    case TSocketErrorEvent::Connect:
      return "connect";
    case TSocketErrorEvent::Disconnect:
      return "disconnect";
    case TSocketErrorEvent::Accept:
      return "accept";
    case TSocketErrorEvent::Secure:
      return "secure";
  }
  // Reached only for a value outside the listed enumerators.
  return "unknown";
}

// Handlers are copied before they run: the handler may free the object that holds it.
template <typename THandler, typename... TArgs>
void Run(const THandler& handler, TArgs&&... args) {
  // An empty handler is a no-op, so call sites need no check of their own for unset callbacks.
  if (!handler) return;
  const THandler copy = handler;
  copy(std::forward<TArgs>(args)...);
}

}  // namespace

// --- TFakeConnection -------------------------------------------------------------------------

TFakeConnection::TFakeConnection(std::weak_ptr<TFakeNetwork> network, std::string host, int port)
    : network_(std::move(network)), host_(std::move(host)), port_(port) {}

// taken_ marks how far earlier calls have read; for example, after "ab" arrives a call returns
// "ab", and once "cd" follows the next call returns only "cd".
std::string TFakeConnection::TakeReceived() {
  std::string fresh = received_.substr(taken_);
  taken_ = received_.size();
  return fresh;
}

void TFakeConnection::Post(std::function<void(TFakeClientSocket&)> action) {
  const auto network = network_.lock();
  if (!network) return;
  // The socket is looked up when the event is delivered: by then it may be closed, reopened
  // for another connection, or freed, and then the event is dropped.
  network->Post([this, net = network.get(), action = std::move(action)] {
    TFakeClientSocket* socket = net->FindSocket(socketId_);
    // The connection copies the socket's generation when it is made, so any later Open or Shut of
    // that socket makes the two differ.
    if (socket == nullptr || socket->generation_ != generation_ || socket->connection_ != this)
      return;
    action(*socket);
  });
}

void TFakeConnection::Send(std::string_view bytes) {
  if (!IsOpen()) return;
  Post([data = std::string(bytes)](TFakeClientSocket& socket) { socket.DeliverData(data); });
}

void TFakeConnection::Close() {
  if (!IsOpen()) return;
  // Marked at once, so later client sends and closes stop reaching the test's handlers even before
  // the client sees the close.
  peerClosed_ = true;
  Post([](TFakeClientSocket& socket) { socket.DeliverPeerClose(); });
}

void TFakeConnection::Fail(int code, TSocketErrorEvent event) {
  if (!IsOpen()) return;
  peerClosed_ = true;
  Post([event, code](TFakeClientSocket& socket) { socket.DeliverError(event, code); });
}

void TFakeConnection::ClientSent(std::string_view bytes) {
  received_.append(bytes);
  // Bytes are still recorded after the peer has closed, but OnReceive no longer runs.
  if (!peerClosed_) Run(OnReceive, *this, bytes);
}

void TFakeConnection::SecureTLS() {
  // Does nothing until the client has called StartTLS on this connection.
  if (!IsOpen() || !tlsStarted_) return;
  Post([](TFakeClientSocket& socket) { socket.DeliverSecure(); });
}

void TFakeConnection::FailTLS(TTLSFailure failure, const std::string& text) {
  if (!IsOpen() || !tlsStarted_) return;
  peerClosed_ = true;
  Post([failure, text](TFakeClientSocket& socket) { socket.DeliverTLSFailure(failure, text); });
}

void TFakeConnection::ClientStartedTLS(const std::string& peerName, const std::string& trustFile) {
  tlsStarted_ = true;
  tlsPeerName_ = peerName;
  tlsTrustFile_ = trustFile;
  // Records the offset in received_ where the bytes sent after the TLS start begin.
  tlsStartedAt_ = received_.size();
  if (peerClosed_) return;
  // Without an OnStartTLS hook, the handshake succeeds by itself on the next pass of the queue.
  if (OnStartTLS)
    Run(OnStartTLS, *this);
  else
    SecureTLS();
}

void TFakeConnection::ClientClosed() {
  // Reports the client's close at most once, however many of the destructor, Close and Deactivate
  // call it.
  if (clientClosed_) return;
  clientClosed_ = true;
  if (!peerClosed_) Run(OnClientClose, *this);
}

// --- TFakeNetwork ----------------------------------------------------------------------------

TFakeNetwork::TEndpoint& TFakeNetwork::Endpoint(const std::string& host, int port) {
  // Lower-cased so that hosts match regardless of case; operator[] creates a default endpoint the
  // first time a host and port are mentioned.
  return endpoints_[{LowerCase(host), port}];
}

const TFakeNetwork::TEndpoint* TFakeNetwork::FindEndpoint(const std::string& host, int port) const {
  const auto found = endpoints_.find({LowerCase(host), port});
  return found == endpoints_.end() ? nullptr : &found->second;
}

void TFakeNetwork::Serve(const std::string& host, int port, TFakeAcceptHandler onAccept) {
  TEndpoint& endpoint = Endpoint(host, port);
  endpoint.OnAccept = std::move(onAccept);
  endpoint.Served = true;
  // Serving clears an earlier Refuse or Hold on the same endpoint; an OpenError set by FailOpen
  // stays in place.
  endpoint.ConnectError = 0;
  endpoint.Hold = false;
}

void TFakeNetwork::Serve(const std::string& host, int port, TFakePeer& peer) {
  Serve(host, port, [&peer](TFakeConnection& connection) {
    connection.OnReceive = [&peer](TFakeConnection& c, std::string_view sent) {
      peer.Received(c, sent);
    };
    connection.OnClientClose = [&peer](TFakeConnection& c) { peer.ClientClosed(c); };
    connection.OnStartTLS = [&peer](TFakeConnection& c) { peer.StartedTLS(c); };
    peer.Accepted(connection);
  });
}

void TFakeNetwork::Refuse(const std::string& host, int port, int code) {
  TEndpoint& endpoint = Endpoint(host, port);
  endpoint.ConnectError = code;
  // Refuse clears Hold but keeps Served; at connect time a ConnectError wins over Served.
  endpoint.Hold = false;
}

void TFakeNetwork::Hold(const std::string& host, int port) {
  Endpoint(host, port).Hold = true;
}

void TFakeNetwork::FailOpen(const std::string& host, int port, int code,
                            const std::string& message) {
  TEndpoint& endpoint = Endpoint(host, port);
  endpoint.OpenError = code;
  // Checked in Open, so this failure throws at once instead of arriving later as an event.
  endpoint.OpenErrorMessage = message;
}

void TFakeNetwork::SetRemoteAddress(const std::string& host, int port, const std::string& address) {
  Endpoint(host, port).RemoteAddress = address;
}

TFakeConnection& TFakeNetwork::NewConnection(const std::string& host, int port) {
  // Connections stay owned here for the network's whole life, so a test may keep the pointer after
  // the client socket is gone.
  connections_.push_back(std::make_unique<TFakeConnection>(weak_from_this(), host, port));
  return *connections_.back();
}

TFakeConnection* TFakeNetwork::ConnectToListener(int port, const std::string& fromAddress) {
  // Returns null when nothing listens on the port; otherwise the connection exists at once but is
  // accepted only when the queued event runs.
  if (!PortListening(port)) return nullptr;
  TFakeConnection& connection = NewConnection(fromAddress, port);
  Post([this, &connection, port, fromAddress] {
    const auto listener = listeners_.find(port);
    TFakeServerSocket* server =
        listener == listeners_.end() ? nullptr : FindListener(listener->second);
    if (server == nullptr) {
      // Stopped listening before the connection got through: refused.
      connection.clientClosed_ = true;
      return;
    }
    server->Accept(connection, fromAddress);
  });
  return &connection;
}

std::vector<TFakeConnection*> TFakeNetwork::Connections() const {
  std::vector<TFakeConnection*> result;
  for (const auto& connection : connections_)
    result.push_back(connection.get());
  return result;
}

TFakeConnection* TFakeNetwork::LastConnection() const {
  return connections_.empty() ? nullptr : connections_.back().get();
}

int TFakeNetwork::ProcessEvents() {
  int delivered = 0;
  while (!events_.empty()) {
    const std::function<void()> event = std::move(events_.front());
    events_.pop_front();
    // Moved out and popped before it runs, because the event may queue more events behind it.
    event();
    // The count includes events queued during this pass, since the loop runs until the queue is
    // empty.
    if (++delivered >= kMaxEventsPerPass) {
      ADD_FAILURE() << "the fake network delivered " << delivered
                    << " events without settling; dropping the rest";
      events_.clear();
    }
  }
  return delivered;
}

std::uint64_t TFakeNetwork::AddSocket(TFakeClientSocket* socket) {
  const std::uint64_t id = nextId_++;
  sockets_[id] = socket;
  return id;
}

TFakeClientSocket* TFakeNetwork::FindSocket(std::uint64_t id) const {
  const auto found = sockets_.find(id);
  return found == sockets_.end() ? nullptr : found->second;
}

std::uint64_t TFakeNetwork::AddListener(TFakeServerSocket* server) {
  const std::uint64_t id = nextId_++;
  servers_[id] = server;
  return id;
}

TFakeServerSocket* TFakeNetwork::FindListener(std::uint64_t id) const {
  const auto found = servers_.find(id);
  return found == servers_.end() ? nullptr : found->second;
}

int TFakeNetwork::AssignPort() {
  // Skips ports that are listening or taken; for example, with nextPort_ at 5000 and 5000 taken,
  // it returns 5001 and nextPort_ becomes 5002.
  while (listeners_.count(nextPort_) != 0 || takenPorts_.count(nextPort_) != 0)
    ++nextPort_;
  return nextPort_++;
}

void TFakeNetwork::ReportUnhandled(const std::string& message) {
  Run(OnUnhandledError, message);
}

// --- TFakeClientSocket -----------------------------------------------------------------------

TFakeClientSocket::TFakeClientSocket(std::weak_ptr<TFakeNetwork> network)
    : network_(std::move(network)) {
  // Registered by id so that queued events can find this socket, or notice that it is gone.
  if (const auto net = network_.lock()) id_ = net->AddSocket(this);
}

TFakeClientSocket::~TFakeClientSocket() {
  const auto net = network_.lock();
  if (!net) return;
  // A socket freed while open tells its peer that it closed, but fires no disconnect event of its
  // own.
  if (IsOpen()) {
    TFakeConnection* connection = connection_;
    state_ = TState::Closed;
    if (connection != nullptr) connection->ClientClosed();
  }
  net->RemoveSocket(id_);
}

void TFakeClientSocket::Open() {
  if (listenerId_ != 0 || IsOpen()) return;  // an accepted or open socket stays as it is
  // The same refusals as the real socket, before anything is queued.
  if (host_.empty()) throw TSocketError(kFakeHostNotFound, "No host name or address to connect to");
  if (port_ <= 0 || port_ > 65535)
    throw TSocketError(10049, "Port " + std::to_string(port_) + " is out of range");
  const auto net = network_.lock();
  if (!net) throw TSocketError(10050, "The network is gone");
  if (const auto* endpoint = net->FindEndpoint(host_, port_);
      endpoint != nullptr && endpoint->OpenError != 0)
    throw TSocketError(endpoint->OpenError, endpoint->OpenErrorMessage);
  // Every per-connection field is reset and the generation is bumped, so events left over from an
  // earlier connection of this object are dropped.
  state_ = TState::Connecting;
  ++generation_;
  buffer_.clear();
  readFrom_ = 0;
  connection_ = nullptr;
  tls_ = TTLS::Off;
  tlsFailure_ = TTLSFailure::None;
  tlsFailureText_.clear();
  // TLS capability is fixed at Open; changing it later affects only the next connection.
  openedCapable_ = tlsCapable_;
  // The connecting report and the connect result come as two separate events, each in a later turn
  // of the queue.
  net->Post([net = net.get(), id = id_, generation = generation_] {
    if (TFakeClientSocket* socket = net->FindSocket(id)) socket->DeliverConnecting(generation);
  });
}

void TFakeClientSocket::DeliverConnecting(std::uint64_t generation) {
  if (generation != generation_ || state_ != TState::Connecting) return;
  const auto net = network_.lock();
  if (!net) return;
  // The outcome is queued before the handler runs: the handler may close or free the socket,
  // and then the outcome is dropped.
  net->Post([net = net.get(), id = id_, generation] {
    if (TFakeClientSocket* socket = net->FindSocket(id)) socket->DeliverConnectResult(generation);
  });
  Run(OnConnecting);
}

void TFakeClientSocket::DeliverConnectResult(std::uint64_t generation) {
  if (generation != generation_ || state_ != TState::Connecting) return;
  const auto net = network_.lock();
  if (!net) return;
  const TFakeNetwork::TEndpoint* endpoint = net->FindEndpoint(host_, port_);
  // A held endpoint leaves the socket connecting; this event is used up, so serving the endpoint
  // later does not complete this attempt.
  if (endpoint != nullptr && endpoint->Hold) return;
  // Unknown or unserved endpoints refuse with kFakeConnectionRefused unless Refuse gave a code.
  if (endpoint == nullptr || !endpoint->Served || endpoint->ConnectError != 0) {
    const int code = endpoint != nullptr && endpoint->ConnectError != 0 ? endpoint->ConnectError
                                                                        : kFakeConnectionRefused;
    DeliverError(TSocketErrorEvent::Connect, code);
    return;
  }
  TFakeConnection& connection = net->NewConnection(host_, port_);
  connection.socketId_ = id_;
  connection.generation_ = generation_;
  connection_ = &connection;
  state_ = TState::Connected;
  localAddress_ = net->LocalAddress();
  // Each connection gets a fresh local port from the same pool that listeners draw on.
  localPort_ = net->AssignPort();
  remoteAddress_ = endpoint->RemoteAddress;
  remotePort_ = port_;
  // Copied because the accept hook may change the endpoint's rules while it runs.
  const TFakeAcceptHandler onAccept = endpoint->OnAccept;
  if (onAccept) onAccept(connection);
  // The peer's accept hook is test code; make sure it left this connection standing.
  if (net->FindSocket(id_) != this || generation_ != generation || state_ != TState::Connected)
    return;
  Run(OnConnect);
}

void TFakeClientSocket::DeliverData(const std::string& bytes) {
  // Data that arrives for a socket that is not connected is dropped.
  if (state_ != TState::Connected) return;
  buffer_ += bytes;
  FireRead();
}

void TFakeClientSocket::FireRead() {
  // listenerId_ is 0 for sockets the test opened; accepted sockets report through their listener's
  // handlers and pass themselves along.
  if (listenerId_ == 0) {
    Run(OnRead);
  } else if (TFakeServerSocket* server = Listener()) {
    Run(server->OnClientRead, *this);
  }
}

void TFakeClientSocket::DeliverPeerClose() {
  if (state_ == TState::Closed) return;
  // As on the real socket: a handshake cut short is a failed one, not an orderly end.
  if (tls_ == TTLS::Handshaking) {
    DeliverTLSFailure(TTLSFailure::Handshake, "closed during the handshake");
    return;
  }
  // Bytes still unread when the peer closes get one more read event, as on a real socket:
  // after the disconnect they are gone.
  if (Unread() > 0) {
    const auto net = network_.lock();
    const std::uint64_t id = id_;
    const std::uint64_t generation = generation_;
    FireRead();
    // The read handler may free, close or reopen this socket, so the saved id and generation are
    // compared before any member is touched.
    if (!net || net->FindSocket(id) != this || generation_ != generation) return;
    if (Unread() > 0) {
      // If the reader took only part of the data, the close waits until ReceiveUpTo empties the
      // buffer and queues it again.
      closePending_ = true;
      return;
    }
  }
  // Shut runs before the disconnect handler, so the handler sees a closed socket.
  Shut();
  FireDisconnect();
}

void TFakeClientSocket::DeliverError(TSocketErrorEvent event, int code) {
  if (state_ == TState::Closed) return;
  const std::string report = "Socket error " + std::to_string(code) + " (" + EventName(event) +
                             ") on " + host_ + ":" + std::to_string(port_);
  // Closed before the handler runs, so a Close inside it fires no disconnect event.
  Shut();
  const auto net = network_.lock();
  // left is passed as an lvalue, so a handler that takes the code by reference can set it to 0;
  // any nonzero value afterwards goes to OnUnhandledError.
  int left = code;
  if (listenerId_ == 0) {
    Run(OnError, event, left);
  } else if (TFakeServerSocket* server = Listener()) {
    Run(server->OnClientError, *this, event, left);
  }
  // Uses only locals, so the report still goes out if the handler freed the socket.
  if (left != 0 && net) net->ReportUnhandled(report);
}

TFakeServerSocket* TFakeClientSocket::Listener() const {
  const auto net = network_.lock();
  return net ? net->FindListener(listenerId_) : nullptr;
}

void TFakeClientSocket::Shut() {
  state_ = TState::Closed;
  // Bumping the generation makes every event already queued for this socket drop itself.
  ++generation_;
  buffer_.clear();
  readFrom_ = 0;
  closePending_ = false;
  if (listenerId_ != 0) {
    // An accepted socket moves to its listener's retired list instead of being freed at once.
    if (TFakeServerSocket* server = Listener()) server->Retire(*this);
  }
}

void TFakeClientSocket::FireDisconnect() {
  if (listenerId_ == 0) {
    Run(OnDisconnect);
  } else if (TFakeServerSocket* server = Listener()) {
    Run(server->OnClientDisconnect, *this);
  }
}

void TFakeClientSocket::Close() {
  if (state_ == TState::Closed) return;
  // Read before Shut; when the network is gone it owned the connection, so the connection is not
  // touched.
  TFakeConnection* connection = network_.expired() ? nullptr : connection_;
  Shut();
  // The peer learns of the close first, and then the client's own disconnect handler runs.
  if (connection != nullptr) connection->ClientClosed();
  FireDisconnect();
}

void TFakeClientSocket::StartTLS(const std::string& peerName, const std::string& extraTrustFile) {
  // Accepted sockets, and sockets opened without TLS capability, cannot start TLS; both checks
  // throw before any state changes.
  if (listenerId_ != 0 || !openedCapable_)
    throw TSocketError(10045, "This connection cannot carry TLS");
  if (state_ != TState::Connected || tls_ != TTLS::Off || connection_ == nullptr)
    throw TSocketError(10057, "TLS can start only once on a plain connection");
  // Set before the peer is told, because a peer without OnStartTLS queues success at once and
  // SendText must already refuse by then.
  tls_ = TTLS::Handshaking;
  connection_->ClientStartedTLS(peerName, extraTrustFile);
}

void TFakeClientSocket::DeliverSecure() {
  // A success that arrives after a close, a reopen or a failure is ignored.
  if (state_ != TState::Connected || tls_ != TTLS::Handshaking) return;
  tls_ = TTLS::Secure;
  Run(OnSecure);
}

void TFakeClientSocket::DeliverTLSFailure(TTLSFailure failure, const std::string& text) {
  if (state_ != TState::Connected || tls_ != TTLS::Handshaking) return;
  tlsFailure_ = failure;
  tlsFailureText_ = text;
  // A failed handshake is reported as a socket error of the Secure kind, which also closes the
  // socket.
  DeliverError(TSocketErrorEvent::Secure, kTLSErrorCode);
}

int TFakeClientSocket::SendText(std::string_view text) {
  if (state_ != TState::Connected || network_.expired() || connection_ == nullptr) return -1;
  // Nothing can be sent during the handshake; the result is -1, the same as for a closed socket.
  if (tls_ == TTLS::Handshaking) return -1;
  connection_->ClientSent(text);
  return static_cast<int>(text.size());
}

int TFakeClientSocket::ReceiveLength() const {
  return IsConnected() ? static_cast<int>(Unread()) : 0;
}

std::string TFakeClientSocket::ReceiveText() {
  return ReceiveUpTo(Unread());
}

std::string TFakeClientSocket::ReceiveUpTo(std::size_t limit) {
  if (!IsConnected()) return {};
  // substr clamps the length to what is unread; for example, with 10 bytes unread and a limit of
  // 4, it takes 4.
  std::string taken = buffer_.substr(readFrom_, limit);
  readFrom_ += taken.size();
  // Taken bytes are dropped once they are half the buffer: reading in small pieces from a
  // large buffer stays linear.
  if (readFrom_ * 2 >= buffer_.size()) {
    buffer_.erase(0, readFrom_);
    readFrom_ = 0;
  }
  // The close that DeliverPeerClose held back is queued again once the reader has taken
  // everything.
  if (closePending_ && Unread() == 0) {
    closePending_ = false;
    if (connection_ != nullptr && !network_.expired())
      connection_->Post([](TFakeClientSocket& socket) { socket.DeliverPeerClose(); });
  }
  return taken;
}

std::string TFakeClientSocket::LocalAddress() const {
  // These address and port getters give empty or 0 unless the socket is connected.
  return IsConnected() ? localAddress_ : std::string();
}

int TFakeClientSocket::LocalPort() const {
  return IsConnected() ? localPort_ : 0;
}

std::string TFakeClientSocket::RemoteAddress() const {
  return IsConnected() ? remoteAddress_ : std::string();
}

int TFakeClientSocket::RemotePort() const {
  return IsConnected() ? remotePort_ : 0;
}

// --- TFakeServerSocket -----------------------------------------------------------------------

TFakeServerSocket::TFakeServerSocket(std::weak_ptr<TFakeNetwork> network)
    : network_(std::move(network)) {
  if (const auto net = network_.lock()) id_ = net->AddListener(this);
}

TFakeServerSocket::~TFakeServerSocket() {
  // The accepted sockets close quietly in their destructors; they must go while this
  // socket is still registered, since they look it up.
  clients_.clear();
  retired_.clear();
  if (const auto net = network_.lock()) {
    // Only an active listener owns its port entry, so only an active one erases it.
    if (active_) net->listeners_.erase(port_);
    net->RemoveListener(id_);
  }
}

void TFakeServerSocket::Activate() {
  if (active_) return;
  const auto net = network_.lock();
  if (!net) throw TSocketError(10050, "The network is gone");
  if (port_ < 0 || port_ > 65535)
    throw TSocketError(10049, "Port " + std::to_string(port_) + " is out of range");
  // Port 0 asks AssignPort for a free port, which is kept in port_ from then on.
  if (port_ == 0) port_ = net->AssignPort();
  if (net->PortListening(port_) || net->takenPorts_.count(port_) != 0)
    throw TSocketError(kFakeAddressInUse, "Address already in use: port " + std::to_string(port_));
  net->listeners_[port_] = id_;
  active_ = true;
}

void TFakeServerSocket::Deactivate() {
  if (!active_) return;
  // Every accepted client closes quietly: each peer hears ClientClosed, but no disconnect handler
  // runs.
  active_ = false;
  const auto net = network_.lock();
  if (net) net->listeners_.erase(port_);
  // Retired first, so that a handler holding one of them keeps a live object until the loop
  // runs again.
  std::vector<TFakeClientSocket*> closing;
  for (auto& client : clients_) {
    closing.push_back(client.get());
    retired_.push_back(std::move(client));
  }
  clients_.clear();
  for (TFakeClientSocket* client : closing) {
    TFakeConnection* connection = net ? client->connection_ : nullptr;
    // Closed directly instead of through Shut, because Shut would call Retire on clients that have
    // already moved.
    client->state_ = TFakeClientSocket::TState::Closed;
    ++client->generation_;
    if (connection != nullptr) connection->ClientClosed();
  }
  // Retired sockets are freed by a queued event, after the current handler has returned.
  SchedulePurge();
}

int TFakeServerSocket::ActiveConnections() const {
  return static_cast<int>(clients_.size());
}

void TFakeServerSocket::Accept(TFakeConnection& connection, const std::string& fromAddress) {
  const auto net = network_.lock();
  if (!net) return;
  auto client = std::make_unique<TFakeClientSocket>(network_);
  client->listenerId_ = id_;
  client->state_ = TFakeClientSocket::TState::Connected;
  // The socket starts at generation 1, with the connection set to match, so the peer's Send
  // reaches it.
  client->generation_ = 1;
  client->host_ = fromAddress;
  client->localAddress_ = net->LocalAddress();
  client->localPort_ = port_;
  client->remoteAddress_ = fromAddress;
  // An accepted client's remote port is a fresh port from the pool; port_ mirrors it, just as
  // host_ mirrors the peer's address.
  client->remotePort_ = net->AssignPort();
  client->port_ = client->remotePort_;
  client->connection_ = &connection;
  connection.socketId_ = client->id_;
  connection.generation_ = client->generation_;
  TFakeClientSocket& accepted = *client;
  clients_.push_back(std::move(client));
  // The socket is already in clients_ when OnClientConnect runs, so ActiveConnections counts it.
  Run(OnClientConnect, accepted);
}

void TFakeServerSocket::Retire(TFakeClientSocket& client) {
  const auto found = std::find_if(clients_.begin(), clients_.end(),
                                  [&client](const auto& held) { return held.get() == &client; });
  // A socket that is no longer among the active clients, for example one already retired, is left
  // alone.
  if (found == clients_.end()) return;
  retired_.push_back(std::move(*found));
  clients_.erase(found);
  SchedulePurge();
}

void TFakeServerSocket::SchedulePurge() {
  const auto net = network_.lock();
  if (!net) return;
  net->Post([net = net.get(), id = id_] {
    // The listener is looked up by id, so a listener freed before the purge runs is skipped.
    if (TFakeServerSocket* server = net->FindListener(id)) server->retired_.clear();
  });
}
