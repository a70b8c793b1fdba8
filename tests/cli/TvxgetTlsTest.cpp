// tvxget end to end over HTTPS and IPv6: the real program against nginx with TLS
// (certificates made by the test and trusted through the settings), tinyproxy's CONNECT,
// and nginx and vsftpd on ::1. Each test has its own program folder, settings and download
// folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/IniRegistryStore.h"
#include "base/Language.h"
#include "downloads/ProgramOptions.h"
#include "fakes/AccessLog.h"
#include "fakes/ChildProgram.h"
#include "fakes/FakePlatform.h"
#include "fakes/RealFtpServer.h"
#include "fakes/RealServers.h"
#include "fakes/TestCertificates.h"
#include "fakes/TestPaths.h"
#include "fakes/TvxgetWords.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kLoopbackNames{"IP:127.0.0.1", "IP:::1", "DNS:localhost"};

// Every test gets its own folder. The certificate authority, the servers, the settings and the
// lists all live under that folder. servers_ and lists_ count upward, so no server folder or list
// file is ever reused within a test.
class TvxgetTls : public ::testing::Test {
 protected:
  void SetUp() override {
    PrepareChildFolders(folder.Path());
    fs::create_directories(www);
    ASSERT_TRUE(language.LoadLanguage(TVX_SOURCE_DIR "/data/Languages/English.lng"));
    ASSERT_TRUE(pki.Ok()) << pki.Error();
  }

  // Changes the settings tvxget will read, as the settings dialog would save them.
  void Settings(const std::function<void(TProgramOptions&)>& change) {
    // The settings' defaults ask the platform for the time of day.
    TFakePlatform platform;
    TIniRegistryStore store(folder.Path() / "config/Orvel");
    TProgramOptions options(nullptr, &store);
    // Loading first keeps what earlier calls saved. For example, ServeSlowly trusts the authority,
    // and then the HTTP/1.1 test sets only HTTPVer. The trusted file survives because the options
    // were read back before the change. The settings are read by tvxget when it starts, so each
    // change must come before the TTvxget it should affect.
    options.Load();
    change(options);
    options.Save();
  }
  void TrustTheTestAuthority() {
    Settings([this](TProgramOptions& o) { o.TrustedCertificatesFile = pki.Authority().string(); });
  }

  // nginx with TLS and a certificate the authority issued for the loopback names.
  std::unique_ptr<TNginxServer> SecureNginx(const std::string& serverConfig = "",
                                            std::optional<TServerCertificate> certificate = {}) {
    // If no certificate is given, one is issued for localhost. A given certificate, such as one of
    // the failure cases' certificates, is used as it is.
    if (!certificate) certificate = pki.Issue("localhost", kLoopbackNames);
    EXPECT_TRUE(certificate) << pki.Error();
    // This returns null when issuing failed. Callers check the result with "web &&
    // web->Started()".
    if (!certificate) return nullptr;
    TNginxOptions options = PlainNginx(serverConfig);
    options.Certificate = certificate->Certificate;
    options.Key = certificate->Key;
    auto web = std::make_unique<TNginxServer>(
        folder.Path() / ("nginx" + std::to_string(++servers_)), www, options);
    // EXPECT is used rather than ASSERT because gtest's ASSERT only works in functions that return
    // void. A server that failed to start is still returned, and callers check Started().
    EXPECT_TRUE(web->Started()) << web->Error();
    return web;
  }

  fs::path Downloads() const { return folder.Path() / "dl"; }
  // A run with a list of its own: a list that still holds an earlier case's entry of the same
  // file name would drop the new one.
  std::vector<std::string> Get(const std::string& url, int sections = 1) {
    // Each call gets a new list: list1.xml, then list2.xml. For example, Get(url, 5) gives "-q -s
    // 5 -d <dl> -l <folder>/listN.xml url".
    const std::string list =
        (folder.Path() / ("list" + std::to_string(++lists_) + ".xml")).string();
    return {"-q", "-s", std::to_string(sections), "-d", Downloads().string(), "-l", list, url};
  }

  // `content` as /file.bin over TLS, trusted, slow enough per connection that sections
  // overlap.
  std::unique_ptr<TNginxServer> ServeSlowly(const std::string& content) {
    EXPECT_TRUE(WriteWholeFile(www / "file.bin", content));
    // nginx applies limit_rate to each connection. At 512k, one connection needs about three
    // seconds for 1536 KiB, which leaves time for sections to overlap.
    auto web = SecureNginx("limit_rate 512k;");
    TrustTheTestAuthority();
    return web;
  }

  TTempFolder folder;
  fs::path www = folder.Path() / "www";
  TLanguage language;
  TTestCertificates pki{folder.Path() / "pki"};
  int servers_ = 0;
  int lists_ = 0;
};

TEST_F(TvxgetTls, HttpsWithOneAndWithFiveSections) {
  const std::string content = RandomBytes(1536 * 1024, 61);
  auto web = ServeSlowly(content);
  ASSERT_TRUE(web && web->Started());
  for (const int sections : {1, 5}) {
    SCOPED_TRACE(sections);
    // The downloaded file is removed so the five-section run does not meet the one-section run's
    // file already in place.
    fs::remove_all(Downloads());
    TTvxget run(folder.Path(), Get(web->BaseUrl("/file.bin"), sections));
    ASSERT_EQ(run.Wait(), 0) << run.Output();
    EXPECT_TRUE(ReadWholeFile(Downloads() / "file.bin") == content);
  }
  // The second run's requests: more than one connection, each a range, all over TLS.
  const auto requests = AccessLogRequests(web->AccessLog());
  // Index 0 is the single request of the one-section run. At least two more requests must come
  // from the five-section run.
  ASSERT_GE(requests.size(), 3u);
  for (std::size_t i = 1; i < requests.size(); ++i)
    EXPECT_EQ(requests[i].first, 206) << i;
}

// Over HTTP/1.1 the probe's section asks for the rest of its part inside the TLS connection
// it has, without a second handshake, and the server sends each byte once.
TEST_F(TvxgetTls, FiveSectionsOverHttp11GoOnInTheirTlsConnection) {
  const std::string content = RandomBytes(1536 * 1024, 65);
  auto web = ServeSlowly(content);
  ASSERT_TRUE(web && web->Started());
  // This is set after ServeSlowly. Settings loads first, so the trust that ServeSlowly saved stays
  // in place.
  Settings([](TProgramOptions& o) { o.HTTPVer = "HTTP/1.1"; });
  TTvxget run(folder.Path(), Get(web->BaseUrl("/file.bin"), 5));
  ASSERT_EQ(run.Wait(), 0) << run.Output();
  EXPECT_TRUE(ReadWholeFile(Downloads() / "file.bin") == content);
  // requests.log: connection serial, end time, duration, status, bytes, "range", "request".
  std::istringstream log(web->RequestLog());
  std::string probeConnection;
  std::string restConnection;
  long served = 0;
  for (std::string line; std::getline(log, line);) {
    std::istringstream fields(line);
    std::string connection, end, duration, range;
    int status = 0;
    long bytes = 0;
    // Fields are read in the order of the log's columns. The range keeps its quotes, and the
    // comparisons below include those quotes.
    fields >> connection >> end >> duration >> status >> bytes >> range;
    if (status == 206) served += bytes;
    // 262144 is 256 × 1024. The probe asks for the first 256 KiB, and the rest of its part starts
    // at byte 262144.
    if (range == "\"bytes=0-262143\"") probeConnection = connection;
    if (range.starts_with("\"bytes=262144-")) restConnection = connection;
  }
  EXPECT_FALSE(probeConnection.empty()) << web->RequestLog();
  // The same connection serial shows that the rest came through the probe's TLS connection, with
  // no new handshake.
  EXPECT_EQ(restConnection, probeConnection) << web->RequestLog();
  // The 206 replies add up to exactly the file's size, so no byte was sent twice.
  EXPECT_EQ(served, static_cast<long>(content.size())) << web->RequestLog();
}

TEST_F(TvxgetTls, AKilledHttpsRunResumesWhereItStood) {
  const std::string content = RandomBytes(1536 * 1024, 62);
  ASSERT_TRUE(WriteWholeFile(www / "big.bin", content));
  auto web = SecureNginx("limit_rate 256k;");
  ASSERT_TRUE(web && web->Started());
  TrustTheTestAuthority();
  const fs::path partial = Downloads() / "big.bin.TVXf";
  // The folder is made before the wait that watches it for the partial file.
  fs::create_directories(Downloads());

  // Both runs with the same list: the second resumes the first's entry.
  const std::vector<std::string> arguments = Get(web->BaseUrl("/big.bin"));
  auto first = std::make_unique<TTvxget>(folder.Path(), arguments);
  ASSERT_TRUE(WaitInFolder(Downloads(), [&] { return SizeOf(partial) >= 400 * 1024; }))
      << first->Output();
  first->Signal(SIGKILL);
  EXPECT_EQ(first->Wait(), 128 + SIGKILL);
  const std::int32_t kept = TablePosition(partial);
  ASSERT_GT(kept, 300 * 1024);
  ASSERT_LT(kept, static_cast<std::int32_t>(content.size()));
  // Waiting for the killed request to show up in the log ensures index 0 belongs to the first run.
  // Every later entry belongs to the second run.
  ASSERT_TRUE(
      WaitInFolder(web->Folder(), [&] { return AccessLogRequests(web->AccessLog()).size() == 1; }));

  TTvxget second(folder.Path(), arguments);
  ASSERT_EQ(second.Wait(), 0) << second.Output();
  EXPECT_TRUE(ReadWholeFile(Downloads() / "big.bin") == content);
  // The second run must ask only for what was missing. If kept were 409600, the later requests
  // would add up to 1572864 − 409600 = 1163264 bytes.
  long again = 0;
  const auto requests = AccessLogRequests(web->AccessLog());
  for (std::size_t i = 1; i < requests.size(); ++i)
    again += requests[i].second;
  EXPECT_EQ(again, static_cast<long>(content.size()) - kept);
}

TEST_F(TvxgetTls, PlainAddressRedirectedToHttps) {
  const std::string content = RandomBytes(300 * 1024, 63);
  ASSERT_TRUE(WriteWholeFile(www / "file.bin", content));
  auto secure = SecureNginx();
  ASSERT_TRUE(secure && secure->Started());
  TNginxServer plain(folder.Path() / "plain", www,
                     "location = /old.bin { return 301 " + secure->BaseUrl("/file.bin") + "; }");
  ASSERT_TRUE(plain.Started()) << plain.Error();
  TrustTheTestAuthority();

  TTvxget run(folder.Path(), Get(plain.Url("/old.bin")));
  ASSERT_EQ(run.Wait(), 0) << run.Output();
  EXPECT_TRUE(ReadWholeFile(Downloads() / "file.bin") == content);
  // The plain server's first request is the redirection. The secure server's first request is
  // already a range reply.
  EXPECT_EQ(AccessLogRequests(plain.AccessLog()).at(0).first, 301);
  EXPECT_EQ(AccessLogRequests(secure->AccessLog()).at(0).first, 206);
}

TEST_F(TvxgetTls, HttpsThroughTheProxysConnectTunnel) {
  const std::string content = RandomBytes(300 * 1024, 64);
  ASSERT_TRUE(WriteWholeFile(www / "file.bin", content));
  auto web = SecureNginx();
  ASSERT_TRUE(web && web->Started());
  TTinyproxyServer proxy(folder.Path() / "tinyproxy");
  ASSERT_TRUE(proxy.Started()) << proxy.Error();
  // Trust and the proxy are set in one save, before the run starts.
  Settings([&](TProgramOptions& o) {
    o.TrustedCertificatesFile = pki.Authority().string();
    o.UseHTTPProxy = true;
    o.HTTPProxyServer = "127.0.0.1";
    o.HTTPProxyPort = proxy.Port();
  });

  TTvxget run(folder.Path(), Get(web->BaseUrl("/file.bin")));
  ASSERT_EQ(run.Wait(), 0) << run.Output();
  EXPECT_TRUE(ReadWholeFile(Downloads() / "file.bin") == content);
  EXPECT_NE(proxy.Log().find("CONNECT"), std::string::npos) << proxy.Log();
  // The proxy saw a tunnel, never the file's request.
  EXPECT_EQ(proxy.Log().find("GET "), std::string::npos) << proxy.Log();
}

TEST_F(TvxgetTls, EachCertificateFailureEndsWithItsMessage) {
  ASSERT_TRUE(WriteWholeFile(www / "file.bin", RandomBytes(1000, 65)));
  const struct {
    const char* Name;
    std::optional<TServerCertificate> Certificate;
    // In the untrusted case, Trusting is false, so TrustedCertificatesFile is left empty.
    bool Trusting;
    // Text is the number of the message in lsDownloadMessages that must follow the 20080 text and
    // ": ".
    int Text;
  } cases[] = {
      {"wrong name", pki.Issue("other.example", {"DNS:other.example"}), true, 20082},
      {"expired", pki.Issue("localhost", kLoopbackNames, true), true, 20081},
      {"untrusted", pki.Issue("localhost", kLoopbackNames), false, 20083},
      {"self-signed", pki.SelfSigned("localhost", kLoopbackNames), true, 20084},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(c.Certificate) << pki.Error();
    // Each case gets a server of its own in its own numbered folder. Its access log therefore
    // holds only this case's requests.
    auto web = SecureNginx("", c.Certificate);
    ASSERT_TRUE(web && web->Started());
    Settings([&](TProgramOptions& o) {
      o.TrustedCertificatesFile = c.Trusting ? pki.Authority().string() : "";
    });
    fs::remove_all(Downloads());
    TTvxget run(folder.Path(), Get(web->BaseUrl("/file.bin")));
    // Exit status 1 is a failed download, as with a missing file. Status 2 belongs to bad input.
    EXPECT_EQ(run.Wait(), 1) << run.Output();
    EXPECT_NE(run.Output().find(Text(lsDownloadMessages, 20080) + ": " +
                                Text(lsDownloadMessages, c.Text)),
              std::string::npos)
        << run.Output();
    EXPECT_FALSE(fs::exists(Downloads() / "file.bin"));
    // Refused in the handshake: no request ever reached the server.
    EXPECT_TRUE(AccessLogRequests(web->AccessLog()).empty());
  }
}

TEST_F(TvxgetTls, NginxAndVsftpdOnIPv6Loopback) {
  const std::string content = RandomBytes(700 * 1024, 66);
  ASSERT_TRUE(WriteWholeFile(www / "file.bin", content));
  TNginxOptions web6 = PlainNginx();
  web6.IPv6 = true;
  TNginxServer web(folder.Path() / "nginx6", www, web6);
  ASSERT_TRUE(web.Started()) << web.Error();
  TVsftpdOptions ftp6;
  ftp6.IPv6 = true;
  TVsftpdServer ftp(folder.Path() / "vsftpd6", www, ftp6);
  ASSERT_TRUE(ftp.Started()) << ftp.Error();

  const struct {
    const char* Name;
    std::string Url;
    bool Passive;
  } cases[] = {
      {"http", web.Url("/file.bin"), true},
      {"ftp passive", ftp.FtpUrl("/file.bin"), true},
      {"ftp active", ftp.FtpUrl("/file.bin"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both servers give their address in brackets, so every case really goes over IPv6.
    EXPECT_TRUE(c.Url.find("[::1]") != std::string::npos) << c.Url;
    // This flag chooses between passive and active FTP for the case.
    Settings([&](TProgramOptions& o) { o.UseFTPPASVMode = c.Passive; });
    fs::remove_all(Downloads());
    // Two sections make each protocol open more than one data transfer.
    TTvxget run(folder.Path(), Get(c.Url, 2));
    ASSERT_EQ(run.Wait(), 0) << run.Output();
    EXPECT_TRUE(ReadWholeFile(Downloads() / "file.bin") == content);
  }
  const std::string log = ftp.Log();
  // Over IPv6, passive transfers use EPSV and active ones use EPRT with family 2. PASV and PORT
  // carry only IPv4 addresses, and they must never appear.
  EXPECT_NE(log.find("\"EPSV\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"EPRT |2|::1|"), std::string::npos) << log;
  EXPECT_EQ(log.find("\"PASV\""), std::string::npos) << log;
  EXPECT_EQ(log.find("\"PORT "), std::string::npos) << log;
}

TEST_F(TvxgetTls, ANameOfBothFamiliesReachesWhicheverListens) {
  const std::string content = RandomBytes(200 * 1024, 67);
  ASSERT_TRUE(WriteWholeFile(www / "file.bin", content));
  // The name resolves to ::1 and to 127.0.0.1, in this order, inside the program's own
  // view of /etc/hosts.
  const fs::path hosts = folder.Path() / "hosts";
  ASSERT_TRUE(WriteWholeFile(hosts, "::1 both.tarvex.test\n127.0.0.1 both.tarvex.test\n"));
  for (const bool ipv6 : {false, true}) {
    SCOPED_TRACE(ipv6 ? "only ::1 listens" : "only 127.0.0.1 listens");
    TNginxOptions only = PlainNginx();
    only.IPv6 = ipv6;
    // The IPv4-only server and the IPv6-only server each get a folder of their own.
    TNginxServer web(folder.Path() / (ipv6 ? "only6" : "only4"), www, only);
    ASSERT_TRUE(web.Started()) << web.Error();
    fs::remove_all(Downloads());
    // The URL uses the name, not an address, with the port that this round's server took.
    const std::string url = "http://both.tarvex.test:" + std::to_string(web.Port()) + "/file.bin";
    // -1 means the run has no terminal. The hosts file becomes the program's view of /etc/hosts.
    TTvxget run(folder.Path(), Get(url), -1, hosts);
    ASSERT_EQ(run.Wait(), 0) << run.Output();
    EXPECT_TRUE(ReadWholeFile(Downloads() / "file.bin") == content);
  }
}

}  // namespace
