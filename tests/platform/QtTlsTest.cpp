// TLS and IPv6 on the Qt client socket, against servers in the test process on loopback: a
// TLS server with certificates made by the test, and plain servers that play a broken peer
// (garbage, a close half-way through the handshake, a certificate chain of megabytes).

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QtTestLoop.h"
#include "fakes/RealServers.h"
#include "fakes/TestCertificates.h"
#include "fakes/TestPaths.h"
#include "qtplatform/QtPlatform.h"

namespace {

namespace fs = std::filesystem;

// A TLS server on loopback that presents a certificate (and whatever chain its file holds),
// greets every client with `greeting` once secure and keeps what each sends.
class TTlsServer {
 public:
  // The server listens on port 0 so the system picks a free port, which Port() reads back. Every
  // certificate in the file is sent as the chain.
  TTlsServer(const TServerCertificate& certificate, std::string greeting,
             const QHostAddress& address = QHostAddress::LocalHost)
      : greeting_(std::move(greeting)) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(
        QSslCertificate::fromPath(QString::fromStdString(certificate.Certificate.string())));
    QFile key(QString::fromStdString(certificate.Key.string()));
    EXPECT_TRUE(key.open(QIODevice::ReadOnly));
    configuration.setPrivateKey(QSslKey(&key, QSsl::Ec));
    // The server asks the client for no certificate.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(configuration);
    EXPECT_TRUE(server_.listen(address, 0));
    // A connection is pending only once its handshake is over.
    QObject::connect(&server_, &QSslServer::pendingConnectionAvailable, [this] {
      while (server_.hasPendingConnections()) {
        QTcpSocket* peer = server_.nextPendingConnection();
        // readyRead is connected before the first readAll, so bytes that came with the handshake
        // are drained now and later ones are still caught.
        QObject::connect(peer, &QTcpSocket::readyRead,
                         [this, peer] { received_ += peer->readAll().toStdString(); });
        received_ += peer->readAll().toStdString();
        peer->write(greeting_.data(), static_cast<qint64>(greeting_.size()));
      }
    });
  }
  int Port() const { return server_.serverPort(); }
  const std::string& Received() const { return received_; }

 private:
  QSslServer server_;
  std::string greeting_;
  std::string received_;
};

// A plain server whose peers do what `onConnection` makes them do.
class TPlainServer {
 public:
  // onConnection is copied into the lambda, so the caller's function need not outlive the server.
  // Accepted sockets are children of server_ and go away with it.
  explicit TPlainServer(std::function<void(QTcpSocket&)> onConnection) {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server_, &QTcpServer::newConnection, [this, onConnection] {
      while (server_.hasPendingConnections())
        onConnection(*server_.nextPendingConnection());
    });
  }
  int Port() const { return server_.serverPort(); }

 private:
  QTcpServer server_;
};

// What a client socket went through: it starts TLS as soon as it is connected.
struct TOutcome {
  bool Secure = false;
  bool Disconnected = false;
  // Set only by OnError. Code is the value the socket passed in, recorded before the handler sets
  // it to 0.
  std::optional<TSocketErrorEvent> Event;
  int Code = 0;
  TTLSFailure Failure = TTLSFailure::None;
  std::string FailureText;
  std::string Received;
  // The value SendText returns when called in OnConnect right after StartTLS.
  int SentDuringHandshake = 0;
};

class QtTlsTest : public ::testing::Test {
 protected:
  QtTlsTest() {
    TestApplication();
    // Errors nobody handled end up in reported_, and several tests require it to stay empty.
    platform_.SetUnhandledErrorHandler(
        [this](const std::string& message) { reported_.push_back(message); });
  }

  // Connects to host:port, starts TLS for `peerName` trusting `trust`, sends `request` once
  // secure and runs until the socket is secure and has `expect` bytes, or fails.
  TOutcome Run(const std::string& host, int port, const std::string& peerName,
               const std::string& trust, const std::string& request = "", std::size_t expect = 0) {
    TOutcome outcome;
    // The callbacks capture locals by reference. The socket is destroyed when Run returns, so none
    // of them can fire later.
    auto socket = platform_.CreateClientSocket();
    TClientSocket* raw = socket.get();
    raw->SetHost(host);
    raw->SetPort(port);
    raw->SetTLSCapable(true);
    raw->OnConnect = [&, raw] {
      raw->StartTLS(peerName, trust);
      outcome.SentDuringHandshake = raw->SendText("too early");
    };
    raw->OnSecure = [&, raw] {
      outcome.Secure = true;
      if (!request.empty()) raw->SendText(request);
    };
    raw->OnRead = [&, raw] { outcome.Received += raw->ReceiveText(); };
    raw->OnDisconnect = [&] { outcome.Disconnected = true; };
    raw->OnError = [&, raw](TSocketErrorEvent event, int& code) {
      outcome.Event = event;
      outcome.Code = code;
      outcome.Failure = raw->TLSFailure();
      outcome.FailureText = raw->TLSFailureText();
      code = 0;
    };
    raw->Open();
    // With expect at 0, becoming secure is enough to stop. Otherwise the loop also waits for that
    // many bytes.
    EXPECT_TRUE(RunUntil([&] {
      return outcome.Event.has_value() || outcome.Disconnected ||
             (outcome.Secure && outcome.Received.size() >= expect);
    })) << "neither secure nor failed";
    return outcome;
  }

  TTempFolder folder_;
  // folder_ is declared first, so its path exists by the time pki_ is built inside it.
  TTestCertificates pki_{folder_.Path() / "pki"};
  TQtPlatform platform_;
  std::vector<std::string> reported_;
};

TEST_F(QtTlsTest, TrustedCertificateCarriesDataBothWays) {
  ASSERT_TRUE(pki_.Ok()) << pki_.Error();
  const auto certificate = pki_.Issue("localhost", {"DNS:localhost", "IP:127.0.0.1", "IP:::1"});
  ASSERT_TRUE(certificate) << pki_.Error();
  TTlsServer server(*certificate, "HTTP/1.0 200 OK\r\n");

  // 17 is the length of "HTTP/1.0 200 OK\r\n", the greeting the server sends.
  const TOutcome outcome = Run("127.0.0.1", server.Port(), "localhost", pki_.Authority().string(),
                               "GET / HTTP/1.0\r\n\r\n", 17);
  EXPECT_TRUE(outcome.Secure);
  EXPECT_FALSE(outcome.Event.has_value()) << outcome.FailureText;
  EXPECT_EQ(outcome.Received, "HTTP/1.0 200 OK\r\n");
  // Nothing goes out before the handshake is over.
  EXPECT_EQ(outcome.SentDuringHandshake, -1);
  // 18 is the length of "GET / HTTP/1.0\r\n\r\n".
  ASSERT_TRUE(RunUntil([&] { return server.Received().size() >= 18; }));
  EXPECT_EQ(server.Received(), "GET / HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(reported_.empty());
}

TEST_F(QtTlsTest, EachCertificateFailureIsNamed) {
  ASSERT_TRUE(pki_.Ok()) << pki_.Error();
  const std::vector<std::string> names{"DNS:localhost", "IP:127.0.0.1"};
  // The first case uses a good certificate but passes an empty trust string, so the client knows
  // no authority at all.
  const struct {
    const char* Name;
    std::optional<TServerCertificate> Certificate;
    bool Trusting;  // the client is told to trust the test's authority
    TTLSFailure Failure;
  } cases[] = {
      {"authority not trusted", pki_.Issue("localhost", names), false, TTLSFailure::UnknownIssuer},
      {"issued for another name", pki_.Issue("other.example", {"DNS:other.example"}), true,
       TTLSFailure::OtherName},
      {"expired", pki_.Issue("localhost", names, true), true, TTLSFailure::Expired},
      {"self-signed", pki_.SelfSigned("localhost", names), true, TTLSFailure::SelfSigned},
      {"unknown authority", pki_.FromUnknownAuthority("localhost", names), true,
       TTLSFailure::UnknownIssuer},
  };
  // Each case gets its own server. The certificates were issued when the array was built, so a
  // failed issue shows up only here, through the ASSERT.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(c.Certificate) << pki_.Error();
    TTlsServer server(*c.Certificate, "secret data");
    const TOutcome outcome = Run("127.0.0.1", server.Port(), "localhost",
                                 c.Trusting ? pki_.Authority().string() : "", "request");
    EXPECT_FALSE(outcome.Secure);
    // A certificate failure arrives as a Secure error carrying kTLSErrorCode rather than as a
    // disconnect. OnSecure never runs, so "request" is never sent and the server receives nothing.
    EXPECT_EQ(outcome.Event, TSocketErrorEvent::Secure);
    EXPECT_EQ(outcome.Code, kTLSErrorCode);
    EXPECT_EQ(outcome.Failure, c.Failure) << outcome.FailureText;
    EXPECT_TRUE(IsCertificateFailure(outcome.Failure));
    EXPECT_EQ(outcome.Received, "");
    EXPECT_FALSE(outcome.Disconnected);
    EXPECT_EQ(server.Received(), "");
  }
}

TEST_F(QtTlsTest, BrokenPeersEndInAHandshakeFailure) {
  ASSERT_TRUE(pki_.Ok()) << pki_.Error();
  // A chain of well over a megabyte: the certificate and then the authority's, again and
  // again.
  const auto certificate = pki_.Issue("localhost", {"DNS:localhost"});
  ASSERT_TRUE(certificate) << pki_.Error();
  // The leaf PEM comes first, then the authority's PEM is appended until the file reaches at least
  // 1200 × 1024 = 1,228,800 bytes. The key of the leaf is reused.
  const std::string authority = ReadWholeFile(pki_.Authority());
  std::string chain = ReadWholeFile(certificate->Certificate);
  while (chain.size() < 1200 * 1024)
    chain += authority;
  const TServerCertificate huge{folder_.Path() / "huge.pem", certificate->Key};
  ASSERT_TRUE(WriteWholeFile(huge.Certificate, chain));
  TTlsServer megabyteChain(huge, "never");

  TPlainServer garbage([](QTcpSocket& peer) {
    // 64 KiB of noise instead of a TLS reply.
    const std::string noise = RandomBytes(64 * 1024, 51);
    peer.write(noise.data(), static_cast<qint64>(noise.size()));
  });
  TPlainServer httpAnswer(
      [](QTcpSocket& peer) { peer.write("HTTP/1.0 400 Bad Request\r\n\r\n<html>plain</html>"); });
  // peer belongs to the server, so capturing it by reference holds for as long as the connection
  // exists.
  TPlainServer closesHalfWay([](QTcpSocket& peer) {
    // The client's hello is read, then the connection ends.
    QObject::connect(&peer, &QTcpSocket::readyRead, [&peer] {
      peer.readAll();
      peer.close();
    });
  });
  const struct {
    const char* Name;
    int Port;
  } cases[] = {
      {"garbage", garbage.Port()},
      {"plain HTTP", httpAnswer.Port()},
      {"closed half-way", closesHalfWay.Port()},
      {"megabyte chain", megabyteChain.Port()},
  };
  // Each broken peer must end as Handshake, not as a certificate failure, and must come with text
  // describing it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TOutcome outcome =
        Run("127.0.0.1", c.Port, "localhost", pki_.Authority().string(), "request");
    EXPECT_FALSE(outcome.Secure);
    EXPECT_EQ(outcome.Event, TSocketErrorEvent::Secure);
    EXPECT_EQ(outcome.Failure, TTLSFailure::Handshake) << outcome.FailureText;
    EXPECT_FALSE(IsCertificateFailure(outcome.Failure));
    EXPECT_FALSE(outcome.FailureText.empty());
    EXPECT_EQ(outcome.Received, "");
  }
  EXPECT_TRUE(reported_.empty());
}

// This socket never calls SetTLSCapable, so StartTLS on the open connection must throw.
TEST_F(QtTlsTest, APlainConnectionCannotStartTls) {
  ASSERT_TRUE(pki_.Ok()) << pki_.Error();
  const auto certificate = pki_.Issue("localhost", {"DNS:localhost"});
  ASSERT_TRUE(certificate) << pki_.Error();
  TTlsServer server(*certificate, "");
  auto socket = platform_.CreateClientSocket();
  socket->SetHost("127.0.0.1");
  socket->SetPort(server.Port());
  bool connected = false;
  socket->OnConnect = [&] { connected = true; };
  socket->Open();
  ASSERT_TRUE(RunUntil([&] { return connected; }));
  EXPECT_THROW(socket->StartTLS("localhost", pki_.Authority().string()), TSocketError);
  // The choice holds for the next connection of the same socket.
  socket->Close();
  connected = false;
  // The flag is set while closed and then applies to the next Open.
  socket->SetTLSCapable(true);
  socket->Open();
  ASSERT_TRUE(RunUntil([&] { return connected; }));
  bool secure = false;
  socket->OnSecure = [&] { secure = true; };
  socket->StartTLS("localhost", pki_.Authority().string());
  EXPECT_TRUE(RunUntil([&] { return secure; }));
}

TEST_F(QtTlsTest, IPv6LiteralsConnectAndReportTheirAddresses) {
  QTcpServer server;
  // With no IPv6 loopback, the test fails instead of being skipped.
  if (!server.listen(QHostAddress::LocalHostIPv6, 0))
    GTEST_FAIL() << "no IPv6 loopback to listen on: " << server.errorString().toStdString();
  auto socket = platform_.CreateClientSocket();
  socket->SetHost("::1");
  socket->SetPort(server.serverPort());
  bool connected = false;
  socket->OnConnect = [&] { connected = true; };
  socket->Open();
  ASSERT_TRUE(RunUntil([&] { return connected; }));
  // Both addresses come back as the "::1" text form.
  EXPECT_EQ(socket->RemoteAddress(), "::1");
  EXPECT_EQ(socket->LocalAddress(), "::1");
  EXPECT_EQ(socket->RemotePort(), server.serverPort());
}

TEST_F(QtTlsTest, ListeningSocketTakesIPv6AndIPv4Peers) {
  auto listener = platform_.CreateServerSocket();
  std::vector<std::string> peers;
  // The handler keeps only the remote address of each accepted client.
  listener->OnClientConnect = [&](TClientSocket& client) {
    peers.push_back(client.RemoteAddress());
  };
  // A port that was free a moment ago.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const int port = probe.serverPort();
  probe.close();
  listener->SetPort(port);
  // Both connections below use the same port, one over IPv6 and one over IPv4, so the listener
  // must accept both families.
  listener->Activate();
  QTcpSocket v6;
  QTcpSocket v4;
  v6.connectToHost(QHostAddress::LocalHostIPv6, static_cast<quint16>(port));
  v4.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
  ASSERT_TRUE(RunUntil([&] { return peers.size() == 2; }));
  std::sort(peers.begin(), peers.end());
  // IPv4 peers read as dotted addresses, as the FTP data rules compare them.
  EXPECT_EQ(peers, (std::vector<std::string>{"127.0.0.1", "::1"}));
}

}  // namespace
