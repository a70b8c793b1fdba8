// The pieces of the HTTP client that need no connection: encodings, address forms, reply
// header parsing, the chunked coding and the cookies file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Base64.h"
#include "engine/Cookies.h"
#include "engine/HTTPDownloadJob.h"
#include "engine/HTTPSection.h"
#include "engine/URL.h"
#include "fakes/RealServers.h"
#include "fakes/ScriptedHttpServer.h"
#include "fakes/TestPaths.h"

namespace {

TEST(Base64, EncodesWithPaddingOnOneLine) {
  const struct {
    std::string Plain;
    std::string Encoded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EncodeBase64(c.Plain), c.Encoded) << c.Plain;
  EXPECT_EQ(EncodeBase64(std::string(300, 'x')).find('\n'), std::string::npos);
}

TEST(AddressForms, PasswordIsHiddenAndLoginLeftOutOfRequestLines) {
  const struct {
    std::string Url;
    std::string Shown;
    std::string WithoutLogin;
  } cases[] = {
      {"http://u:secret@host.example/a/f.zip", "http://u:*******@host.example/a/f.zip",
       "http://host.example/a/f.zip"},
      {"http://u:p@ss@host.example:81/f.zip", "http://u:*******@ss@host.example:81/f.zip",
       "http://ss@host.example:81/f.zip"},
      {"http://host.example/a/f.zip?u:p@x", "http://host.example/a/f.zip?u:p@x",
       "http://host.example/a/f.zip?u:p@x"},
      {"http://u:@host.example/f.zip", "http://u:@host.example/f.zip", "http://host.example/f.zip"},
      {"http://@host.example/f.zip", "http://@host.example/f.zip", "http://host.example/f.zip"},
      {"host.example/f.zip", "host.example/f.zip", "host.example/f.zip"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DisplayURL(c.Url), c.Shown) << c.Url;
    EXPECT_EQ(URLWithoutLogin(c.Url), c.WithoutLogin) << c.Url;
  }
  // The rule is TURL's: what it takes for the password is what is hidden.
  const TURL url("http://u:p@ss@host.example:81/f.zip");
  EXPECT_EQ(url.Password, "p");
  EXPECT_EQ(url.Host, "ss@host.example");
}

TEST(ReplyHeader, SizeFromContentRangeTotalOrLength) {
  const struct {
    std::string Header;
    bool AllowLength;
    std::int64_t Size;
  } cases[] = {
      {"HTTP/1.1 206 P\r\nContent-Range: bytes 5-9/10\r\nContent-Length: 5\r", false, 10},
      {"HTTP/1.1 206 P\r\ncontent-range: bytes 5-9/ 10 \r\nX: 1\r", true, 10},
      {"HTTP/1.1 206 P\r\nContent-Range: bytes 0-9/*\r\nContent-Length: 10\r", false, 0},
      {"HTTP/1.1 206 P\r\nContent-Range: bytes 0-9/*\r\nContent-Length: 10\r", true, 10},
      {"HTTP/1.1 200 OK\r\nContent-Length: 1234\r", true, 1234},
      {"HTTP/1.1 200 OK\r\nContent-Length: 1234\r", false, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length:1234\r", true, 1234},  // the blank is optional
      // Only a line's own name counts.
      {"HTTP/1.1 200 OK\r\nX-Content-Length: 99\r\nContent-Length: 7\r", true, 7},
      {"HTTP/1.1 200 OK\r\nX-Content-Length: 99\r", true, 0},
      {"HTTP/1.1 206 P\r\nX-Content-Range: bytes 0-1/50\r\nCONTENT-RANGE: bytes 0-1/60\r", false,
       60},
      // Negative sizes stay negative, for the job to refuse.
      {"HTTP/1.1 200 OK\r\nContent-Length: -5\r", true, -5},
      {"HTTP/1.1 200 OK\r\nContent-Length: -\r", true, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5368709120\r", true, 5368709120},
      {"HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r", true, INT64_MAX},
      // 2^63 does not wrap to a negative size.
      {"HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r", true,
       THTTPDownloadJob::kUnreasonableSize},
      {"HTTP/1.1 200 OK\r\nContent-Length: 12ab\r", true, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r", true, 1000000000},
      {"HTTP/1.1 206 P\r\nContent-Range: bytes 0-1/99999999999999999999999999\r", false,
       THTTPDownloadJob::kUnreasonableSize},
      {"HTTP/1.1 200 OK\r", true, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(THTTPDownloadJob::ParseSize(c.Header, c.AllowLength), c.Size) << c.Header;
}

TEST(ReplyHeader, CodeIsTheNumberAfterTheVersion) {
  const struct {
    std::string StatusLine;
    int Code;
  } cases[] = {
      {"HTTP/1.1 200 OK", 200},
      {"HTTP/1.0 206 Partial Content", 206},
      {"HTTP/1.0 200", 200},
      {"HTTP/1.1 307 Temporary Redirect", 307},
      {"HTTP/1.1 302 FOUND", 302},
      {"HTTP/1.1 308 PERMANENT REDIRECT", 308},
      // The reason phrase is free text: numbers in it are not the status.
      {"HTTP/1.1 302 Found 301", 302},
      {"HTTP/1.1 404 Not 200", 404},
      {"HTTP/1.1 503 Retry after 200 seconds", 503},
      {"HTTP/1.1 2000 OK", kReplyRetry},
      {"HTTP/1.1 20 OK", kReplyRetry},
      {"HTTP/1.1 OK 200", kReplyRetry},
      {"HTTP/1.1 407 Proxy Authentication Required", kReplyRetry},
      {"HTTP/1.1 416 Range Not Satisfiable", kReplyRetry},
      {"garbage", kReplyRetry},
      {"", kReplyRetry},
      {"HTTP/1.1 505 HTTP Version Not Supported", 505},
  };
  for (const auto& c : cases)
    EXPECT_EQ(THTTPDownloadJob::RecognizeReply(c.StatusLine), c.Code) << c.StatusLine;
}

TEST(ReplyHeader, LocationIsResolvedAgainstTheAddressItCameFrom) {
  const TURL from("http://files.example:8080/a/b/c.zip?x=1");
  const struct {
    std::string Location;
    int Code;
    std::string Target;
  } cases[] = {
      {"http://other.example:81/x.zip", 302, "http://other.example:81/x.zip"},
      {"ftp://ftp.example/x.zip", 302, "ftp://ftp.example/x.zip"},
      {"sftp://sftp.example/x.zip", 302, "sftp://sftp.example/x.zip"},
      {"HTTPS://secure.example:8443", 301, "HTTPS://secure.example:8443"},
      {"//cdn.example/d/x.zip", 302, "http://cdn.example/d/x.zip"},
      {"/d/x.zip", 303, "http://files.example:8080/d/x.zip"},
      {"x.zip", 302, "http://files.example:8080/a/b/x.zip"},
      {"./x.zip", 307, "http://files.example:8080/a/b/x.zip"},
      {"../x.zip", 308, "http://files.example:8080/a/x.zip"},
      {"../../../../x.zip", 302, "http://files.example:8080/x.zip"},
      {"/d/./e/../x.zip?y=2#part", 302, "http://files.example:8080/d/x.zip?y=2"},
      {"?y=2", 302, "http://files.example:8080/a/b/c.zip?y=2"},
      {"#part", 302, "http://files.example:8080/a/b/c.zip?x=1"},
      // No scheme: a path, as browsers take it, not a host.
      {"www.other.example/x.zip", 301, "http://files.example:8080/a/b/www.other.example/x.zip"},
      {"  /d/x.zip \t", 302, "http://files.example:8080/d/x.zip"},
      {"", 302, ""},
      {"proxy.example:3128", 305, "proxy.example:3128"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(THTTPDownloadJob::RedirectTarget(c.Location, c.Code, from), c.Target) << c.Location;
}

// The examples of RFC 3986, section 5.4, from its base "http://a/b/c/d;p?q" (with a host this
// parser takes).
TEST(ReplyHeader, ReferencesResolveAsTheStandardsExamples) {
  const TURL base("http://a.example/b/c/d;p?q");
  const std::pair<std::string, std::string> cases[] = {
      {"g", "http://a.example/b/c/g"},
      {"./g", "http://a.example/b/c/g"},
      {"g/", "http://a.example/b/c/g/"},
      {"/g", "http://a.example/g"},
      {"//g.example", "http://g.example"},
      {"?y", "http://a.example/b/c/d;p?y"},
      {"g?y", "http://a.example/b/c/g?y"},
      {"#s", "http://a.example/b/c/d;p?q"},
      {";x", "http://a.example/b/c/;x"},
      {"", "http://a.example/b/c/d;p?q"},
      {".", "http://a.example/b/c/"},
      {"./", "http://a.example/b/c/"},
      {"..", "http://a.example/b/"},
      {"../", "http://a.example/b/"},
      {"../g", "http://a.example/b/g"},
      {"../..", "http://a.example/"},
      {"../../g", "http://a.example/g"},
      {"../../../g", "http://a.example/g"},
      {"/./g", "http://a.example/g"},
      {"/../g", "http://a.example/g"},
      {"g.", "http://a.example/b/c/g."},
      {"..g", "http://a.example/b/c/..g"},
      {"./../g", "http://a.example/b/g"},
      {"./g/.", "http://a.example/b/c/g/"},
      {"g/./h", "http://a.example/b/c/g/h"},
      {"g/../h", "http://a.example/b/c/h"},
      {"g;x=1/./y", "http://a.example/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a.example/b/c/y"},
      {"g?y/./x", "http://a.example/b/c/g?y/./x"},
  };
  for (const auto& [reference, target] : cases)
    EXPECT_EQ(ResolveReference(base, reference), target) << reference;
  // A long run of ".." costs one pass, and climbs no higher than the root.
  std::string deep;
  for (int i = 0; i < 20000; ++i)
    deep += "../";
  EXPECT_EQ(ResolveReference(base, deep + "x"), "http://a.example/x");
}

TEST(ReplyHeader, CollectedOverAnySplitOfTheReads) {
  const std::string reply = "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-3/4\r\n\r\nbody";
  const std::string header = "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-3/4\r";
  const std::size_t endMark = reply.find("\r\n\r\n") + 4;
  for (std::size_t split = 1; split < reply.size(); ++split) {
    THttpHeaderCollector collector;
    if (split >= endMark) {
      ASSERT_EQ(collector.Add(reply.substr(0, split)), THttpHeaderCollector::TStatus::Complete);
      EXPECT_EQ(collector.Body(), reply.substr(endMark, split - endMark)) << split;
    } else {
      ASSERT_EQ(collector.Add(reply.substr(0, split)), THttpHeaderCollector::TStatus::NeedMore);
      ASSERT_EQ(collector.Add(reply.substr(split)), THttpHeaderCollector::TStatus::Complete);
      EXPECT_EQ(collector.Body(), "body") << split;
    }
    EXPECT_EQ(collector.Header(), header) << split;
  }
}

TEST(ReplyHeader, EndlessHeaderIsCutOffAtTheCap) {
  THttpHeaderCollector collector;
  const std::string line = "X-Filler: " + std::string(90, 'f') + "\r\n";
  THttpHeaderCollector::TStatus status = collector.Add("HTTP/1.1 200 OK\r\n");
  std::size_t sent = 17;
  while (status == THttpHeaderCollector::TStatus::NeedMore && sent < 200000) {
    status = collector.Add(line);
    sent += line.size();
  }
  EXPECT_EQ(status, THttpHeaderCollector::TStatus::TooLong);
  EXPECT_LE(sent, THttpHeaderCollector::kMaxHeaderSize + line.size());
  // An end mark found only beyond the cap does not make it a header either.
  THttpHeaderCollector late;
  EXPECT_EQ(late.Add(std::string(THttpHeaderCollector::kMaxHeaderSize + 10, 'a') + "\r\n\r\n"),
            THttpHeaderCollector::TStatus::TooLong);
}

TEST(ChunkedBody, DecodesTheSameWhateverTheReadSizes) {
  const std::string body = RandomBytes(1000, 7);
  const std::string encoded = "3e8;name=value\r\n" + body + "\r\n" + "0\r\nX-Trailer: 1\r\n\r\n";
  const std::string small = TScriptedHttpServer::Chunked(body, 7);
  for (const std::string& wire : {encoded, small}) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, wire.size()}) {
      THttpChunkDecoder decoder;
      std::string output;
      for (std::size_t at = 0; at < wire.size(); at += piece)
        decoder.Feed(std::string_view(wire).substr(at, piece), output);
      EXPECT_EQ(decoder.Status(), THttpChunkDecoder::TStatus::Done) << piece;
      EXPECT_EQ(output, body) << piece;
    }
  }
}

TEST(ChunkedBody, DamageStopsTheDecoding) {
  const struct {
    std::string Wire;
    std::string Output;
    THttpChunkDecoder::TStatus Status;
  } cases[] = {
      {"4\r\nabcdX\r\n", "abcd", THttpChunkDecoder::TStatus::Error},
      {"zz\r\nab", "", THttpChunkDecoder::TStatus::Error},
      {"\r\n", "", THttpChunkDecoder::TStatus::Error},
      {"1000000000000000\r\n", "", THttpChunkDecoder::TStatus::Error},
      {"4\nabcd", "", THttpChunkDecoder::TStatus::Error},
      {"4\r\nab", "ab", THttpChunkDecoder::TStatus::More},
      {"2\r\nab\r\n0\r\n\r\nrest", "ab", THttpChunkDecoder::TStatus::Done},
  };
  for (const auto& c : cases) {
    THttpChunkDecoder decoder;
    std::string output;
    EXPECT_EQ(decoder.Feed(c.Wire, output), c.Status) << c.Wire;
    EXPECT_EQ(output, c.Output) << c.Wire;
  }
}

// --- Cookies ---------------------------------------------------------------------------------

constexpr std::int64_t kNow = 1767607200;  // 2026-01-05
constexpr std::int64_t kFuture = 2000000000;

TEST(Cookies, FileLinesAreReadAndDamagedOnesSkipped) {
  const std::string text =
      "# Netscape HTTP Cookie File\r\n"
      "\r\n"
      ".files.example\tTRUE\t/\tFALSE\t2000000000\tsid\tabc\r\n"
      "#HttpOnly_files.example\tFALSE\t/a\tTRUE\t0\ttoken\txyz\n"
      "files.example\tMAYBE\t/\tFALSE\t0\tbad\tflag\n"
      "files.example\tFALSE\t/\tFALSE\tsoon\tbad\texpiry\n"
      "files.example\tFALSE\t/\tFALSE\t0\tbad\tcarriage\rreturn\n"
      "files.example\tFALSE\t/\tFALSE\t0\tinjected\tv;x=1\n"
      "too\tfew\tfields\n";
  const std::vector<TCookie> cookies = ParseCookies(text);
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_EQ(cookies[0].Domain, ".files.example");
  EXPECT_TRUE(cookies[0].IncludeSubdomains);
  EXPECT_EQ(cookies[0].Expires, 2000000000);
  EXPECT_EQ(cookies[0].Name + "=" + cookies[0].Value, "sid=abc");
  EXPECT_EQ(cookies[1].Domain, "files.example");
  EXPECT_TRUE(cookies[1].Secure);
  EXPECT_EQ(cookies[1].Path, "/a");
}

TEST(Cookies, MatchByDomainPathExpiryAndSecureFlag) {
  const auto cookie = [](std::string domain, bool sub, std::string path, bool secure,
                         std::int64_t expires) {
    return TCookie{std::move(domain), sub, std::move(path), secure, expires, "n", "v"};
  };
  const struct {
    TCookie Cookie;
    std::string Host;
    std::string Path;
    bool Matches;
  } cases[] = {
      {cookie("files.example", false, "/", false, 0), "files.example", "/f.zip", true},
      {cookie("files.example", false, "/", false, 0), "FILES.example", "/f.zip", true},
      {cookie("files.example", false, "/", false, 0), "dl.files.example", "/f.zip", false},
      {cookie("files.example", true, "/", false, 0), "dl.files.example", "/f.zip", true},
      {cookie(".files.example", false, "/", false, 0), "dl.files.example", "/f.zip", true},
      {cookie(".files.example", false, "/", false, 0), "files.example", "/f.zip", true},
      {cookie(".files.example", false, "/", false, 0), "evilfiles.example", "/f.zip", false},
      {cookie("files.example", true, "/", false, 0), "files.example.evil", "/f.zip", false},
      {cookie("files.example", false, "/a", false, 0), "files.example", "/a/f.zip", true},
      {cookie("files.example", false, "/a", false, 0), "files.example", "/a", true},
      {cookie("files.example", false, "/a", false, 0), "files.example", "/ab/f.zip", false},
      {cookie("files.example", false, "/a/", false, 0), "files.example", "/a/f.zip", true},
      {cookie("files.example", false, "/a", false, 0), "files.example", "/a?x=/b", true},
      {cookie("files.example", false, "/a/b", false, 0), "files.example", "/a?x=/a/b", false},
      {cookie("files.example", false, "/", false, kFuture), "files.example", "/", true},
      {cookie("files.example", false, "/", false, kNow - 1), "files.example", "/", false},
      {cookie("files.example", false, "/", true, 0), "files.example", "/", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CookieMatches(c.Cookie, c.Host, c.Path, false, kNow), c.Matches)
        << c.Cookie.Domain << " " << c.Cookie.Path << " for " << c.Host << c.Path;
}

TEST(Cookies, HeaderJoinsMatchesMostSpecificPathFirst) {
  const std::vector<TCookie> cookies = ParseCookies(
      "files.example\tFALSE\t/\tFALSE\t0\troot\t1\n"
      "other.example\tFALSE\t/\tFALSE\t0\tforeign\t2\n"
      "files.example\tFALSE\t/a\tFALSE\t0\tdeep\t3\n"
      "files.example\tFALSE\t/\tFALSE\t1\told\t4\n");
  EXPECT_EQ(CookieHeader(cookies, "files.example", "/a/f.zip", false, kNow), "deep=3; root=1");
  EXPECT_EQ(CookieHeader(cookies, "other.example", "/f.zip", false, kNow), "foreign=2");
  EXPECT_EQ(CookieHeader(cookies, "third.example", "/f.zip", false, kNow), "");
}

TEST(Cookies, FileStatusTellsMissingFromRead) {
  TTempFolder folder;
  EXPECT_EQ(ReadCookieFile(folder / "none.txt").Status, TCookieFileStatus::Missing);
  ASSERT_TRUE(
      WriteWholeFile(folder.Path() / "cookies.txt", "files.example\tFALSE\t/\tFALSE\t0\tsid\t1\n"));
  const TCookieFile file = ReadCookieFile(folder / "cookies.txt");
  EXPECT_EQ(file.Status, TCookieFileStatus::Read);
  EXPECT_EQ(file.Cookies.size(), 1u);
  EXPECT_EQ(ReadCookieFile(folder.Path().string()).Status, TCookieFileStatus::Unreadable);
}

}  // namespace
