#include "platform/qt/QtClientSocket.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>

#include <utility>

#include "platform/qt/MainThreadQueue.h"

namespace {

// The most a socket holds for its owner between two read events. Without a bound a fast
// peer fills Qt's buffer from the kernel's while the main thread is busy with other
// sockets, and each read event then hands over (and copies) many megabytes at once. Below
// the allocator's mmap threshold the chunks also reuse freed heap instead of faulting in
// fresh pages every time.
constexpr qint64 kReadBufferSize = 64 * 1024;

}  // namespace

int SocketErrorCode(QAbstractSocket::SocketError error) {
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
      return 10061;
    case QAbstractSocket::RemoteHostClosedError:
      return 10054;
    case QAbstractSocket::HostNotFoundError:
      return 11001;
    case QAbstractSocket::SocketAccessError:
      return 10013;
    case QAbstractSocket::SocketResourceError:
      return 10055;
    case QAbstractSocket::SocketTimeoutError:
      return 10060;
    case QAbstractSocket::DatagramTooLargeError:
      return 10040;
    case QAbstractSocket::NetworkError:
      return 10050;
    case QAbstractSocket::AddressInUseError:
      return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError:
      return 10049;
    case QAbstractSocket::UnsupportedSocketOperationError:
      return 10045;
    case QAbstractSocket::TemporaryError:
      return 10035;
    case QAbstractSocket::OperationError:
      return 10022;
    default:
      // Proxy and TLS errors cannot happen on these plain, proxy-free sockets; anything
      // else counts as a connection the software aborted.
      return 10053;
  }
}

std::string NumericAddress(const QHostAddress& address) {
  bool isIPv4 = false;
  const quint32 ipv4 = address.toIPv4Address(&isIPv4);
  if (isIPv4) return QHostAddress(ipv4).toString().toStdString();
  return address.toString().toStdString();
}

TQtClientSocket::TQtClientSocket(TUnhandledErrorReport report)
    : socket_(std::make_unique<QTcpSocket>()), report_(std::move(report)) {
  BindSignals();
}

TQtClientSocket::TQtClientSocket(std::unique_ptr<QTcpSocket> accepted, TUnhandledErrorReport report)
    : socket_(std::move(accepted)), report_(std::move(report)) {
  state_ = TState::Connected;
  connectingReported_ = true;
  host_ = NumericAddress(socket_->peerAddress());
  port_ = socket_->peerPort();
  BindSignals();
  // Bytes may have arrived before the signals were bound.
  if (socket_->bytesAvailable() > 0) Post(&TQtClientSocket::HandleReadyRead);
}

TQtClientSocket::~TQtClientSocket() {
  alive_.reset();
  // Freeing a socket raises no event: owners clear or ignore handlers before they free.
  QObject::disconnect(socket_.get(), nullptr, nullptr, nullptr);
  socket_->abort();
}

void TQtClientSocket::BindSignals() {
  // The engine talks to proxies itself; a system or environment proxy must not interfere.
  socket_->setProxy(QNetworkProxy::NoProxy);
  socket_->setReadBufferSize(kReadBufferSize);
  QTcpSocket* s = socket_.get();
  QObject::connect(s, &QTcpSocket::hostFound, s,
                   [this] { Post(&TQtClientSocket::HandleHostFound); });
  QObject::connect(s, &QTcpSocket::connected, s,
                   [this] { Post(&TQtClientSocket::HandleConnected); });
  QObject::connect(s, &QTcpSocket::readyRead, s,
                   [this] { Post(&TQtClientSocket::HandleReadyRead); });
  QObject::connect(s, &QTcpSocket::disconnected, s,
                   [this] { Post(&TQtClientSocket::HandlePeerClosed); });
  QObject::connect(s, &QTcpSocket::errorOccurred, s,
                   [this](QAbstractSocket::SocketError error) { PostError(error); });
}

void TQtClientSocket::Post(void (TQtClientSocket::*step)()) {
  PostToMainThread([this, step, alive = std::weak_ptr<char>(alive_), generation = generation_] {
    if (!alive.expired() && generation == generation_) (this->*step)();
  });
}

void TQtClientSocket::PostError(QAbstractSocket::SocketError error) {
  PostToMainThread([this, error, alive = std::weak_ptr<char>(alive_), generation = generation_] {
    if (!alive.expired() && generation == generation_) HandleError(error);
  });
}

void TQtClientSocket::Open() {
  if (state_ != TState::Closed) return;
  if (host_.empty()) throw TSocketError(11001, "No host name or address to connect to");
  if (port_ <= 0 || port_ > 65535)
    throw TSocketError(10049, "Port " + std::to_string(port_) + " is out of range");
  state_ = TState::Connecting;
  ++generation_;
  connectingReported_ = false;
  // A host name is looked up in the background; its result arrives as an event.
  socket_->connectToHost(QString::fromStdString(host_), static_cast<quint16>(port_),
                         QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
}

void TQtClientSocket::Close() {
  if (state_ == TState::Closed) return;
  Shut();
  Fire(OnDisconnect);
}

void TQtClientSocket::Shut() {
  const bool wasConnected = state_ == TState::Connected;
  state_ = TState::Closed;
  ++generation_;
  // Like closing a system socket: what was sent still goes out, then the connection ends.
  if (wasConnected) socket_->flush();
  socket_->abort();
}

bool TQtClientSocket::Fire(const std::function<void()>& handler) {
  if (!handler) return true;
  const std::weak_ptr<char> alive = alive_;
  // A copy, because the handler may replace or clear its own binding while it runs.
  const std::function<void()> call = handler;
  call();
  return !alive.expired();
}

bool TQtClientSocket::FireConnecting() {
  if (connectingReported_) return true;
  connectingReported_ = true;
  return Fire(OnConnecting);
}

void TQtClientSocket::HandleHostFound() {
  if (state_ == TState::Connecting) FireConnecting();
}

void TQtClientSocket::HandleConnected() {
  if (state_ != TState::Connecting) return;
  const unsigned generation = generation_;
  if (!FireConnecting() || generation != generation_) return;
  state_ = TState::Connected;
  Fire(OnConnect);
}

void TQtClientSocket::HandleReadyRead() {
  if (state_ != TState::Connected || socket_->bytesAvailable() == 0) return;
  Fire(OnRead);
}

void TQtClientSocket::HandlePeerClosed() {
  if (state_ == TState::Connecting) {
    HandleError(QAbstractSocket::RemoteHostClosedError);
    return;
  }
  if (state_ != TState::Connected) return;
  // Bytes that came with the close are read before the disconnect, as the peer sent them.
  if (socket_->bytesAvailable() > 0) {
    const unsigned generation = generation_;
    if (!Fire(OnRead) || generation != generation_ || state_ != TState::Connected) return;
  }
  Shut();
  Fire(OnDisconnect);
}

void TQtClientSocket::HandleError(QAbstractSocket::SocketError error) {
  if (state_ == TState::Closed) return;
  // A peer that ends or resets an established connection is a disconnect, not an error.
  if (error == QAbstractSocket::RemoteHostClosedError && state_ == TState::Connected) {
    HandlePeerClosed();
    return;
  }
  const TSocketErrorEvent event =
      state_ == TState::Connecting ? TSocketErrorEvent::Connect : TSocketErrorEvent::General;
  int code = SocketErrorCode(error);
  const std::string description = socket_->errorString().toStdString();
  const std::string peer = host_ + ":" + std::to_string(port_);
  const TUnhandledErrorReport report = report_;
  Shut();
  if (OnError) {
    // The report below uses only copies, so the handler may free this socket.
    const auto call = OnError;
    call(event, code);
  }
  if (code != 0 && report)
    report("Socket error " + std::to_string(code) + " (" + description + ") on " + peer);
}

int TQtClientSocket::SendText(std::string_view text) {
  if (state_ != TState::Connected) return -1;
  const qint64 written = socket_->write(text.data(), static_cast<qint64>(text.size()));
  return written < 0 ? -1 : static_cast<int>(written);
}

int TQtClientSocket::ReceiveLength() const {
  if (state_ != TState::Connected) return 0;
  return static_cast<int>(socket_->bytesAvailable());
}

std::string TQtClientSocket::ReceiveText() {
  if (state_ != TState::Connected) return {};
  // Straight from the socket's buffer into the result: one copy of the data, not two.
  std::string bytes(static_cast<std::size_t>(socket_->bytesAvailable()), '\0');
  const qint64 read = socket_->read(bytes.data(), static_cast<qint64>(bytes.size()));
  bytes.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
  return bytes;
}

std::string TQtClientSocket::LocalAddress() const {
  return state_ == TState::Connected ? NumericAddress(socket_->localAddress()) : std::string();
}

int TQtClientSocket::LocalPort() const {
  return state_ == TState::Connected ? socket_->localPort() : 0;
}

std::string TQtClientSocket::RemoteAddress() const {
  return state_ == TState::Connected ? NumericAddress(socket_->peerAddress()) : std::string();
}

int TQtClientSocket::RemotePort() const {
  return state_ == TState::Connected ? socket_->peerPort() : 0;
}
