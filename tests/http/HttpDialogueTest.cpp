// An HTTP job against scripted servers on the fake network and the virtual clock: the request
// it sends, and what it does with every kind of reply.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/Base64.h"
#include "base/ProgramVersion.h"
#include "base/TextFormat.h"
#include "engine/HTTPSection.h"
#include "engine/URL.h"
#include "fakes/JobRig.h"
#include "fakes/RealServers.h"
#include "fakes/TestDownloadJob.h"

namespace {

using TReply = TScriptedHttpServer::TReply;

const std::string kUrl = "http://files.example/a/b/c.zip";

std::string PartialHead(std::int64_t start, std::int64_t size, const std::string& extra = "") {
  return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(start) + "-" +
         std::to_string(size - 1) + "/" + std::to_string(size) + "\r\n" + extra + "\r\n";
}

// The server of files.example:80 answers on the other addresses redirections and ports lead
// to in these tests as well.
void ServeOnEveryTestAddress(THttpRig& rig, TScriptedHttpServer& server) {
  rig.Fake.Serve("files.example", 8080, server);
  rig.Fake.Serve("other.example", 80, server);
  rig.Fake.Serve("other.example", 81, server);
  rig.Fake.Serve("::1", 8080, server);
}

bool Completed(const THttpRig& rig) {
  return rig.Job->State == dsDownloaded && rig.Entry.CompleteCalls == 1;
}

// --- The request -----------------------------------------------------------------------------

TEST(HttpRequest, HeadersInTheirOrderAndNothingElse) {
  const struct {
    const char* Name;
    std::string Url;
    int UserAgentIndex;
    std::string Version;
    bool AutoReferer;
    std::string EntryReferer;
    bool Proxy;
    std::string ConnectHost;
    int ConnectPort;
    std::string Request;
    // A path put into the parsed address afterwards: the parser takes no address with a line
    // break, the request must not break either when one comes another way.
    const char* Path = nullptr;
  } cases[] = {
      {"direct, port in Host, auto referrer of the folder", "http://files.example:8080/a/b/c.zip",
       0, "HTTP/1.0", true, "", false, "files.example", 8080,
       std::string("GET /a/b/c.zip HTTP/1.0\r\n") + "User-Agent: Tarvex/" + kProgramVersion +
           " (Linux)\r\n"
           "Accept: */*\r\n"
           "Referer: http://files.example:8080/a/b/\r\n"
           "Range: bytes=0-\r\n"
           "Host: files.example:8080\r\n\r\n"},
      {"proxy form with logins for server and proxy", "http://u:p@files.example/a/b/c.zip", 7,
       "HTTP/1.1", true, "http://ref.example/page", true, "proxy.example", 3128,
       "GET http://files.example/a/b/c.zip HTTP/1.1\r\n"
       "Accept: */*\r\n"
       "Referer: http://ref.example/page\r\n"
       "Range: bytes=0-\r\n"
       "Host: files.example\r\n"
       "Authorization: Basic dTpw\r\n"
       "Proxy-Authorization: Basic cHU6cHA=\r\n\r\n"},
      {"login never in the made-up referrer, no referrer when off",
       "http://u:p@files.example/a/b/c.zip", 6, "HTTP/1.0", false, "", false, "files.example", 80,
       "GET /a/b/c.zip HTTP/1.0\r\n"
       "User-Agent: Opera/6.0 (Windows 98; U)\r\n"
       "Accept: */*\r\n"
       "Range: bytes=0-\r\n"
       "Host: files.example\r\n"
       "Authorization: Basic dTpw\r\n\r\n"},
      {"auto referrer without the login", "http://u:p@files.example/a/b/c.zip", 7, "HTTP/1.0", true,
       "", false, "files.example", 80,
       "GET /a/b/c.zip HTTP/1.0\r\n"
       "Accept: */*\r\n"
       "Referer: http://files.example/a/b/\r\n"
       "Range: bytes=0-\r\n"
       "Host: files.example\r\n"
       "Authorization: Basic dTpw\r\n\r\n"},
      {"blanks and line breaks of an address stay inside the target",
       "http://files.example/a b/c.zip", 7, "HTTP/1.0", false, "evil\r\nX-Evil: 2", false,
       "files.example", 80,
       "GET /a%20b/c%0D%0AX-Evil:%201.zip HTTP/1.0\r\n"
       "Accept: */*\r\n"
       "Range: bytes=0-\r\n"
       "Host: files.example\r\n\r\n",
       "/a b/c\r\nX-Evil: 1.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    THttpRig rig;
    TScriptedHttpServer server(rig.Fake, c.ConnectHost, c.ConnectPort);
    server.Body = "0123456789";
    rig.Options.UserAgentIndex = c.UserAgentIndex;
    rig.Options.HTTPVer = c.Version;
    rig.Options.UseAutoRefferer = c.AutoReferer;
    rig.Entry.Referer = c.EntryReferer;
    TProxySettings proxy;
    proxy.Init("proxy.example", 3128, "pu", "pp", false);
    TURL address(c.Url);
    if (c.Path != nullptr) {
      // The path is the tail of the address text.
      address.FullURL.replace(address.FullURL.size() - address.Path.size(), std::string::npos,
                              c.Path);
      address.Path = c.Path;
    }
    rig.Start(address, c.Proxy ? &proxy : nullptr);
    rig.RunUntilDone();
    ASSERT_EQ(server.Requests.size(), 1u);
    EXPECT_EQ(server.Requests[0].Text, c.Request);
    EXPECT_EQ(server.Requests[0].Connection->Port(), c.ConnectPort);
    EXPECT_TRUE(Completed(rig));
  }
}

TEST(HttpRequest, LogHidesCredentialsAndCookies) {
  THttpRig rig;
  TScriptedHttpServer server(rig.Fake, "proxy.example", 3128);
  server.Responder = [](const THttpRequestSeen&) {
    return TReply{{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}};
  };
  ASSERT_TRUE(WriteWholeFile(rig.Folder.Path() / "cookies.txt",
                             "files.example\tFALSE\t/\tFALSE\t0\tsid\tcookiesecret\n"));
  rig.Options.CookieFile = rig.Folder / "cookies.txt";
  TProxySettings proxy;
  proxy.Init("proxy.example", 3128, "pu", "proxysecret", false);
  rig.Start("http://u:topsecret@files.example/a/b/c.zip", &proxy);
  rig.RunUntilDone();

  ASSERT_EQ(server.Requests.size(), 1u);
  EXPECT_EQ(server.Requests[0].Header("Authorization"), "Basic " + EncodeBase64("u:topsecret"));
  EXPECT_EQ(server.Requests[0].Header("Cookie"), "sid=cookiesecret");
  const std::string& log = rig.LogText();
  EXPECT_NE(log.find("Authorization: Basic *******\r\n"), std::string::npos);
  EXPECT_NE(log.find("Proxy-Authorization: Basic *******\r\n"), std::string::npos);
  EXPECT_NE(log.find("Cookie: *******\r\n"), std::string::npos);
  ASSERT_EQ(rig.Messages().size(), 1u);
  EXPECT_EQ(rig.Messages()[0].Text,
            THttpRig::AddressMessage(20056, "http://u:*******@files.example/a/b/c.zip"));
  const std::vector<std::string> secrets = {"topsecret", "proxysecret", "cookiesecret",
                                            EncodeBase64("u:topsecret"),
                                            EncodeBase64("pu:proxysecret")};
  for (const std::string& secret : secrets) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    EXPECT_EQ(rig.Messages()[0].Text.find(secret), std::string::npos) << secret;
  }
}

TEST(HttpRequest, CookiesOfTheAddressOnlyAndNotAfterRedirectionElsewhere) {
  THttpRig rig;
  TScriptedHttpServer server(rig.Fake, "files.example", 80);
  rig.Fake.Serve("other.example", 80, server);
  server.Body = "0123456789";
  server.Responder = [&server](const THttpRequestSeen& request) {
    if (server.Requests.size() == 1)
      return TReply{{"HTTP/1.1 302 Found\r\nLocation: http://other.example/d/x.bin\r\n\r\n"}};
    return server.FileReply(request);
  };
  ASSERT_TRUE(WriteWholeFile(rig.Folder.Path() / "cookies.txt",
                             ".files.example\tTRUE\t/a\tFALSE\t0\tsid\t1\n"
                             "other.example\tFALSE\t/\tFALSE\t0\tforeign\t2\n"));
  rig.Options.CookieFile = rig.Folder / "cookies.txt";
  rig.Start(kUrl);
  rig.RunUntilDone();

  ASSERT_EQ(server.Requests.size(), 2u);
  EXPECT_EQ(server.Requests[0].Header("Cookie"), "sid=1");
  EXPECT_EQ(server.Requests[1].Header("Host"), "other.example");
  EXPECT_EQ(server.Requests[1].Header("Cookie"), "foreign=2");
  EXPECT_TRUE(Completed(rig));

  THttpRig off;
  TScriptedHttpServer plain(off.Fake, "files.example", 80);
  plain.Body = "0123456789";
  off.Options.CookieFile = rig.Options.CookieFile;
  off.Options.UseCookies = false;
  off.Start(kUrl);
  off.RunUntilDone();
  ASSERT_EQ(plain.Requests.size(), 1u);
  EXPECT_FALSE(plain.Requests[0].Has("Cookie"));
}

TCookie BrowserCookie(std::string domain, bool subdomains, std::string path, std::string name,
                      std::string value) {
  TCookie cookie;
  cookie.Domain = std::move(domain);
  cookie.IncludeSubdomains = subdomains;
  cookie.Path = std::move(path);
  cookie.Name = std::move(name);
  cookie.Value = std::move(value);
  return cookie;
}

// A download the browser handed over goes with the browser's cookies and User-Agent: to the
// address and, by the cookie rules, to a redirection's target; never into the log.
TEST(HttpRequest, BrowserCookiesAndAgentReplaceTheFilesAndFollowTheirRules) {
  THttpRig rig;
  TScriptedHttpServer server(rig.Fake, "files.example", 80);
  rig.Fake.Serve("other.example", 80, server);
  server.Body = "0123456789";
  server.Responder = [&server](const THttpRequestSeen& request) {
    if (server.Requests.size() == 1)
      return TReply{{"HTTP/1.1 302 Found\r\nLocation: /a/next/c.zip\r\n\r\n"}};
    if (server.Requests.size() == 2)
      return TReply{{"HTTP/1.1 302 Found\r\nLocation: http://other.example/d/x.bin\r\n\r\n"}};
    return server.FileReply(request);
  };
  ASSERT_TRUE(WriteWholeFile(rig.Folder.Path() / "cookies.txt",
                             "files.example\tFALSE\t/\tFALSE\t0\tfromfile\t1\n"));
  rig.Options.CookieFile = rig.Folder / "cookies.txt";
  rig.Entry.Browser.UserAgent = "BrowserAgent/1.0";
  rig.Entry.Browser.Cookies = {
      BrowserCookie("files.example", false, "/", "session", "browsersecret"),
      BrowserCookie("files.example", false, "/a/b", "deep", "1"),
      BrowserCookie("other.example", false, "/", "foreign", "2")};
  rig.Start(kUrl);
  rig.RunUntilDone();

  ASSERT_EQ(server.Requests.size(), 3u);
  EXPECT_EQ(server.Requests[0].Header("Cookie"), "deep=1; session=browsersecret");
  EXPECT_EQ(server.Requests[1].Header("Host"), "files.example");
  EXPECT_EQ(server.Requests[1].Header("Cookie"), "session=browsersecret");
  EXPECT_EQ(server.Requests[2].Header("Host"), "other.example");
  EXPECT_EQ(server.Requests[2].Header("Cookie"), "foreign=2");
  for (const THttpRequestSeen& request : server.Requests) {
    EXPECT_EQ(request.Header("User-Agent"), "BrowserAgent/1.0");
  }
  EXPECT_TRUE(Completed(rig));
  EXPECT_EQ(rig.LogText().find("browsersecret"), std::string::npos);
  EXPECT_NE(rig.LogText().find("Cookie: *******"), std::string::npos);
}

TEST(HttpRequest, UseCookiesOffSendsNoBrowserCookieButTheBrowsersAgent) {
  THttpRig rig;
  TScriptedHttpServer server(rig.Fake, "files.example", 80);
  server.Body = "0123456789";
  rig.Options.UseCookies = false;
  rig.Entry.Browser.UserAgent = "BrowserAgent/1.0";
  rig.Entry.Browser.Cookies = {BrowserCookie("files.example", false, "/", "session", "ok")};
  rig.Start(kUrl);
  rig.RunUntilDone();
  ASSERT_EQ(server.Requests.size(), 1u);
  EXPECT_FALSE(server.Requests[0].Has("Cookie"));
  EXPECT_EQ(server.Requests[0].Header("User-Agent"), "BrowserAgent/1.0");
  EXPECT_TRUE(Completed(rig));
}

// After a restart the browser's cookies are gone: the file's go instead, and a refusal says
// why it may have come.
TEST(HttpRequest, LostBrowserCookiesFallBackToTheFileAndARefusalSaysSo) {
  const struct {
    const char* Status;
    bool Lost;
    bool Noted;
  } cases[] = {
      {"403 Forbidden", true, true},
      {"401 Unauthorized", true, true},
      {"404 Not Found", true, false},
      {"403 Forbidden", false, false},
  };
  for (const auto& c : cases) {
    THttpRig rig;
    TScriptedHttpServer server(rig.Fake, "files.example", 80);
    const std::string status = c.Status;
    server.Responder = [status](const THttpRequestSeen&) {
      return TReply{{"HTTP/1.1 " + status + "\r\nContent-Length: 0\r\n\r\n"}};
    };
    ASSERT_TRUE(WriteWholeFile(rig.Folder.Path() / "cookies.txt",
                               "files.example\tFALSE\t/\tFALSE\t0\tfromfile\t1\n"));
    rig.Options.CookieFile = rig.Folder / "cookies.txt";
    rig.Entry.Browser.CookiesLost = c.Lost;
    rig.Start(kUrl);
    rig.RunUntilDone();
    ASSERT_GE(server.Requests.size(), 1u) << c.Status;
    EXPECT_EQ(server.Requests[0].Header("Cookie"), "fromfile=1") << c.Status;
    EXPECT_EQ(rig.LogText().find("browser's cookies") != std::string::npos, c.Noted)
        << c.Status << " lost=" << c.Lost;
  }
}

TEST(HttpRequest, After505EveryRequestLineEndsAfterThePath) {
  THttpRig rig;
  TScriptedHttpServer server(rig.Fake, "files.example", 80);
  server.Body = RandomBytes(3000, 3);
  server.Responder = [&server](const THttpRequestSeen& request) {
    if (server.Requests.size() == 1)
      return TReply{{"HTTP/1.1 505 HTTP Version Not Supported\r\n\r\n"}};
    if (server.Requests.size() == 2) {
      // Half the file, then the connection breaks.
      TReply reply = server.FileReply(request);
      reply.Pieces[0].resize(reply.Pieces[0].size() - 1500);
      return reply;
    }
    return server.FileReply(request);
  };
  rig.Start(kUrl);
  rig.RunUntilDone();

  ASSERT_EQ(server.Requests.size(), 3u);
  EXPECT_EQ(server.Requests[0].Version, "HTTP/1.0");
  for (int i : {1, 2}) {
    EXPECT_TRUE(server.Requests[i].Text.starts_with("GET /a/b/c.zip \r\n")) << i;
    EXPECT_EQ(server.Requests[i].Version, "");
  }
  // A retry asks for the rest only.
  EXPECT_EQ(server.Requests[2].RangeStart, 1500);
  EXPECT_TRUE(rig.Entry.Logged("Header not recognized or 505 SID=0"));
  EXPECT_TRUE(rig.Entry.Logged("Section NOT complete. SID=0"));
  EXPECT_TRUE(rig.Job->NoVersion);
  EXPECT_TRUE(Completed(rig));
  EXPECT_EQ(rig.PartFile(), server.Body);
}

// --- Reading the reply -------------------------------------------------------------------------

TEST(HttpReply, HeaderSplitAnywhereOverReads) {
  const std::string body = RandomBytes(2000, 4);
  const std::string reply = PartialHead(0, 2000, "Content-Length: 2000\r\n") + body;
  const std::size_t endMark = reply.find("\r\n\r\n");
  for (const std::size_t split : {std::size_t{5}, std::size_t{30}, endMark + 2, endMark + 4}) {
    SCOPED_TRACE(split);
    THttpRig rig;
    TScriptedHttpServer server(rig.Fake, "files.example", 80);
    server.Responder = [&](const THttpRequestSeen&) {
      return TReply{{reply.substr(0, split), reply.substr(split)}};
    };
    rig.Start(kUrl);
    rig.RunUntilDone();
    EXPECT_EQ(server.Requests.size(), 1u);
    EXPECT_TRUE(Completed(rig));
    EXPECT_EQ(rig.PartFile(), body);
  }
}

TEST(HttpReply, BodyInTheHeadersReadIsWrittenAtOnce) {
  THttpRig rig;
  TScriptedHttpServer server(rig.Fake, "files.example", 80);
  const std::string body = RandomBytes(100, 5);
  server.Responder = [&](const THttpRequestSeen&) {
    return TReply{{PartialHead(0, 100) + body.substr(0, 40)}, false};
  };
  rig.Start(kUrl);
  rig.Fake.Advance(1000);
  ASSERT_EQ(server.Requests.size(), 1u);
  EXPECT_EQ(rig.Job->Ranges[0].Position, 40);
  EXPECT_EQ(rig.PartFile().substr(0, 40), body.substr(0, 40));

  server.Requests[0].Connection->Send(body.substr(40));
  rig.RunUntilDone();
  // The read that fills the range closes the connection; its end completes the section.
  EXPECT_TRUE(server.Requests[0].Connection->ClosedByClient());
  EXPECT_TRUE(rig.Entry.Logged("Section complete. SID=0"));
  EXPECT_TRUE(Completed(rig));
  EXPECT_EQ(rig.PartFile(), body);
}

TEST(HttpReply, ChunkedBodyReachesTheFileWithoutItsFraming) {
  const std::string body = RandomBytes(3000, 6);
  const std::string chunked = TScriptedHttpServer::Chunked(body, 700);
  const std::string heads[] = {
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
      "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-2999/3000\r\n"
      "transfer-encoding: Chunked\r\n\r\n",
  };
  for (const std::string& head : heads) {
    SCOPED_TRACE(head);
    THttpRig rig;
    rig.Options.HTTPVer = "HTTP/1.1";
    TScriptedHttpServer server(rig.Fake, "files.example", 80);
    server.Responder = [&](const THttpRequestSeen&) {
      TReply reply{{}, false};  // a kept-alive connection: only the coding tells the end
      const std::string wire = head + chunked;
      for (std::size_t at = 0; at < wire.size(); at += 333)
        reply.Pieces.push_back(wire.substr(at, 333));
      return reply;
    };
    rig.Start(kUrl);
    rig.RunUntilDone();
    EXPECT_EQ(server.Requests.size(), 1u);
    EXPECT_TRUE(Completed(rig));
    EXPECT_EQ(rig.PartFile(), body);
  }
}

TEST(HttpReply, DamagedChunkIsFetchedAgainFromWhereItBroke) {
  THttpRig rig;
  TScriptedHttpServer server(rig.Fake, "files.example", 80);
  server.Body = RandomBytes(3000, 8);
  server.Responder = [&server](const THttpRequestSeen& request) {
    if (server.Requests.size() > 1) return server.FileReply(request);
    return TReply{{PartialHead(0, 3000, "Transfer-Encoding: chunked\r\n") + "1f4\r\n" +
                   server.Body.substr(0, 500) + "\r\nzz\r\n" + server.Body.substr(500, 10)},
                  false};
  };
  rig.Start(kUrl);
  rig.RunUntilDone();
  ASSERT_EQ(server.Requests.size(), 2u);
  EXPECT_EQ(server.Requests[1].RangeStart, 500);
  EXPECT_TRUE(rig.Entry.Logged("Chunked body not recognized. SID=0"));
  EXPECT_TRUE(Completed(rig));
  EXPECT_EQ(rig.PartFile(), server.Body);
}

TEST(HttpReply, BrokenRepliesAreRetriedWithTheirReasonInTheLog) {
  const std::string body = RandomBytes(1000, 9);
  const struct {
    const char* Name;
    TReply First;
    std::string Logged;
  } cases[] = {
      {"empty", TReply{{}}, "Try start again after pause 1 seconds. SID=0"},
      {"binary without an end of header", TReply{{std::string("\x00\x01\x02\xff\r\n\x10", 7)}},
       "Try start again after pause 1 seconds. SID=0"},
      {"endless header",
       TReply{{"HTTP/1.1 200 OK\r\n" + std::string(40000, 'x'), std::string(40000, 'y')}, false},
       "Reply header longer than 65536 bytes. SID=0"},
      {"header, then the close before the body", TReply{{PartialHead(0, 1000)}},
       "Section NOT complete. SID=0"},
      // Bytes from elsewhere than asked are never written where they were asked for.
      {"partial content starting elsewhere", TReply{{PartialHead(100, 1000) + body.substr(100)}},
       "Reply range starts at 100, not at the requested 0. SID=0"},
      {"partial content without its range",
       TReply{{"HTTP/1.1 206 Partial Content\r\n\r\n" + body.substr(100)}},
       "Reply range starts at no position, not at the requested 0. SID=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    THttpRig rig;
    TScriptedHttpServer server(rig.Fake, "files.example", 80);
    server.Body = body;
    server.Responder = [&](const THttpRequestSeen& request) {
      return server.Requests.size() == 1 ? c.First : server.FileReply(request);
    };
    rig.Start(kUrl);
    rig.RunUntilDone();
    EXPECT_EQ(server.Requests.size(), 2u);
    EXPECT_TRUE(rig.Entry.Logged(c.Logged));
    EXPECT_TRUE(Completed(rig));
    EXPECT_EQ(rig.PartFile(), body);
  }
}

TEST(HttpReply, ServerThatNeverAnswersSanelyEndsInAnErrorAfterTheAttempts) {
  THttpRig rig;
  TScriptedHttpServer server(rig.Fake, "files.example", 80);
  server.Responder = [](const THttpRequestSeen&) { return TReply{{"HTTP/1.1 200"}}; };
  rig.Start(kUrl);
  rig.RunUntilDone(120000);
  EXPECT_EQ(rig.Job->State, dsError);
  EXPECT_EQ(static_cast<int>(server.Requests.size()), rig.Options.MaxNumberRestartAttempt + 1);
  EXPECT_TRUE(rig.Messages().empty());
}

TEST(HttpReply, UnknownReplyStopsTheJobAtOnce) {
  const std::vector<std::string> replies = {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n",
                                            std::string("\x01\x02 binary\r\n\r\nmore")};
  for (const std::string& reply : replies) {
    THttpRig rig;
    TScriptedHttpServer server(rig.Fake, "files.example", 80);
    server.Responder = [&](const THttpRequestSeen&) { return TReply{{reply}}; };
    rig.Start(kUrl);
    rig.RunUntilDone();
    EXPECT_EQ(rig.Job->State, dsError);
    EXPECT_EQ(server.Requests.size(), 1u);
    EXPECT_TRUE(rig.Messages().empty());
    EXPECT_TRUE(rig.Entry.Logged("Server reply not recognized, download stopped."));
  }
}

TEST(HttpReply, ImpossibleSizesStopWithTheirMessage) {
  const struct {
    std::string Head;
    std::string Size;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", "-5"},
      // 2^63: beyond 64 bits, saturated instead of wrapped.
      {"HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\n",
       std::to_string(THTTPDownloadJob::kUnreasonableSize)},
      {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/4611686018427387905\r\n\r\n",
       "4611686018427387905"},
      {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/99999999999999999999999\r\n\r\n",
       std::to_string(THTTPDownloadJob::kUnreasonableSize)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Head);
    THttpRig rig;
    TScriptedHttpServer server(rig.Fake, "files.example", 80);
    server.Responder = [&](const THttpRequestSeen&) { return TReply{{c.Head + "0123456789"}}; };
    rig.Start(kUrl);
    rig.RunUntilDone();
    EXPECT_EQ(rig.Job->State, dsError);
    ASSERT_EQ(rig.Messages().size(), 1u);
    EXPECT_EQ(rig.Messages()[0].Caption, THttpRig::Caption(20054));
    EXPECT_EQ(rig.Messages()[0].Text, FillPlaceholders(Text(lsDownloadMessages, 20116), c.Size));
    EXPECT_EQ(rig.PartFile(), "");
  }
}

// A header counts only under its own whole name at the start of a line, in any case: a longer
// name that ends in it, or the name inside another header's value, is another header.
TEST(HttpReply, HeaderNamesMatchWholeAtTheStartOfALineInAnyCase) {
  const std::string body = "0123456789";
  const std::string heads[] = {
      "X-Content-Length: 4\r\nContent-Length: 10\r\n",
      "content-length: 10\r\n",
      "CONTENT-LENGTH:10\r\n",
      "X-Note: a; Content-Length: 4\r\nContent-Length: 10\r\n",
      "Content-Length-Limit: 4\r\ncontent-Length: 10\r\n",
  };
  for (const std::string& head : heads) {
    SCOPED_TRACE(head);
    THttpRig rig;
    TScriptedHttpServer server(rig.Fake, "files.example", 80);
    server.Responder = [&](const THttpRequestSeen&) {
      return TReply{{"HTTP/1.1 200 OK\r\n" + head + "\r\n" + body}};
    };
    rig.Start(kUrl);
    rig.RunUntilDone();
    EXPECT_EQ(rig.Job->FileSize, 10);
    EXPECT_TRUE(Completed(rig)) << rig.LogText();
    EXPECT_EQ(rig.PartFile(), body);
  }
}

TEST(HttpReply, TotalOfStarIsOpenEndedAndAChangeWhenASizeWasKnown) {
  const std::string body = RandomBytes(500, 10);
  for (const std::int64_t knownSize : {0, 500}) {
    SCOPED_TRACE(knownSize);
    THttpRig rig;
    TScriptedHttpServer server(rig.Fake, "files.example", 80);
    server.Responder = [&](const THttpRequestSeen&) {
      return TReply{
          {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-499/*\r\n\r\n" + body}};
    };
    rig.Start(kUrl, nullptr, knownSize);
    rig.RunUntilDone();
    EXPECT_EQ(rig.Entry.Logged("Restart download. Size or Date changed!!!"), knownSize != 0);
    EXPECT_EQ(server.Requests.size(), knownSize != 0 ? 2u : 1u);
    EXPECT_TRUE(Completed(rig));
    EXPECT_EQ(rig.PartFile(), body);
  }
}

TEST(HttpReply, EmptyFileEndsDownloadedWithAnEmptyFile) {
  const struct {
    const char* Name;
    std::string Reply;
    bool KeepOpen;
    bool StalePart;  // a partial file of an older, longer file waits at 500
  } cases[] = {
      {"whole file of length 0, then closed", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", false,
       false},
      {"whole file of length 0, kept alive", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true,
       false},
      {"partial content of total 0",
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes */0\r\n\r\n", true, false},
      {"range beyond the end of an empty file, with an error page",
       "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 7\r\nContent-Range: bytes */0\r\n"
       "\r\n<html/>",
       true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    THttpRig rig;
    TScriptedHttpServer server(rig.Fake, "files.example", 80);
    server.Responder = [&](const THttpRequestSeen&) { return TReply{{c.Reply}, !c.KeepOpen}; };
    const std::string part = rig.Entry.FileName + ".TVXf";
    if (c.StalePart) WritePartFile(part, std::string(500, 'x'), MakeTable({{0, 500, kOpenEnd, 0}}));
    rig.Start(kUrl);
    rig.RunUntilDone();
    ASSERT_EQ(server.Requests.size(), 1u);
    EXPECT_EQ(server.Requests[0].RangeStart, c.StalePart ? 500 : 0);
    // A kept-alive connection brings nothing more: the job ends it.
    if (c.KeepOpen) {
      EXPECT_TRUE(server.Requests[0].Connection->ClosedByClient());
    }
    EXPECT_TRUE(Completed(rig)) << rig.LogText();
    EXPECT_TRUE(rig.Messages().empty());
    EXPECT_TRUE(std::filesystem::exists(part));
    EXPECT_EQ(rig.PartFile(), "");
    EXPECT_EQ(rig.Entry.Sizes, std::vector<std::int64_t>{0});
  }
}

// --- Reply codes -----------------------------------------------------------------------------

TEST(HttpReplyCodes, RefusalsStopWithTheirMessage) {
  const struct {
    const char* Status;
    int Caption;
    int Text;
  } cases[] = {
      {"HTTP/1.1 400 Bad Request", 20052, 20053},
      {"HTTP/1.1 403 Forbidden", 20054, 20055},
      {"HTTP/1.1 404 Not Found", 20054, 20056},
      {"HTTP/1.1 414 Request-URI Too Long", 20054, 20057},
      {"HTTP/1.1 500 Internal Server Error", 20050, 20058},
      {"HTTP/1.1 501 Not Implemented", 20050, 20059},
      {"HTTP/1.1 502 Bad Gateway", 20060, 20061},
      {"HTTP/1.1 503 Service Unavailable", 20050, 20062},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Status);
    THttpRig rig;
    TScriptedHttpServer server(rig.Fake, "files.example", 80);
    server.Responder = [&](const THttpRequestSeen&) {
      return TReply{{std::string(c.Status) + "\r\nContent-Length: 5\r\n\r\nerror"}};
    };
    rig.Start("http://u:topsecret@files.example/a/b/c.zip");
    rig.RunUntilDone();
    EXPECT_EQ(rig.Job->State, dsError);
    EXPECT_EQ(server.Requests.size(), 1u);
    ASSERT_EQ(rig.Messages().size(), 1u);
    const auto& message = rig.Messages()[0];
    EXPECT_EQ(message.Icon, miError);
    EXPECT_EQ(message.Caption, THttpRig::Caption(c.Caption));
    EXPECT_EQ(message.Text,
              THttpRig::AddressMessage(c.Text, "http://u:*******@files.example/a/b/c.zip"));
    EXPECT_EQ(message.ButtonTokens, "OK");
    EXPECT_EQ(message.Seconds, 30);
    EXPECT_EQ(rig.PartFile(), "");
  }
}

// The first reply of a file: its header and its first 100 bytes in one read, so that they are
// in before the job splits the file, and the connection held open.
TReply HeadAndFirstHundredBytes(const TScriptedHttpServer& server,
                                const THttpRequestSeen& request) {
  const std::string whole = server.FileReply(request).Pieces[0];
  return TReply{{whole.substr(0, whole.find("\r\n\r\n") + 4 + 100)}, false};
}

// Two sections at once over HTTP/1.1: the probe (the first 256 KiB of 600000 bytes) proves
// ranges with its first 100 bytes; the job then splits the rest at kSplit, and the second
// section gets kSplit-599999 and its request `second` (the file when empty). Run() then sends
// the rest of the probe on its connection (`probe`), on which the first section asks for the
// rest of its part, held open for the test to answer (`first`); the minimum section size
// allows no further split.
class TwoSections : public ::testing::Test {
 protected:
  static constexpr std::int64_t kSize = 600000;
  static constexpr std::int64_t kProbeEnd = 262144;
  static constexpr std::int64_t kSplit = 300050;  // halfway between 100 and kSize

  TwoSections() {
    rig.Options.MaxNumberSections = 2;
    rig.Options.MinSectionSize = 40000;
    rig.Options.HTTPVer = "HTTP/1.1";
    server.Body = body;
    server.Responder = [this](const THttpRequestSeen& request) {
      if (server.Requests.size() == 1) {
        probe = request.Connection;
        probeRequest = request;
        return HeadAndFirstHundredBytes(server, request);
      }
      if (request.RangeStart == kProbeEnd && first == nullptr) {
        first = request.Connection;
        firstRequest = request;
        return TReply{{}, false};
      }
      if (request.RangeStart == kSplit && !secondSeen) {
        secondSeen = true;
        if (second) return second(request);
      }
      return server.FileReply(request);
    };
  }
  void Run() {
    rig.Start(kUrl);
    rig.Fake.Advance(3000);
    ASSERT_NE(probe, nullptr);
    const std::string whole = server.FileReply(probeRequest).Pieces[0];
    probe->Send(whole.substr(whole.find("\r\n\r\n") + 4 + 100));
    rig.Fake.Advance(3000);
  }
  // The first section's bounded reply, then its connection ends.
  void FinishFirst() {
    ASSERT_NE(first, nullptr);
    first->Send(server.FileReply(firstRequest).Pieces[0]);
    first->Close();
    rig.RunUntilDone();
  }

  THttpRig rig;
  TScriptedHttpServer server{rig.Fake, "files.example", 80};
  std::string body = RandomBytes(kSize, 11);
  TFakeConnection* probe = nullptr;
  THttpRequestSeen probeRequest;
  TFakeConnection* first = nullptr;
  THttpRequestSeen firstRequest;
  bool secondSeen = false;
  TScriptedHttpServer::TResponder second;
};

TEST_F(TwoSections, SecondSectionSplitsTheFileAndBothFillIt) {
  Run();
  ASSERT_EQ(server.Requests.size(), 3u);
  // The probe asks for no byte of the second range, and its connection is not dropped: the
  // first section asks for the rest of its part on it.
  EXPECT_EQ(probeRequest.Header("range"), "bytes=0-262143");
  EXPECT_FALSE(probe->ClosedByClient());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, probe);
  EXPECT_EQ(firstRequest.Header("range"), "bytes=262144-300049");
  const auto split = std::find_if(server.Requests.begin(), server.Requests.end(),
                                  [](const THttpRequestSeen& r) { return r.RangeStart == kSplit; });
  ASSERT_NE(split, server.Requests.end());
  EXPECT_EQ(split->Header("range"), "bytes=300050-599999");
  EXPECT_EQ(rig.Job->Ranges[0].EndPos, kSplit);
  FinishFirst();
  EXPECT_EQ(server.Requests.size(), 3u);
  EXPECT_TRUE(Completed(rig));
  EXPECT_EQ(rig.PartFile(), body);
}

TEST_F(TwoSections, ErrorWhileAnotherReceivesRetriesOnlyThatSection) {
  second = [](const THttpRequestSeen&) {
    return TReply{{"HTTP/1.1 503 Service Unavailable\r\n\r\n"}};
  };
  Run();
  EXPECT_EQ(rig.Job->State, dsDownloading);
  EXPECT_TRUE(rig.Messages().empty());
  // The server limits connections: the job keeps to the one it has, and the refused range is
  // fetched once that one is done.
  EXPECT_TRUE(rig.Entry.Logged("Server limits connections: 1 section(s) from now on. SID=1"));
  FinishFirst();
  EXPECT_GE(server.Requests.size(), 3u);
  EXPECT_TRUE(Completed(rig));
  EXPECT_EQ(rig.PartFile(), body);
}

TEST_F(TwoSections, WholeFileWhileAnotherReceivesIsDroppedAndRetried) {
  second = [this](const THttpRequestSeen&) {
    return TReply{{"HTTP/1.1 200 OK\r\nContent-Length: 600000\r\n\r\n" + std::string(kSize, 'X')}};
  };
  Run();
  EXPECT_TRUE(rig.Entry.Logged("Server limits connections: 1 section(s) from now on. SID=1"));
  FinishFirst();
  EXPECT_GE(server.Requests.size(), 3u);
  EXPECT_TRUE(Completed(rig));
  EXPECT_EQ(rig.PartFile(), body);
}

TEST_F(TwoSections, BodyLongerThanTheRangeNeverOverwritesTheNextRange) {
  Run();
  ASSERT_EQ(rig.Job->Ranges[0].EndPos, kSplit);
  ASSERT_EQ(rig.Job->Ranges[1].Position, kSize);
  // The first connection goes on past its range with bytes that are not the file's.
  ASSERT_NE(first, nullptr);
  const std::string reply = server.FileReply(firstRequest).Pieces[0];
  first->Send(reply + std::string(kSize - kSplit, 'X'));
  first->Close();
  rig.RunUntilDone();
  EXPECT_TRUE(Completed(rig));
  EXPECT_EQ(rig.PartFile(), body);
}

TEST(HttpReplyCodes, ChangedSizeOrDateRestartsFromScratch) {
  const std::string body = RandomBytes(600000, 11);
  const struct {
    bool CheckDate;
    std::string SecondHead;
    bool Restart;
  } cases[] = {
      {false, PartialHead(300050, 700000), true},
      {true, PartialHead(300050, 600000, "Last-Modified: Tue, 06 Jan 2026 10:00:00 GMT\r\n"), true},
      {false, PartialHead(300050, 600000, "Last-Modified: Tue, 06 Jan 2026 10:00:00 GMT\r\n"),
       false},
      {true, PartialHead(300050, 600000, "Last-Modified: Mon, 05 Jan 2026 10:00:00 GMT\r\n"),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.SecondHead);
    THttpRig local;
    local.Options.MaxNumberSections = 2;
    local.Options.MinSectionSize = 40000;
    local.Options.UseCheckLastModified = c.CheckDate;
    TScriptedHttpServer web(local.Fake, "files.example", 80);
    web.Body = body;
    web.LastModified = "Mon, 05 Jan 2026 10:00:00 GMT";
    TFakeConnection* held = nullptr;
    bool secondSeen = false;
    web.Responder = [&](const THttpRequestSeen& request) {
      if (web.Requests.size() == 1) {
        held = request.Connection;
        return HeadAndFirstHundredBytes(web, request);
      }
      if (request.RangeStart == 300050 && !secondSeen) {
        secondSeen = true;
        return TReply{{c.SecondHead + body.substr(300050)}};
      }
      return web.FileReply(request);
    };
    local.Start(kUrl);
    local.Fake.Advance(3000);
    ASSERT_GE(web.Requests.size(), 2u);
    EXPECT_EQ(local.Entry.Logged("Restart download. Size or Date changed!!!"), c.Restart);
    // A restart drops the probe's connection; otherwise the probe goes on to its end.
    EXPECT_EQ(held->ClosedByClient(), c.Restart);
    if (!c.Restart) {
      const std::string whole = web.FileReply(web.Requests[0]).Pieces[0];
      held->Send(whole.substr(whole.find("\r\n\r\n") + 4 + 100));
      held->Close();
    }
    local.RunUntilDone();
    if (c.Restart) {
      // The download begins again from the first byte after the changed reply.
      const auto changed =
          std::find_if(web.Requests.begin(), web.Requests.end(),
                       [](const THttpRequestSeen& r) { return r.RangeStart == 300050; });
      ASSERT_NE(changed, web.Requests.end());
      EXPECT_TRUE(std::any_of(changed + 1, web.Requests.end(),
                              [](const THttpRequestSeen& r) { return r.RangeStart == 0; }));
    }
    EXPECT_TRUE(Completed(local));
    EXPECT_EQ(local.PartFile(), body);
  }
}

TEST_F(TwoSections, RedirectOfTheSecondSectionOnlyRemovesIt) {
  second = [](const THttpRequestSeen&) {
    return TReply{{"HTTP/1.1 302 Found\r\nLocation: http://other.example/x.bin\r\n\r\n"}};
  };
  Run();
  EXPECT_TRUE(rig.Entry.Logged("Section deleted. SID:1"));
  EXPECT_EQ(rig.Job->Address->Host, "files.example");
  FinishFirst();
  EXPECT_TRUE(rig.Entry.ServerFileNames.empty());
  EXPECT_TRUE(Completed(rig));
  EXPECT_EQ(rig.PartFile(), body);
}

TEST(HttpReplyCodes, RedirectionsAreFollowed) {
  const struct {
    std::string From;
    std::string Location;
    int Code;
    std::string Host;
    int Port;
    std::string Target;
  } cases[] = {
      {kUrl, "http://other.example/d/x.bin", 302, "other.example", 80, "/d/x.bin"},
      {"http://files.example:8080/a/c.zip", "x.bin", 301, "files.example", 8080, "/a/x.bin"},
      {kUrl, "/d/x.bin", 303, "files.example", 80, "/d/x.bin"},
      {kUrl, "../x.bin?k=1", 308, "files.example", 80, "/a/x.bin?k=1"},
      {"http://files.example:8080/a/c.zip", "//other.example/x.bin", 302, "other.example", 80,
       "/x.bin"},
      {kUrl, "http://other.example:81/x.bin", 307, "other.example", 81, "/x.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Location);
    THttpRig rig;
    TScriptedHttpServer server(rig.Fake, "files.example", 80);
    ServeOnEveryTestAddress(rig, server);
    server.Body = RandomBytes(700, 12);
    server.Responder = [&](const THttpRequestSeen& request) {
      if (server.Requests.size() > 1) return server.FileReply(request);
      return TReply{{"HTTP/1.1 " + std::to_string(c.Code) + " Moved\r\nLocation: " + c.Location +
                     "\r\n\r\n"}};
    };
    rig.Start(c.From);
    rig.RunUntilDone();
    ASSERT_EQ(server.Requests.size(), 2u);
    EXPECT_EQ(server.Requests[1].Connection->Host(), c.Host);
    EXPECT_EQ(server.Requests[1].Connection->Port(), c.Port);
    EXPECT_EQ(server.Requests[1].Target, c.Target);
    EXPECT_TRUE(rig.Entry.Logged("Restart download. Server reply code: " + std::to_string(c.Code)));
    EXPECT_EQ(rig.Entry.ServerFileNames, std::vector<std::string>{"x.bin"});
    EXPECT_TRUE(Completed(rig));
    EXPECT_EQ(rig.PartFile(), server.Body);
  }
}

// The same redirection as different server stacks shape it: reason phrase, header order and
// case, a body with and without its length, the connection closed or kept open.
TEST(HttpReplyCodes, RedirectionsAreFollowedHoweverTheReplyIsShaped) {
  const std::string html = "<!doctype html><title>Redirecting...</title><a href=\"x\">x</a>";
  const std::string length = std::to_string(html.size());
  const struct {
    std::vector<std::string> Pieces;
    bool Close;
  } cases[] = {
      {{"HTTP/1.1 302 FOUND\r\nServer: gunicorn\r\nConnection: close\r\nContent-Type: text/html\r\n"
        "Content-Length: " +
        length + "\r\nLocation: /d/x.bin\r\n\r\n" + html},
       true},
      {{"HTTP/1.1 307 TEMPORARY REDIRECT\r\nlocation: /d/x.bin\r\ncontent-length: " + length +
            "\r\n\r\n",
        html},
       false},
      {{"HTTP/1.0 301 Moved Permanently (see 200 mirrors)\r\nLOCATION:/d/x.bin\r\n\r\n" + html},
       true},
      {{"HTTP/1.1 308 Permanent Redirect\r\nContent-Length: 0\r\nKeep-Alive: timeout=5\r\n",
        "X-Location: /elsewhere.bin\r\nLocation: http://files.example/d/x.bin\r\n\r\n"},
       false},
      {{"HTTP/1.1 302 Found\r\nLink: </x>; Location: /elsewhere.bin\r\nlocation: /d/x.bin\r\n"
        "Content-Length: 0\r\n\r\n"},
       false},
      {{"HTTP/1.1 303 See Other\r\nLocation: ../../d/x.bin\r\nTransfer-Encoding: chunked\r\n\r\n",
        "5\r\nhello\r\n0\r\n\r\n"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Pieces.front());
    THttpRig rig;
    TScriptedHttpServer server(rig.Fake, "files.example", 80);
    server.Body = RandomBytes(900, 14);
    server.Responder = [&](const THttpRequestSeen& request) {
      if (request.Target != "/a/b/c.zip") return server.FileReply(request);
      return TReply{c.Pieces, c.Close};
    };
    rig.Start(kUrl);
    rig.RunUntilDone();
    ASSERT_EQ(server.Requests.size(), 2u) << rig.LogText();
    EXPECT_EQ(server.Requests[1].Target, "/d/x.bin");
    EXPECT_TRUE(Completed(rig)) << rig.LogText();
    EXPECT_EQ(rig.PartFile(), server.Body);
  }
}

// A server on another port is named with its port in the Host header: frameworks build their
// absolute redirections from it.
TEST(HttpRequest, HostHeaderNamesAPortThatIsNotTheSchemes) {
  const struct {
    std::string Url;
    std::string Host;
  } cases[] = {
      {"http://files.example:8080/x.bin", "files.example:8080"},
      {"http://files.example:80/x.bin", "files.example"},
      {"http://[::1]:8080/x.bin", "[::1]:8080"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Url);
    THttpRig rig;
    TScriptedHttpServer server(rig.Fake, "files.example", 80);
    ServeOnEveryTestAddress(rig, server);
    server.Body = "0123456789";
    rig.Start(c.Url);
    rig.RunUntilDone();
    ASSERT_FALSE(server.Requests.empty());
    EXPECT_EQ(server.Requests[0].Header("Host"), c.Host);
  }
}

// A login given for a server follows a redirection within it, and no further.
TEST(HttpReplyCodes, LoginFollowsARedirectionOnlyWithinItsServer) {
  const struct {
    std::string Location;
    bool Sent;
  } cases[] = {
      {"/d/x.bin", true},
      {"http://FILES.example/d/x.bin", true},
      {"http://files.example:8080/d/x.bin", false},
      {"http://other.example/d/x.bin", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Location);
    THttpRig rig;
    TScriptedHttpServer server(rig.Fake, "files.example", 80);
    ServeOnEveryTestAddress(rig, server);
    server.Body = "0123456789";
    server.Responder = [&](const THttpRequestSeen& request) {
      if (server.Requests.size() > 1) return server.FileReply(request);
      return TReply{{"HTTP/1.1 302 Found\r\nLocation: " + c.Location + "\r\n\r\n"}};
    };
    rig.Start("http://user:secret@files.example/a/b/c.zip");
    rig.RunUntilDone();
    ASSERT_EQ(server.Requests.size(), 2u);
    EXPECT_TRUE(server.Requests[0].Has("Authorization"));
    EXPECT_EQ(server.Requests[1].Has("Authorization"), c.Sent);
  }
}

// A server must not choose the proxy the download goes through: 305 stops it.
TEST(HttpReplyCodes, UseProxyIsRefused) {
  THttpRig rig;
  TScriptedHttpServer server(rig.Fake, "files.example", 80);
  TScriptedHttpServer proxy(rig.Fake, "proxy.example", 3128);
  server.Responder = [](const THttpRequestSeen&) {
    return TReply{{"HTTP/1.1 305 Use Proxy\r\nLocation: http://proxy.example:3128/\r\n\r\n"}};
  };
  rig.Start(kUrl);
  rig.RunUntilDone();
  EXPECT_EQ(rig.Job->State, dsError);
  EXPECT_EQ(server.Requests.size(), 1u);
  EXPECT_TRUE(proxy.Requests.empty());
  EXPECT_EQ(rig.Job->Proxy, nullptr);
  ASSERT_EQ(rig.Messages().size(), 1u);
  EXPECT_EQ(rig.Messages()[0].Text, THttpRig::AddressMessage(20064, kUrl));
}

// The Referer names the page, never more: no login, query or fragment, and no page address
// of megabytes; a text that is no address, or an https page, is not sent.
TEST(HttpRequest, RefererIsThePagesSchemeHostPortAndPath) {
  const std::string huge = "http://ref.example/" + std::string(3 * 1024 * 1024, 'p');
  const struct {
    std::string Page;
    std::string Sent;  // "" for no Referer line
  } cases[] = {
      {"http://u:pw@ref.example:8080/a/page.html?q=secret#frag",
       "http://ref.example:8080/a/page.html"},
      // A page read over TLS is not named to this plain-http server.
      {"https://ref.example", ""},
      {"HTTPS://ref.example/a/page.html", ""},
      {huge, "http://ref.example/"},
      {"javascript:alert(1)", ""},
      {"not an address", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Page.substr(0, 80));
    THttpRig rig;
    TScriptedHttpServer server(rig.Fake, "files.example", 80);
    server.Body = "0123456789";
    rig.Entry.Referer = c.Page;
    rig.Start(kUrl);
    rig.RunUntilDone();
    ASSERT_FALSE(server.Requests.empty());
    EXPECT_EQ(server.Requests[0].Header("Referer"), c.Sent);
    EXPECT_EQ(server.Requests[0].Has("Referer"), !c.Sent.empty());
  }
}

TEST(HttpReplyCodes, RedirectionToFtpGoesBackToTheEntry) {
  THttpRig rig;
  TScriptedHttpServer server(rig.Fake, "files.example", 80);
  server.Responder = [](const THttpRequestSeen&) {
    return TReply{{"HTTP/1.1 302 Found\r\nLocation: ftp://ftp.example/pub/x.bin\r\n\r\n"}, false};
  };
  rig.Start(kUrl);
  rig.Fake.Advance(5000);
  EXPECT_EQ(rig.Entry.RestartURLs, std::vector<std::string>{"ftp://ftp.example/pub/x.bin"});
  EXPECT_TRUE(rig.Entry.Logged("Restart download. Server reply code: 302"));
  EXPECT_EQ(server.Requests.size(), 1u);
}

TEST(HttpReplyCodes, RedirectionsThatLeadNowhereStopWithTheirAddress) {
  const struct {
    std::string Head;
    std::string Shown;
  } cases[] = {
      {"HTTP/1.1 302 Found\r\nLocation: sftp://u:pw@secure.example/x.bin\r\n",
       "sftp://u:*******@secure.example/x.bin"},
      {"HTTP/1.1 302 Found\r\nLocation: \r\n", ""},
      // Markup in an address could plant fields in the download list.
      {"HTTP/1.1 302 Found\r\nLocation: ftp://ftp.example/x</URL><SaveDir>/tmp/</SaveDir>\r\n",
       "ftp://ftp.example/x</URL><SaveDir>/tmp/</SaveDir>"},
      {"HTTP/1.1 301 Moved Permanently\r\nContent-Length: 0\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Head);
    THttpRig rig;
    TScriptedHttpServer server(rig.Fake, "files.example", 80);
    server.Responder = [&](const THttpRequestSeen&) { return TReply{{c.Head + "\r\n"}, false}; };
    rig.Start(kUrl);
    rig.RunUntilDone();
    EXPECT_EQ(rig.Job->State, dsError);
    EXPECT_EQ(server.Requests.size(), 1u);
    ASSERT_EQ(rig.Messages().size(), 1u);
    EXPECT_EQ(rig.Messages()[0].Caption, THttpRig::Caption(20050));
    EXPECT_EQ(rig.Messages()[0].Text, THttpRig::AddressMessage(20051, c.Shown));
  }
}

TEST(HttpReplyCodes, RedirectionLoopEnds) {
  THttpRig rig;
  TScriptedHttpServer server(rig.Fake, "files.example", 80);
  server.Responder = [](const THttpRequestSeen&) {
    return TReply{{"HTTP/1.1 302 Found\r\nLocation: " + kUrl + "\r\n\r\n"}};
  };
  rig.Start(kUrl);
  rig.RunUntilDone(600000);
  EXPECT_EQ(rig.Job->State, dsError);
  EXPECT_EQ(static_cast<int>(server.Requests.size()), kMaxRedirections + 1);
  EXPECT_TRUE(rig.Entry.Logged("Too many redirections, download stopped."));
  ASSERT_EQ(rig.Messages().size(), 1u);
  EXPECT_EQ(rig.Messages()[0].Text, THttpRig::AddressMessage(20051, kUrl));
}

TEST(HttpReplyCodes, LoginOfTheSiteManagerOnceThenTheUser) {
  const struct {
    const char* Name;
    std::string Site;
    bool LoginAccepted;
    std::size_t Requests;
    bool Dialog;
  } cases[] = {
      {"no site", "", false, 1, true},
      {"site login accepted", "www.files.example", true, 2, false},
      {"site login refused", "files.example", false, 2, true},
      {"site named in the path of another host", "c.zip", true, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    THttpRig rig;
    TSitePasswordList sites(rig.Folder / "1.SPL");
    if (!c.Site.empty()) {
      ASSERT_TRUE(sites.AddSite(c.Site, "siteuser", 1, "", "sitepw"));
    }
    rig.Entry.Sites = &sites;
    TScriptedHttpServer server(rig.Fake, "files.example", 80);
    server.Body = "0123456789";
    const std::string login = "Basic " + EncodeBase64("siteuser:sitepw");
    server.Responder = [&](const THttpRequestSeen& request) {
      if (c.LoginAccepted && request.Header("Authorization") == login)
        return server.FileReply(request);
      return TReply{{"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\n"}};
    };
    rig.Start(kUrl);
    rig.RunUntilDone();
    EXPECT_EQ(server.Requests.size(), c.Requests);
    EXPECT_EQ(rig.Entry.LoginDialogs.size(), c.Dialog ? 1u : 0u);
    EXPECT_EQ(rig.Job->State, c.Dialog ? dsError : dsDownloaded);
    if (c.Requests == 2) {
      EXPECT_EQ(server.Requests[1].Header("Authorization"), login);
    }
    // The next start may try the site's login again.
    EXPECT_EQ(rig.Job->LoginTried, !c.Dialog);
  }
}

}  // namespace
