/*
 * Listens with QTcpServer and turns each accepted QTcpSocket into a TQtClientSocket owned by
 * clients_, wiring its read, disconnect and error events to the server's OnClient handlers. The
 * newConnection signal only posts AcceptPending to the main-thread queue. Closed clients are
 * erased by a posted sweep, so neither step runs inside a Qt signal or a client's own handler.
 * alive_ is a token whose weak copies let queued work and handlers see that the server was
 * destroyed and leave its members alone.
 */
#include "qtplatform/QtServerSocket.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <utility>

#include "qtplatform/MainThreadQueue.h"

TQtServerSocket::TQtServerSocket(TUnhandledErrorReport report)
    : server_(std::make_unique<QTcpServer>()), report_(std::move(report)) {
  // NoProxy keeps an application-wide proxy setting from applying to the listening socket.
  server_->setProxy(QNetworkProxy::NoProxy);
  QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(), [this] {
    PostToMainThread([this, alive = std::weak_ptr<char>(alive_)] {
      if (!alive.expired()) AcceptPending();
    });
  });
}

// The token goes first so queued accepts and sweeps lapse, and signals are cut before close so no
// new connection is handled during teardown.
TQtServerSocket::~TQtServerSocket() {
  alive_.reset();
  QObject::disconnect(server_.get(), nullptr, nullptr, nullptr);
  server_->close();
  clients_.clear();
}

int TQtServerSocket::Port() const {
  // Before listening this is the port set: after SetPort(0) and Activate, the port the system
  // picked is returned.
  return server_->isListening() ? server_->serverPort() : port_;
}

bool TQtServerSocket::Active() const {
  return server_->isListening();
}

int TQtServerSocket::ActiveConnections() const {
  return static_cast<int>(std::count_if(clients_.begin(), clients_.end(),
                                        [](const auto& client) { return client->IsOpen(); }));
}

void TQtServerSocket::Activate() {
  if (server_->isListening()) return;
  // Checked before the quint16 cast, which would otherwise turn 70000 into 4464.
  if (port_ < 0 || port_ > 65535)
    throw TSocketError(10049, "Port " + std::to_string(port_) + " is out of range");
  if (!server_->listen(QHostAddress::Any, static_cast<quint16>(port_)))
    throw TSocketError(SocketErrorCode(server_->serverError()),
                       "Cannot listen on port " + std::to_string(port_) + ": " +
                           server_->errorString().toStdString());
}

void TQtServerSocket::Deactivate() {
  server_->close();
  // Moved out first: freeing a connection may happen inside one of its own events.
  std::vector<std::unique_ptr<TQtClientSocket>> closing = std::move(clients_);
  clients_.clear();
  for (auto& client : closing)
    client->ClearHandlers();
  closing.clear();
}

void TQtServerSocket::AcceptPending() {
  const std::weak_ptr<char> alive = alive_;
  // isListening is checked again each round because OnClientConnect may call Deactivate.
  while (server_->isListening() && server_->hasPendingConnections()) {
    std::unique_ptr<QTcpSocket> accepted(server_->nextPendingConnection());
    // Taken away from the server's ownership so the unique_ptr alone frees the socket.
    accepted->setParent(nullptr);
    clients_.push_back(std::make_unique<TQtClientSocket>(std::move(accepted), report_));
    TQtClientSocket& client = *clients_.back();
    Adopt(client);
    if (OnClientConnect) {
      // Called through a copy so the handler may replace OnClientConnect while it runs.
      const auto call = OnClientConnect;
      call(client);
      // If the handler destroyed the server, return without touching any member.
      if (alive.expired()) return;
    }
  }
}

void TQtServerSocket::Adopt(TQtClientSocket& client) {
  // The raw pointer stays valid while the client is in clients_, which only the destructor,
  // Deactivate (after clearing these handlers) or the sweep remove.
  TQtClientSocket* c = &client;
  const std::weak_ptr<char> alive = alive_;
  client.OnRead = [this, c] {
    if (!OnClientRead) return;
    const auto call = OnClientRead;
    call(*c);
  };
  client.OnDisconnect = [this, c, alive] {
    if (OnClientDisconnect) {
      const auto call = OnClientDisconnect;
      call(*c);
    }
    // The user's handler may have destroyed the server, so the sweep is scheduled only if the
    // token still lives.
    if (!alive.expired()) ScheduleCleanup();
  };
  client.OnError = [this, c, alive](TSocketErrorEvent event, int& code) {
    if (OnClientError) {
      const auto call = OnClientError;
      call(*c, event, code);
    }
    if (!alive.expired()) ScheduleCleanup();
  };
}

void TQtServerSocket::ScheduleCleanup() {
  // Several disconnects within one event post a single sweep, which erases only the clients no
  // longer open.
  if (cleanupPosted_) return;
  cleanupPosted_ = true;
  PostToMainThread([this, alive = std::weak_ptr<char>(alive_)] {
    if (alive.expired()) return;
    cleanupPosted_ = false;
    std::erase_if(clients_, [](const auto& client) { return !client->IsOpen(); });
  });
}
