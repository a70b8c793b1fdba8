#include "qtplatform/QtClientSocket.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>
#include <utility>

#include "qtplatform/MainThreadQueue.h"

namespace {

// The most a socket holds for its owner between two read events. Without a bound a fast
// peer fills Qt's buffer from the kernel's while the main thread is busy with other
// sockets, and each read event then hands over (and copies) many megabytes at once. Below
// the allocator's mmap threshold the chunks also reuse freed heap instead of faulting in
// fresh pages every time.
constexpr qint64 kReadBufferSize = 64 * 1024;

// The TLS settings for a handshake with an extra file of trusted certificates: the system's
// own and the file's. Qt loads the system's on demand only while nobody sets a list, so a
// list that adds to them must hold them all.
QSslConfiguration ConfigurationTrusting(const std::string& extraTrustFile) {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  if (extraTrustFile.empty()) return configuration;
  static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
  QList<QSslCertificate> trusted = system;
  trusted += QSslCertificate::fromPath(QString::fromStdString(extraTrustFile), QSsl::Pem,
                                       QSslCertificate::PatternSyntax::FixedString);
  configuration.setCaCertificates(trusted);
  return configuration;
}

TTLSFailure FailureOf(QSslError::SslError error) {
  switch (error) {
    case QSslError::CertificateExpired:
    case QSslError::CertificateNotYetValid:
      return TTLSFailure::Expired;
    case QSslError::HostNameMismatch:
      return TTLSFailure::OtherName;
    case QSslError::SelfSignedCertificate:
      return TTLSFailure::SelfSigned;
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
      return TTLSFailure::UnknownIssuer;
    default:
      return TTLSFailure::Untrusted;
  }
}

}  // namespace

TTLSFailure ClassifyTLSErrors(const QList<QSslError>& errors) {
  // Whom to trust comes first: a certificate nobody vouches for is no better for being
  // valid now or for the right name.
  static constexpr TTLSFailure kPriority[] = {TTLSFailure::SelfSigned, TTLSFailure::UnknownIssuer,
                                              TTLSFailure::Expired, TTLSFailure::OtherName,
                                              TTLSFailure::Untrusted};
  for (const TTLSFailure failure : kPriority)
    for (const QSslError& error : errors)
      if (FailureOf(error.error()) == failure) return failure;
  return TTLSFailure::Handshake;
}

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
      // Proxy errors cannot happen on these proxy-free sockets, and a handshake's errors are
      // reported as TLS failures; anything else counts as a connection the software aborted.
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
  if (socket_->bytesAvailable() > 0) PostRead();
}

void TQtClientSocket::ChooseSocketKind() {
  const bool isTls = qobject_cast<QSslSocket*>(socket_.get()) != nullptr;
  if (isTls == tlsCapable_) return;
  // Handlers run from the main loop, never inside a signal of this socket, so the old one
  // can go now; its queued events belong to an older generation and are dropped.
  QObject::disconnect(socket_.get(), nullptr, nullptr, nullptr);
  socket_->abort();
  if (tlsCapable_)
    socket_ = std::make_unique<QSslSocket>();
  else
    socket_ = std::make_unique<QTcpSocket>();
  BindSignals();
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
  QObject::connect(s, &QTcpSocket::readyRead, s, [this] { PostRead(); });
  QObject::connect(s, &QTcpSocket::disconnected, s,
                   [this] { Post(&TQtClientSocket::HandlePeerClosed); });
  QObject::connect(s, &QTcpSocket::errorOccurred, s,
                   [this](QAbstractSocket::SocketError error) { PostError(error); });
  if (auto* tls = qobject_cast<QSslSocket*>(s)) {
    QObject::connect(tls, &QSslSocket::encrypted, tls,
                     [this] { Post(&TQtClientSocket::HandleEncrypted); });
    // Only noted: not ignoring them is what makes the handshake fail, and its error event
    // follows.
    QObject::connect(tls, &QSslSocket::sslErrors, tls,
                     [this](const QList<QSslError>& errors) { TakeSslErrors(errors); });
  }
}

void TQtClientSocket::Post(void (TQtClientSocket::*step)()) {
  PostToMainThread([this, step, alive = std::weak_ptr<char>(alive_), generation = generation_] {
    if (!alive.expired() && generation == generation_) (this->*step)();
  });
}

void TQtClientSocket::PostRead() {
  // A TLS socket signals every record it decrypts, several per read from the kernel; one
  // queued read takes all that is buffered, so further signals before it runs add nothing
  // but wake-ups of the event loop.
  if (readPosted_) return;
  readPosted_ = true;
  PostToMainThread([this, alive = std::weak_ptr<char>(alive_)] {
    if (alive.expired()) return;
    readPosted_ = false;
    // Whether data waits is a state of the socket, not news of one connection: a read queued
    // for an earlier connection serves the current one, which had its signal swallowed.
    HandleReadyRead();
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
  ChooseSocketKind();
  state_ = TState::Connecting;
  ++generation_;
  connectingReported_ = false;
  tls_ = TTLS::Off;
  tlsFailure_ = TTLSFailure::None;
  tlsFailureText_.clear();
  sslErrors_.clear();
  // A host name is looked up in the background; its result arrives as an event. Qt tries its
  // addresses one after the other until one accepts.
  socket_->connectToHost(QString::fromStdString(host_), static_cast<quint16>(port_),
                         QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void TQtClientSocket::StartTLS(const std::string& peerName, const std::string& extraTrustFile) {
  auto* tls = qobject_cast<QSslSocket*>(socket_.get());
  if (tls == nullptr)
    throw TSocketError(10045, "This connection cannot carry TLS: it was opened as a plain one");
  if (state_ != TState::Connected || tls_ != TTLS::Off)
    throw TSocketError(10057, "TLS can start only once on a plain connection");
  tls_ = TTLS::Handshaking;
  tlsFailure_ = TTLSFailure::None;
  tlsFailureText_.clear();
  sslErrors_.clear();
  tls->setSslConfiguration(ConfigurationTrusting(extraTrustFile));
  tls->setPeerVerifyMode(QSslSocket::VerifyPeer);
  // The name to check and to send, which through a proxy tunnel is not the host connected to.
  tls->setPeerVerifyName(QString::fromStdString(peerName));
  tls->startClientEncryption();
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
  closePending_ = false;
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
  if (state_ != TState::Connected || tls_ == TTLS::Handshaking || socket_->bytesAvailable() == 0)
    return;
  Fire(OnRead);
}

void TQtClientSocket::HandleEncrypted() {
  if (state_ != TState::Connected || tls_ != TTLS::Handshaking) return;
  tls_ = TTLS::Secure;
  const unsigned generation = generation_;
  if (!Fire(OnSecure) || generation != generation_) return;
  // Data that came with the end of the handshake has no read event of its own.
  if (state_ == TState::Connected && socket_->bytesAvailable() > 0) PostRead();
}

void TQtClientSocket::TakeSslErrors(const QList<QSslError>& errors) {
  if (tls_ == TTLS::Handshaking) sslErrors_ = errors;
}

void TQtClientSocket::FailHandshake(const std::string& description) {
  tlsFailure_ = ClassifyTLSErrors(sslErrors_);
  tlsFailureText_ = description;
  for (const QSslError& error : sslErrors_)
    tlsFailureText_ += "; " + error.errorString().toStdString();
  sslErrors_.clear();
  int code = kTLSErrorCode;
  const std::string peer = host_ + ":" + std::to_string(port_);
  const std::string text = tlsFailureText_;
  const TUnhandledErrorReport report = report_;
  Shut();
  if (OnError) {
    const auto call = OnError;
    call(TSocketErrorEvent::Secure, code);
  }
  if (code != 0 && report) report("TLS error (" + text + ") on " + peer);
}

void TQtClientSocket::HandlePeerClosed() {
  if (state_ == TState::Connecting) {
    HandleError(QAbstractSocket::RemoteHostClosedError);
    return;
  }
  if (tls_ == TTLS::Handshaking) {
    FailHandshake("The server closed the connection during the TLS handshake");
    return;
  }
  if (state_ != TState::Connected) return;
  // Bytes that came with the close are read before the disconnect, as the peer sent them.
  // A reader that leaves some (a rate limit) gets the disconnect after its last read.
  if (socket_->bytesAvailable() > 0) {
    const unsigned generation = generation_;
    if (!Fire(OnRead) || generation != generation_ || state_ != TState::Connected) return;
    if (socket_->bytesAvailable() > 0) {
      closePending_ = true;
      return;
    }
  }
  closePending_ = false;
  Shut();
  Fire(OnDisconnect);
}

void TQtClientSocket::HandleError(QAbstractSocket::SocketError error) {
  if (state_ == TState::Closed) return;
  if (tls_ == TTLS::Handshaking) {
    const std::string description = socket_->errorString().toStdString();
    FailHandshake(error == QAbstractSocket::RemoteHostClosedError
                      ? "The server closed the connection during the TLS handshake"
                      : description);
    return;
  }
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
  // Nothing may go out in the clear while the handshake runs.
  if (state_ != TState::Connected || tls_ == TTLS::Handshaking) return -1;
  const qint64 written = socket_->write(text.data(), static_cast<qint64>(text.size()));
  return written < 0 ? -1 : static_cast<int>(written);
}

int TQtClientSocket::ReceiveLength() const {
  if (state_ != TState::Connected || tls_ == TTLS::Handshaking) return 0;
  return static_cast<int>(socket_->bytesAvailable());
}

std::string TQtClientSocket::ReceiveText() {
  return ReceiveUpTo(static_cast<std::size_t>(std::max<qint64>(socket_->bytesAvailable(), 0)));
}

std::string TQtClientSocket::ReceiveUpTo(std::size_t limit) {
  if (state_ != TState::Connected || tls_ == TTLS::Handshaking) return {};
  // Straight from the socket's buffer into the result: one copy of the data, not two.
  const auto available = static_cast<std::size_t>(std::max<qint64>(socket_->bytesAvailable(), 0));
  std::string bytes(std::min(available, limit), '\0');
  const qint64 read = socket_->read(bytes.data(), static_cast<qint64>(bytes.size()));
  bytes.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
  ReportPendingClose();
  return bytes;
}

void TQtClientSocket::ReportPendingClose() {
  if (!closePending_ || socket_->bytesAvailable() > 0) return;
  closePending_ = false;
  // Not from inside the reader's call: the disconnect arrives as its own event.
  Post(&TQtClientSocket::HandlePeerClosed);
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
