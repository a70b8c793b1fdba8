// "https" addresses against scripted servers on the fake network: TLS before the request,
// directly and through a proxy's tunnel, what a failed certificate or handshake does to the
// download, redirections between the two schemes and cookies kept for TLS.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/Base64.h"
#include "base/ProgramVersion.h"
#include "base/TextFormat.h"
#include "fakes/JobRig.h"
#include "fakes/RealServers.h"

namespace {

using TReply = TScriptedHttpServer::TReply;

const std::string kUrl = "https://files.example/a/c.zip";

bool Completed(const THttpRig& rig) {
  return rig.Job->State == dsDownloaded && rig.Entry.CompleteCalls == 1;
}

// A CONNECT answered with `reply` and the connection kept for the tunnel; every other
// request gets the file.
TScriptedHttpServer::TResponder Tunnel(TScriptedHttpServer& server, std::string reply) {
  return [&server, reply](const THttpRequestSeen& request) {
    if (request.Method == "CONNECT") return TReply{{reply}, false};
    return server.FileReply(request);
  };
}

TEST(Https, DirectConnectionSpeaksTlsBeforeTheRequest) {
  const struct {
    const char* Url;
    const char* SocketHost;
    int Port;
    const char* HostHeader;
  } cases[] = {
      {"https://files.example/a/c.zip", "files.example", 443, "files.example"},
      {"https://u:pw@files.example:8443/a/c.zip", "files.example", 8443, "files.example:8443"},
      {"https://[2001:db8::7]:8443/a/c.zip", "2001:db8::7", 8443, "[2001:db8::7]:8443"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Url);
    THttpRig rig;
    TScriptedHttpServer server(rig.Fake, c.SocketHost, c.Port);
    server.Body = RandomBytes(3000, 41);
    rig.Options.TrustedCertificatesFile = "/etc/company/ca.pem";
    rig.Start(c.Url);
    rig.RunUntilDone();

    ASSERT_EQ(server.Requests.size(), 1u);
    const TFakeConnection& connection = *server.Requests[0].Connection;
    EXPECT_TRUE(connection.TLSStarted());
    EXPECT_EQ(connection.TLSPeerName(), c.SocketHost);
    EXPECT_EQ(connection.TLSTrustFile(), "/etc/company/ca.pem");
    // Not a byte in the clear: the request and its login only inside TLS.
    EXPECT_EQ(connection.ReceivedInClear(), "");
    EXPECT_TRUE(connection.ReceivedInTLS().starts_with("GET /a/c.zip HTTP/1.0\r\n"));
    EXPECT_EQ(server.Requests[0].Header("Host"), c.HostHeader);
    EXPECT_TRUE(Completed(rig));
    EXPECT_EQ(rig.PartFile(), server.Body);
  }
}

TEST(Https, CertificateFailureStopsAtOnceWithItsReason) {
  const struct {
    TTLSFailure Failure;
    int Text;
  } cases[] = {
      {TTLSFailure::Expired, 20081},       {TTLSFailure::OtherName, 20082},
      {TTLSFailure::UnknownIssuer, 20083}, {TTLSFailure::SelfSigned, 20084},
      {TTLSFailure::Untrusted, 20085},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    THttpRig rig;
    int handshakes = 0;
    rig.Fake.Serve("files.example", 443, [&](TFakeConnection& connection) {
      connection.OnStartTLS = [&, failure = c.Failure](TFakeConnection& tls) {
        ++handshakes;
        tls.FailTLS(failure, "certificate complaint " + std::to_string(c.Text));
      };
    });
    rig.Start("https://u:secret@files.example/a/c.zip");
    rig.RunUntilDone();
    // Time that would have brought every retry brings none.
    rig.Fake.Advance(30000);

    EXPECT_EQ(rig.Job->State, dsError);
    EXPECT_EQ(handshakes, 1);
    EXPECT_EQ(rig.Fake.Connections().size(), 1u);
    ASSERT_EQ(rig.Messages().size(), 1u);
    EXPECT_EQ(rig.Messages()[0].Caption, THttpRig::Caption(20080));
    EXPECT_EQ(rig.Messages()[0].Text,
              THttpRig::AddressMessage(c.Text, "https://u:*******@files.example/a/c.zip"));
    EXPECT_TRUE(rig.Entry.Logged("certificate complaint " + std::to_string(c.Text)));
    EXPECT_TRUE(rig.Entry.Logged("Certificate of the server refused, download stopped."));
  }
}

TEST(Https, BrokenHandshakeIsAnotherAttempt) {
  const struct {
    const char* Name;
    std::function<void(TFakeConnection&)> Break;
  } cases[] = {
      {"garbage", [](TFakeConnection& c) { c.FailTLS(TTLSFailure::Handshake, "wrong version"); }},
      {"closed half-way", [](TFakeConnection& c) { c.Close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    THttpRig rig;
    TScriptedHttpServer server(rig.Fake, "files.example", 443);
    server.Body = RandomBytes(2000, 42);
    int handshakes = 0;
    rig.Fake.Serve("files.example", 443, [&](TFakeConnection& connection) {
      connection.OnReceive = [&server](TFakeConnection& conn, std::string_view sent) {
        static_cast<TFakePeer&>(server).Received(conn, sent);
      };
      connection.OnStartTLS = [&](TFakeConnection& tls) {
        if (++handshakes == 1)
          c.Break(tls);
        else
          tls.SecureTLS();
      };
    });
    rig.Start(kUrl);
    rig.RunUntilDone();
    EXPECT_EQ(handshakes, 2);
    EXPECT_TRUE(rig.Entry.Logged("Try start again after pause 1 seconds. SID=0"));
    EXPECT_TRUE(rig.Messages().empty());
    EXPECT_TRUE(Completed(rig));
    EXPECT_EQ(rig.PartFile(), server.Body);
  }
}

TEST(Https, ThroughAProxyTheTunnelCarriesTheServersOwnRequest) {
  THttpRig rig;
  TScriptedHttpServer proxy(rig.Fake, "proxy.example", 3128);
  proxy.Body = RandomBytes(2500, 43);
  proxy.Responder = Tunnel(proxy, "HTTP/1.1 200 Connection established\r\n\r\n");
  TProxySettings settings;
  settings.Init("proxy.example", 3128, "puser", "ppass", false);
  rig.Start("https://u:pw@files.example:8443/a/c.zip", &settings);
  rig.RunUntilDone();

  ASSERT_EQ(proxy.Requests.size(), 2u);
  const TFakeConnection& connection = *proxy.Requests[0].Connection;
  EXPECT_EQ(proxy.Requests[1].Connection, &connection);
  // In the clear only the CONNECT, with the proxy's login and nothing of the server's.
  EXPECT_EQ(connection.ReceivedInClear(), std::string("CONNECT files.example:8443 HTTP/1.1\r\n"
                                                      "Host: files.example:8443\r\n"
                                                      "User-Agent: Tarvex/") +
                                              kProgramVersion +
                                              " (Linux)\r\nProxy-Authorization: Basic " +
                                              EncodeBase64("puser:ppass") + "\r\n\r\n");
  EXPECT_EQ(connection.TLSPeerName(), "files.example");
  // Inside: the request as the server gets it directly, with the server's login only.
  EXPECT_EQ(proxy.Requests[1].Target, "/a/c.zip");
  EXPECT_EQ(proxy.Requests[1].Header("Host"), "files.example:8443");
  EXPECT_EQ(proxy.Requests[1].Header("Authorization"), "Basic " + EncodeBase64("u:pw"));
  EXPECT_FALSE(proxy.Requests[1].Has("Proxy-Authorization"));
  EXPECT_FALSE(rig.Entry.Logged("ppass"));
  EXPECT_TRUE(Completed(rig));
  EXPECT_EQ(rig.PartFile(), proxy.Body);
}

TEST(Https, ProxyRefusingTheTunnelIsNeverTakenForTheFile) {
  const struct {
    const char* Reply;
    bool Stops;       // the download ends (else it is retried)
    int MessageText;  // 0: none
  } cases[] = {
      {"HTTP/1.1 403 Forbidden\r\nContent-Length: 4\r\n\r\nnope", true, 20055},
      {"HTTP/1.1 502 Bad Gateway\r\n\r\n", true, 20061},
      {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", true, 0},
      // A status nobody knows ends it as from a server; a "200" in the reason phrase is no
      // tunnel. A redirection is not the tunnel and not a file.
      {"HTTP/1.1 999 Not 200\r\n\r\n", true, 0},
      {"HTTP/1.1 302 Found\r\nLocation: http://else.example/x.zip\r\n\r\n", false, 0},
      // Bytes before this side began TLS cannot be the server's.
      {"HTTP/1.1 200 OK\r\n\r\nHTTP/1.1 200 OK\r\n\r\nfake", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Reply);
    THttpRig rig;
    TScriptedHttpServer proxy(rig.Fake, "proxy.example", 3128);
    proxy.Body = "0123456789";
    proxy.Responder = [&](const THttpRequestSeen&) { return TReply{{c.Reply}, true}; };
    TProxySettings settings;
    settings.Init("proxy.example", 3128, "", "", false);
    rig.Start(kUrl, &settings);
    rig.Fake.Advance(2500);

    EXPECT_FALSE(rig.Fake.LastConnection()->TLSStarted());
    EXPECT_EQ(rig.PartFile(), "");
    if (c.Stops) {
      EXPECT_EQ(rig.Job->State, dsError);
      EXPECT_EQ(proxy.Requests.size(), 1u);
    } else {
      EXPECT_EQ(rig.Job->State, dsDownloading);
      EXPECT_GE(proxy.Requests.size(), 2u);
      EXPECT_TRUE(rig.Entry.Logged("Try start again after pause"));
    }
    if (c.MessageText != 0) {
      ASSERT_EQ(rig.Messages().size(), 1u);
      EXPECT_EQ(rig.Messages()[0].Text, THttpRig::AddressMessage(c.MessageText, kUrl));
    }
    for (const THttpRequestSeen& request : proxy.Requests)
      EXPECT_EQ(request.Method, "CONNECT");
  }
}

TEST(Https, RedirectionsBetweenHttpAndHttpsAreFollowed) {
  const struct {
    std::string From;
    std::string Location;
    std::string Host;
    int Port;
    bool Secure;
    std::string Target;
  } cases[] = {
      {"http://files.example/a/c.zip", "https://secure.example/d/x.bin", "secure.example", 443,
       true, "/d/x.bin"},
      {"http://files.example/a/c.zip", "https://secure.example:8443/x.bin", "secure.example", 8443,
       true, "/x.bin"},
      // A name relative to the address stays on its scheme, in its folder.
      {"https://files.example/a/c.zip", "x.bin", "files.example", 443, true, "/a/x.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Location);
    THttpRig rig;
    TScriptedHttpServer server(rig.Fake, "files.example", 80);
    rig.Fake.Serve("files.example", 443, server);
    rig.Fake.Serve("secure.example", 443, server);
    rig.Fake.Serve("secure.example", 8443, server);
    rig.Fake.Serve("plain.example", 80, server);
    server.Body = RandomBytes(900, 44);
    server.Responder = [&](const THttpRequestSeen& request) {
      if (server.Requests.size() > 1) return server.FileReply(request);
      return TReply{{"HTTP/1.1 301 Moved\r\nLocation: " + c.Location + "\r\n\r\n"}};
    };
    rig.Start(c.From);
    rig.RunUntilDone();
    ASSERT_EQ(server.Requests.size(), 2u);
    const TFakeConnection& second = *server.Requests[1].Connection;
    EXPECT_EQ(second.Host(), c.Host);
    EXPECT_EQ(second.Port(), c.Port);
    EXPECT_EQ(second.TLSStarted(), c.Secure);
    EXPECT_EQ(server.Requests[1].Target, c.Target);
    EXPECT_EQ(rig.Entry.ServerFileNames, std::vector<std::string>{"x.bin"});
    EXPECT_TRUE(Completed(rig));
    EXPECT_EQ(rig.PartFile(), server.Body);
  }
}

// What TLS protects must not leave it because a server says so: a redirection from https to
// plain http or ftp stops the download, naming both addresses.
TEST(Https, DowngradeByRedirectionIsRefused) {
  for (const std::string location : {"http://plain.example/x.bin", "ftp://plain.example/x.bin"}) {
    SCOPED_TRACE(location);
    THttpRig rig;
    TScriptedHttpServer server(rig.Fake, "files.example", 443);
    rig.Fake.Serve("plain.example", 80, server);
    server.Responder = [&](const THttpRequestSeen&) {
      return TReply{{"HTTP/1.1 302 Found\r\nLocation: " + location + "\r\n\r\n"}};
    };
    rig.Start("https://files.example/a/c.zip");
    rig.RunUntilDone();
    EXPECT_EQ(rig.Job->State, dsError);
    EXPECT_EQ(server.Requests.size(), 1u);
    EXPECT_TRUE(rig.Entry.RestartURLs.empty());
    ASSERT_EQ(rig.Messages().size(), 1u);
    EXPECT_EQ(rig.Messages()[0].Text, FillPlaceholders(THttpRig::Caption(20063),
                                                       "https://files.example/a/c.zip", location));
  }
}

TEST(Https, SecureCookiesGoOnlyInsideTls) {
  const struct {
    const char* Url;
    int Port;
    const char* Cookie;
  } cases[] = {
      {"http://files.example/a/c.zip", 80, "plain=1"},
      {"https://files.example/a/c.zip", 443, "secret=2; plain=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Url);
    THttpRig rig;
    TScriptedHttpServer server(rig.Fake, "files.example", c.Port);
    server.Body = "0123456789";
    ASSERT_TRUE(WriteWholeFile(rig.Folder.Path() / "cookies.txt",
                               "files.example\tFALSE\t/\tFALSE\t0\tplain\t1\n"
                               "files.example\tFALSE\t/a\tTRUE\t0\tsecret\t2\n"));
    rig.Options.CookieFile = rig.Folder / "cookies.txt";
    rig.Start(c.Url);
    rig.RunUntilDone();
    ASSERT_EQ(server.Requests.size(), 1u);
    EXPECT_EQ(server.Requests[0].Header("Cookie"), c.Cookie);
    EXPECT_TRUE(Completed(rig));
  }
}

}  // namespace
