/*
 * Tests the Qt platform's client and listening sockets over real loopback connections. A plain
 * `QTcpServer` plays the far end, and `LoggedClient` turns each socket event into a line in
 * `log_`. Errors the platform reports on its own collect in `reported_`. Tests drive the Qt event
 * loop with `RunUntil` and `Drain`. They then check the order of events, one disconnect per open,
 * the error codes for a refused connection (10061) and a taken port (10048), and that handlers may
 * free their own socket or deactivate the listener.
 */
#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QtTestLoop.h"
#include "qtplatform/QtPlatform.h"

namespace {

// Lets every event that is already queued run, including the ones they queue in turn.
void Drain() {
  // Five rounds is a fixed depth: events posted by handlers during one round run in the next.
  for (int round = 0; round < 5; ++round)
    QCoreApplication::processEvents();
}

// A plain Qt server on 127.0.0.1 that plays the far end.
class TLoopbackServer {
 public:
  // Port 0 lets the system pick a free port, which `Port` then reports.
  TLoopbackServer() {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    // Every pending connection is collected in accept order, so index 1 of `WaitForPeer` is the
    // second connection.
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (server_.hasPendingConnections())
        peers_.push_back(server_.nextPendingConnection());
    });
  }
  int Port() const { return server_.serverPort(); }
  QTcpSocket* WaitForPeer(std::size_t index = 0) {
    // Gives nullptr when `RunUntil` gives up, which the tests check with ASSERT_NE before use.
    if (!RunUntil([&] { return peers_.size() > index; })) return nullptr;
    return peers_[index];
  }
  // Keeps appending until at least count bytes have arrived; if `RunUntil` gives up first, the
  // shorter text comes back and the comparison fails.
  std::string ReadFrom(QTcpSocket& peer, std::size_t count) {
    std::string text;
    RunUntil([&] {
      text += peer.readAll().toStdString();
      return text.size() >= count;
    });
    return text;
  }

 private:
  QTcpServer server_;
  std::vector<QTcpSocket*> peers_;  // children of the server
};

// A port that nothing listens on (it was free a moment ago).
int UnusedPort() {
  // Listening on port 0 and closing again yields a port that was free a moment ago; nothing
  // guarantees it stays free.
  QTcpServer probe;
  EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const int port = probe.serverPort();
  probe.close();
  return port;
}

class QtSocketTest : public ::testing::Test {
 protected:
  QtSocketTest() {
    TestApplication();
    // Records every error the platform reports itself, so tests can require that none, or exactly
    // one, reached it.
    platform_.SetUnhandledErrorHandler(
        [this](const std::string& message) { reported_.push_back(message); });
  }

  // A client socket that writes its events to log_.
  std::unique_ptr<TClientSocket> LoggedClient(int port, const std::string& host = "127.0.0.1") {
    auto socket = platform_.CreateClientSocket();
    TClientSocket* raw = socket.get();
    raw->SetHost(host);
    raw->SetPort(port);
    raw->OnConnecting = [this] { log_.push_back("connecting"); };
    raw->OnConnect = [this] { log_.push_back("connect"); };
    // Reading inside the event takes the waiting bytes, so a log line reads e.g. "read 226
    // done\r\n".
    raw->OnRead = [this, raw] { log_.push_back("read " + raw->ReceiveText()); };
    raw->OnDisconnect = [this, raw] {
      // Tells whether the socket already counts as closed when the disconnect event fires.
      log_.push_back(raw->IsOpen() ? "disconnect (still open)" : "disconnect");
    };
    // The code is logged in decimal, e.g. "error 10061" for a refused connection.
    raw->OnError = [this](TSocketErrorEvent event, int& code) {
      log_.push_back("error " + std::to_string(code));
    };
    return socket;
  }

  bool Logged(const std::string& line) const {
    return std::find(log_.begin(), log_.end(), line) != log_.end();
  }

  TQtPlatform platform_;
  std::vector<std::string> log_;
  std::vector<std::string> reported_;
};

// `Open` returns at once, with the socket open but not yet connected; the connecting and connect
// events arrive later from the event loop.
TEST_F(QtSocketTest, ConnectsSendsAndReceivesOverLoopback) {
  TLoopbackServer server;
  auto client = LoggedClient(server.Port());
  client->Open();
  EXPECT_TRUE(client->IsOpen());
  EXPECT_FALSE(client->IsConnected());
  ASSERT_TRUE(RunUntil([&] { return client->IsConnected(); }));
  EXPECT_EQ(log_, (std::vector<std::string>{"connecting", "connect"}));
  EXPECT_EQ(client->LocalAddress(), "127.0.0.1");
  EXPECT_EQ(client->RemoteAddress(), "127.0.0.1");
  EXPECT_EQ(client->RemotePort(), server.Port());

  QTcpSocket* peer = server.WaitForPeer();
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(client->LocalPort(), peer->peerPort());
  // `SendText` returns the bytes taken: 14 for the request line plus 4 for the two CRLFs gives 18.
  EXPECT_EQ(client->SendText("GET / HTTP/1.0\r\n\r\n"), 18);
  EXPECT_EQ(server.ReadFrom(*peer, 18), "GET / HTTP/1.0\r\n\r\n");

  peer->write("HTTP/1.0 200 OK\r\n");
  ASSERT_TRUE(RunUntil([&] { return Logged("read HTTP/1.0 200 OK\r\n"); }));
}

// A 256 KiB block arrives over several reads; each read must drain exactly the count
// `ReceiveLength` reported and leave zero.
TEST_F(QtSocketTest, ReceiveTextTakesEveryWaitingByte) {
  TLoopbackServer server;
  auto client = platform_.CreateClientSocket();
  client->SetHost("127.0.0.1");
  client->SetPort(server.Port());
  std::string received;
  client->OnRead = [&] {
    const int waiting = client->ReceiveLength();
    const std::string text = client->ReceiveText();
    EXPECT_EQ(static_cast<int>(text.size()), waiting);
    EXPECT_EQ(client->ReceiveLength(), 0);
    received += text;
  };
  client->Open();
  QTcpSocket* peer = server.WaitForPeer();
  ASSERT_NE(peer, nullptr);
  const std::string block(256 * 1024, 'x');
  peer->write(block.data(), static_cast<qint64>(block.size()));
  ASSERT_TRUE(RunUntil([&] { return received.size() >= block.size(); }));
  EXPECT_EQ(received, block);
}

// Resolving "localhost" happens later in the event loop, so `Open` itself logs nothing.
TEST_F(QtSocketTest, HostNameIsResolvedAsynchronously) {
  TLoopbackServer server;
  auto client = LoggedClient(server.Port(), "localhost");
  client->Open();
  EXPECT_TRUE(log_.empty());  // nothing happens inside Open
  ASSERT_TRUE(RunUntil([&] { return client->IsConnected(); }));
  EXPECT_EQ(log_, (std::vector<std::string>{"connecting", "connect"}));
  EXPECT_EQ(client->RemoteAddress(), "127.0.0.1");
}

// Close must fire OnDisconnect synchronously, with the socket already no longer open inside the
// handler; a second Close adds nothing.
TEST_F(QtSocketTest, CloseFiresDisconnectBeforeReturningAndOnlyOnce) {
  TLoopbackServer server;
  auto client = LoggedClient(server.Port());
  bool insideClose = false;
  bool disconnectSawClose = false;
  client->OnDisconnect = [&] {
    log_.push_back("disconnect");
    disconnectSawClose = insideClose && !client->IsOpen();
  };
  client->Open();
  ASSERT_TRUE(RunUntil([&] { return client->IsConnected(); }));
  QTcpSocket* peer = server.WaitForPeer();
  ASSERT_NE(peer, nullptr);
  client->SendText("QUIT\r\n");

  insideClose = true;
  client->Close();
  insideClose = false;
  EXPECT_TRUE(disconnectSawClose);
  client->Close();  // closed already: no second event

  // What was sent before the close still reaches the peer, which then sees the end.
  EXPECT_EQ(server.ReadFrom(*peer, 6), "QUIT\r\n");
  ASSERT_TRUE(RunUntil([&] { return peer->state() == QAbstractSocket::UnconnectedState; }));
  // Lets any late events run before counting, so a second disconnect would be caught.
  Drain();
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "disconnect"), 1);
  EXPECT_TRUE(reported_.empty());
}

// Closing before the connection completes gives only a disconnect; even after the server accepts,
// no connecting or connect event follows.
TEST_F(QtSocketTest, CloseWhileConnectingFiresOneDisconnectAndNoLateEvents) {
  TLoopbackServer server;
  auto client = LoggedClient(server.Port());
  client->Open();
  client->Close();
  EXPECT_EQ(log_, (std::vector<std::string>{"disconnect"}));
  ASSERT_NE(server.WaitForPeer(), nullptr);
  Drain();
  EXPECT_EQ(log_, (std::vector<std::string>{"disconnect"}));
}

// Close inside OnRead fires the disconnect nested inside the handler, before "closed"; the peer's
// own close afterwards must not add a second one.
TEST_F(QtSocketTest, CloseInsideReadIsNestedAndCountsOnce) {
  TLoopbackServer server;
  auto client = LoggedClient(server.Port());
  client->OnRead = [&] {
    log_.push_back("read " + client->ReceiveText());
    client->Close();
    log_.push_back("closed");
  };
  client->Open();
  QTcpSocket* peer = server.WaitForPeer();
  ASSERT_NE(peer, nullptr);
  peer->write("226 done\r\n");
  peer->disconnectFromHost();
  ASSERT_TRUE(RunUntil([&] { return Logged("closed"); }));
  Drain();
  EXPECT_EQ(log_, (std::vector<std::string>{"connecting", "connect", "read 226 done\r\n",
                                            "disconnect", "closed"}));
}

// The peer's last bytes are read before the single disconnect, and the socket is no longer open
// afterwards.
TEST_F(QtSocketTest, PeerCloseDeliversLastBytesThenOneDisconnect) {
  TLoopbackServer server;
  auto client = LoggedClient(server.Port());
  client->Open();
  QTcpSocket* peer = server.WaitForPeer();
  ASSERT_NE(peer, nullptr);
  ASSERT_TRUE(RunUntil([&] { return client->IsConnected(); }));
  peer->write("last bytes");
  peer->disconnectFromHost();
  ASSERT_TRUE(RunUntil([&] { return Logged("disconnect"); }));
  Drain();
  EXPECT_EQ(log_,
            (std::vector<std::string>{"connecting", "connect", "read last bytes", "disconnect"}));
  EXPECT_FALSE(client->IsOpen());
  client->Close();  // no second disconnect for the same connection
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "disconnect"), 1);
}

// A reader that takes less than is waiting (a speed limit) loses nothing to the peer's close:
// the disconnect comes once it has taken the last byte.
TEST_F(QtSocketTest, AReaderThatHoldsBackGetsTheDisconnectAfterItsLastByte) {
  TLoopbackServer server;
  auto client = LoggedClient(server.Port());
  std::string taken;
  client->OnRead = [&] { taken += client->ReceiveUpTo(3); };
  client->Open();
  QTcpSocket* peer = server.WaitForPeer();
  ASSERT_NE(peer, nullptr);
  ASSERT_TRUE(RunUntil([&] { return client->IsConnected(); }));
  peer->write("last bytes of the reply");
  peer->disconnectFromHost();
  // Waits until the reader has taken some bytes while more are still waiting; Drain then shows the
  // disconnect held back and the socket still connected.
  ASSERT_TRUE(RunUntil([&] { return taken.size() >= 3 && client->ReceiveLength() > 0; }));
  Drain();
  EXPECT_FALSE(Logged("disconnect"));
  EXPECT_TRUE(client->IsConnected());
  // Taking the rest outside any event empties the buffer, after which the held-back disconnect
  // arrives.
  while (client->ReceiveLength() > 0)
    taken += client->ReceiveUpTo(3);
  ASSERT_TRUE(RunUntil([&] { return Logged("disconnect"); }));
  EXPECT_EQ(taken, "last bytes of the reply");
  EXPECT_FALSE(client->IsOpen());
}

// Reopening the same object after Close starts a fresh cycle, and each connection ends with
// exactly one disconnect.
TEST_F(QtSocketTest, EachOpenGetsExactlyOneDisconnect) {
  TLoopbackServer server;
  auto client = LoggedClient(server.Port());
  client->Open();
  ASSERT_TRUE(RunUntil([&] { return client->IsConnected(); }));
  client->Close();
  client->Open();  // the same socket, a new connection
  ASSERT_TRUE(RunUntil([&] { return client->IsConnected(); }));
  QTcpSocket* second = server.WaitForPeer(1);
  ASSERT_NE(second, nullptr);
  second->disconnectFromHost();
  ASSERT_TRUE(RunUntil([&] { return !client->IsOpen(); }));
  Drain();
  EXPECT_EQ(log_, (std::vector<std::string>{"connecting", "connect", "disconnect", "connecting",
                                            "connect", "disconnect"}));
}

// A read of "old" left queued when the socket closes and reopens must not block the read of the
// new connection's data.
TEST_F(QtSocketTest, AReadStillQueuedForTheLastConnectionDoesNotHoldBackTheNextOne) {
  TLoopbackServer server;
  auto client = LoggedClient(server.Port());
  client->Open();
  ASSERT_TRUE(RunUntil([&] { return client->IsConnected(); }));
  QTcpSocket* first = server.WaitForPeer();
  ASSERT_NE(first, nullptr);
  first->write("old");
  first->flush();
  // One round of the loop at a time, until the bytes are in the socket: their read is then
  // queued but has not run yet.
  for (int round = 0; round < 100000 && client->ReceiveLength() == 0 && !Logged("read old");
       ++round)
    QCoreApplication::processEvents();
  // Closing and reopening here leaves the read for "old" still queued.
  client->Close();
  client->Open();  // the same socket, a new connection
  ASSERT_TRUE(RunUntil([&] { return client->IsConnected(); }));
  QTcpSocket* second = server.WaitForPeer(1);
  ASSERT_NE(second, nullptr);
  second->write("new");
  EXPECT_TRUE(RunUntil([&] { return Logged("read new"); }));
}

// One case for each way an error can end: taken by the handler or left to the platform.
struct TRefusalCase {
  const char* Name;
  bool Handled;  // the handler sets the code to 0
};

class QtRefusedSocketTest : public QtSocketTest,
                            public ::testing::WithParamInterface<TRefusalCase> {};

// A refusal gives the code 10061 to OnError with the socket already not open, and no disconnect
// since it never connected. A code left non-zero reaches the platform's handler exactly once, with
// the code in the message.
TEST_P(QtRefusedSocketTest, RefusedConnectionReportsTheRefusedCodeWithoutDisconnect) {
  auto client = LoggedClient(UnusedPort());
  TSocketErrorEvent seen = TSocketErrorEvent::General;
  client->OnError = [&](TSocketErrorEvent event, int& code) {
    log_.push_back("error " + std::to_string(code));
    seen = event;
    EXPECT_FALSE(client->IsOpen());
    if (GetParam().Handled) code = 0;
  };
  client->Open();
  ASSERT_TRUE(RunUntil([&] { return Logged("error 10061"); }));
  Drain();
  EXPECT_EQ(log_, (std::vector<std::string>{"connecting", "error 10061"}));
  EXPECT_EQ(seen, TSocketErrorEvent::Connect);
  EXPECT_FALSE(client->IsOpen());
  client->Close();
  EXPECT_FALSE(Logged("disconnect"));
  if (GetParam().Handled) {
    EXPECT_TRUE(reported_.empty());
  } else {
    ASSERT_EQ(reported_.size(), 1u);
    EXPECT_NE(reported_[0].find("10061"), std::string::npos) << reported_[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Refusals, QtRefusedSocketTest,
                         ::testing::Values(TRefusalCase{"Handled", true},
                                           TRefusalCase{"LeftToThePlatform", false}),
                         [](const auto& test) { return std::string(test.param.Name); });

// A missing host is caught synchronously: `Open` throws `TSocketError` and leaves the socket
// closed.
TEST_F(QtSocketTest, OpenWithoutAHostThrowsAtOnce) {
  auto client = platform_.CreateClientSocket();
  client->SetPort(80);
  EXPECT_THROW(client->Open(), TSocketError);
  EXPECT_FALSE(client->IsOpen());
}

// Each case frees the socket inside one of its own events; the sanitizer catches any touch
// of the freed object after the handler returns.
enum class TFreeIn { Connecting, Connect, Read, PeerDisconnect, Close, Error };

class QtSocketFreedInHandlerTest : public QtSocketTest,
                                   public ::testing::WithParamInterface<TFreeIn> {};

TEST_P(QtSocketFreedInHandlerTest, HandlerMayFreeItsOwnSocket) {
  TLoopbackServer server;
  const TFreeIn where = GetParam();
  std::unique_ptr<TClientSocket> client =
      LoggedClient(where == TFreeIn::Error ? UnusedPort() : server.Port());
  bool freed = false;
  // The handler destroys the socket whose event it is handling; the flag lets `RunUntil` stop,
  // since the socket can no longer be queried.
  auto freeIt = [&] {
    client.reset();
    freed = true;
  };
  switch (where) {
    case TFreeIn::Connecting:
      client->OnConnecting = freeIt;
      break;
    case TFreeIn::Connect:
      client->OnConnect = freeIt;
      break;
    case TFreeIn::Read:
      client->OnRead = freeIt;
      break;
    case TFreeIn::PeerDisconnect:
    case TFreeIn::Close:
      client->OnDisconnect = freeIt;
      break;
    case TFreeIn::Error:
      client->OnError = [&](TSocketErrorEvent, int& code) {
        // Zeroing the code before freeing keeps the error away from the platform's handler, so
        // `reported_` must stay empty.
        code = 0;
        freeIt();
      };
      break;
  }
  client->Open();
  // These three events need an accepted connection; connecting, connect and error come from `Open`
  // alone.
  if (where == TFreeIn::Read || where == TFreeIn::PeerDisconnect || where == TFreeIn::Close) {
    QTcpSocket* peer = server.WaitForPeer();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(RunUntil([&] { return client->IsConnected(); }));
    if (where == TFreeIn::Read) peer->write("data");
    if (where == TFreeIn::PeerDisconnect) peer->disconnectFromHost();
    if (where == TFreeIn::Close) client->Close();
  }
  ASSERT_TRUE(RunUntil([&] { return freed; }));
  Drain();
  // The pointer being null confirms the handler ran, and the empty report shows freeing caused no
  // error.
  EXPECT_EQ(client, nullptr);
  EXPECT_TRUE(reported_.empty());
}

INSTANTIATE_TEST_SUITE_P(Events, QtSocketFreedInHandlerTest,
                         ::testing::Values(TFreeIn::Connecting, TFreeIn::Connect, TFreeIn::Read,
                                           TFreeIn::PeerDisconnect, TFreeIn::Close,
                                           TFreeIn::Error));

// --- listening socket -------------------------------------------------------------------

TEST_F(QtSocketTest, ListeningSocketAcceptsAndCarriesItsConnectionsEvents) {
  // The listener's handlers receive the accepted connection as a `TClientSocket`; each check that
  // it is the same object connect gave.
  auto listener = platform_.CreateServerSocket();
  std::vector<std::string> events;
  TClientSocket* accepted = nullptr;
  listener->OnClientConnect = [&](TClientSocket& client) {
    accepted = &client;
    events.push_back("connect from " + client.RemoteAddress());
  };
  listener->OnClientRead = [&](TClientSocket& client) {
    EXPECT_EQ(&client, accepted);
    events.push_back("read " + client.ReceiveText());
    client.SendText("200 pong\r\n");
  };
  listener->OnClientDisconnect = [&](TClientSocket& client) {
    EXPECT_EQ(&client, accepted);
    events.push_back("disconnect");
  };
  // Port 0 asks for any free port, and `Port` then returns the real one.
  listener->SetPort(0);
  listener->Activate();
  ASSERT_TRUE(listener->Active());
  ASSERT_GT(listener->Port(), 0);

  auto client = LoggedClient(listener->Port());
  client->Open();
  ASSERT_TRUE(RunUntil([&] { return accepted != nullptr && client->IsConnected(); }));
  EXPECT_EQ(listener->ActiveConnections(), 1);
  // The accepted connection's local port is the listener's port.
  EXPECT_EQ(accepted->LocalPort(), listener->Port());
  client->SendText("PING\r\n");
  ASSERT_TRUE(RunUntil([&] { return Logged("read 200 pong\r\n"); }));

  client->Close();
  // The client's close ends the accepted connection, which drops the count to zero.
  ASSERT_TRUE(RunUntil([&] { return listener->ActiveConnections() == 0; }));
  Drain();
  EXPECT_EQ(events,
            (std::vector<std::string>{"connect from 127.0.0.1", "read PING\r\n", "disconnect"}));
}

// A taken port makes Activate throw with code 10048 and leaves the listener inactive; once the
// first frees the port, the second can take it.
TEST_F(QtSocketTest, ListeningSocketRefusesAPortThatIsTaken) {
  auto first = platform_.CreateServerSocket();
  first->SetPort(0);
  first->Activate();
  auto second = platform_.CreateServerSocket();
  second->SetPort(first->Port());
  try {
    second->Activate();
    FAIL() << "a taken port was accepted";
  } catch (const TSocketError& error) {
    EXPECT_EQ(error.Code, 10048);
  }
  EXPECT_FALSE(second->Active());
  // Once the port is free again it can be taken.
  const int port = first->Port();
  first->Deactivate();
  second->Activate();
  EXPECT_EQ(second->Port(), port);
}

// Deactivate closes accepted connections without firing OnClientDisconnect, while the far end
// still sees the close.
TEST_F(QtSocketTest, DeactivateClosesAcceptedConnectionsQuietly) {
  auto listener = platform_.CreateServerSocket();
  int accepted = 0;
  int disconnects = 0;
  listener->OnClientConnect = [&](TClientSocket&) { ++accepted; };
  listener->OnClientDisconnect = [&](TClientSocket&) { ++disconnects; };
  listener->Activate();
  auto client = LoggedClient(listener->Port());
  client->Open();
  ASSERT_TRUE(RunUntil([&] { return accepted == 1 && client->IsConnected(); }));

  listener->Deactivate();
  EXPECT_FALSE(listener->Active());
  EXPECT_EQ(listener->ActiveConnections(), 0);
  ASSERT_TRUE(RunUntil([&] { return Logged("disconnect"); }));  // the far end sees the close
  Drain();
  EXPECT_EQ(disconnects, 0);
}

// Deactivate inside OnClientRead frees the connection whose event is running; the client must
// still see the close and the count must reach zero.
TEST_F(QtSocketTest, ListeningSocketMayBeDeactivatedFromInsideAClientEvent) {
  auto listener = platform_.CreateServerSocket();
  bool done = false;
  listener->OnClientRead = [&](TClientSocket& client) {
    client.ReceiveText();
    listener->Deactivate();  // frees the connection whose event this is
    done = true;
  };
  listener->Activate();
  auto client = LoggedClient(listener->Port());
  client->Open();
  ASSERT_TRUE(RunUntil([&] { return client->IsConnected(); }));
  client->SendText("x");
  ASSERT_TRUE(RunUntil([&] { return done; }));
  ASSERT_TRUE(RunUntil([&] { return Logged("disconnect"); }));
  EXPECT_EQ(listener->ActiveConnections(), 0);
}

}  // namespace
