// HTTP downloads from a real nginx, directly and through a real tinyproxy, on 127.0.0.1, with
// the real Qt platform: sockets, timers and the event loop as the program runs them.

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/HeadlessMainWindow.h"
#include "base/Base64.h"
#include "downloads/SitePasswordList.h"
#include "engine/HTTPDownloadJob.h"
#include "engine/URL.h"
#include "fakes/JobRig.h"
#include "fakes/QtEventLoop.h"
#include "fakes/RealServers.h"
#include "fakes/TestDownloadJob.h"
#include "qtplatform/QtPlatform.h"

namespace fs = std::filesystem;

namespace {

// Generous: the machine may be busy with other builds and the sanitizers.
constexpr int kPatienceMs = 90000;

QCoreApplication& Application() {
  return QtTestApplication("tests_http");
}

bool RunUntil(const std::function<bool()>& condition, int patienceMs = kPatienceMs) {
  return RunEventsUntil(condition, patienceMs);
}

class RealHttp : public ::testing::Test {
 protected:
  RealHttp() : www(folder.Path() / "www") {
    fs::create_directories(www);
    rig.UseRealServerSettings();
    options.MaxNumberSections = 5;
    options.UseAutoRefferer = true;
  }

  THTTPDownloadJob& Start(const std::string& url, TProxySettings* proxy = nullptr) {
    return rig.Start(url, proxy);
  }
  bool RunToEnd() {
    return RunUntil([this] { return rig.Finished(); });
  }
  std::string Result() const { return ReadWholeFile(job->PartFileName); }

  QCoreApplication& application = Application();
  TQtPlatform platform;
  THttpRig rig{&platform};
  TTempFolder& folder = rig.Folder;
  fs::path www;
  THeadlessMainWindow& window = rig.Fake.Window;
  TProgramOptions& options = rig.Options;
  TJobTestEntry& entry = rig.Entry;
  std::unique_ptr<THTTPDownloadJob>& job = rig.Job;
};

TEST_F(RealHttp, FileArrivesByteIdenticalWithOneAndWithFiveSections) {
  const std::string content = RandomBytes(24 * 1024 * 1024, 21);
  ASSERT_TRUE(WriteWholeFile(www / "file.bin", content));
  TNginxServer web(folder.Path() / "nginx", www);
  ASSERT_TRUE(web.Started()) << web.Error();

  const struct {
    int Sections;
    std::string Version;
  } cases[] = {{1, "HTTP/1.0"}, {5, "HTTP/1.1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sections);
    fs::remove(entry.FileName + ".TVXf");
    entry.CompleteCalls = 0;
    options.MaxNumberSections = c.Sections;
    options.HTTPVer = c.Version;
    Start(web.Url("/file.bin"));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(job->State, dsDownloaded);
    EXPECT_TRUE(Result() == content) << "the downloaded file differs from the server's";
    EXPECT_LE(entry.MaxActiveSections, c.Sections);
  }
}

TEST_F(RealHttp, ThrottledSectionsRunAtOnceAndTheTableSplitsAndMerges) {
  const std::string content = RandomBytes(24 * 1024 * 1024, 22);
  ASSERT_TRUE(WriteWholeFile(www / "file.bin", content));
  TNginxServer web(folder.Path() / "nginx", www,
                   "location /slow/ { alias " + www.string() + "/; limit_rate 2m; }");
  ASSERT_TRUE(web.Started()) << web.Error();

  Start(web.Url("/slow/file.bin"));
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(job->State, dsDownloaded);
  EXPECT_GE(entry.MaxActiveSections, 4);
  EXPECT_GE(entry.MaxRangesInUse, 4);
  EXPECT_TRUE(entry.Logged("Start section: (SID=3)"));
  EXPECT_TRUE(Result() == content) << "the downloaded file differs from the server's";
}

TEST_F(RealHttp, FileChangedOnTheServerRestartsFromScratch) {
  const struct {
    const char* Name;
    bool CheckDate;
    std::size_t NewSize;
  } cases[] = {
      {"size", false, 6 * 1024 * 1024 + 1000},
      {"last modified", true, 6 * 1024 * 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempFolder local;
    const fs::path files = local.Path() / "www";
    fs::create_directories(files);
    ASSERT_TRUE(WriteWholeFile(files / "file.bin", RandomBytes(6 * 1024 * 1024, 23)));
    TNginxServer web(local.Path() / "nginx", files,
                     "location /slow/ { alias " + files.string() + "/; limit_rate 1m; }");
    ASSERT_TRUE(web.Started()) << web.Error();
    entry.FileName = local / "target.bin";
    entry.CompleteCalls = 0;
    entry.LogLines.clear();
    options.UseCheckLastModified = c.CheckDate;
    Start(web.Url("/slow/file.bin"));
    ASSERT_TRUE(RunUntil([this] { return job->Downloaded > 0 || rig.Finished(); }));

    // The next section's request finds another file.
    const std::string changed = RandomBytes(c.NewSize, 24);
    ASSERT_TRUE(WriteWholeFile(files / "new.bin", changed));
    fs::last_write_time(files / "new.bin",
                        fs::last_write_time(files / "file.bin") - std::chrono::hours(24 * 400));
    fs::rename(files / "new.bin", files / "file.bin");

    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(job->State, dsDownloaded);
    EXPECT_TRUE(entry.Logged("Restart download. Size or Date changed!!!"));
    EXPECT_TRUE(Result() == changed) << "the file is not the changed file";
    job.reset();
  }
}

// What a server's access log says it sent with status 200 or 206 for `path`: nginx's
// requests.log ("... $status $body_bytes_sent "range" "request"") or gunicorn's common log
// format ("request" status bytes ...).
std::int64_t ServedBytes(const std::string& log, const std::string& path, bool gunicorn) {
  std::int64_t served = 0;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    start = end + 1;
    const std::size_t request = line.find("GET " + path + " ");
    if (request == std::string::npos) continue;
    // The status and the byte count: after the request for gunicorn, the 4th and 5th fields
    // for nginx.
    std::string fields = line;
    if (gunicorn) {
      const std::size_t quote = line.find('"', request);
      if (quote == std::string::npos) continue;
      fields = line.substr(quote + 1);
    }
    int code = 0;
    long long bytes = 0;
    const int read = gunicorn ? std::sscanf(fields.c_str(), " %d %lld", &code, &bytes)
                              : std::sscanf(fields.c_str(), "%*s %*s %*s %d %lld", &code, &bytes);
    if (read == 2 && (code == 200 || code == 206)) served += bytes;
  }
  return served;
}

// Servers that limit what a download may do, of two server stacks: nginx, and a Flask
// application under gunicorn, whose sync workers end every connection after one reply. Every
// one ends with the server's file, a second section starts only after a reply proved that
// ranges are served, and the server sends each byte once: its log says so.
TEST_F(RealHttp, LimitedServersGiveTheWholeFileAndRangesOnlyOnceProven) {
  const std::string content = RandomBytes(8 * 1024 * 1024, 25);
  ASSERT_TRUE(WriteWholeFile(www / "file.bin", content));
  const struct {
    const char* Name;
    bool Gunicorn;
    std::string HttpConfig;
    std::string ServerConfig;
    bool Sections;       // more than one section may run
    const char* Logged;  // "" or a line the job must have logged
  } cases[] = {
      // The first megabyte of each reply unthrottled, so that the server writes well ahead of
      // what the client has read, and a connection dropped early shows in its log; then
      // throttled, so that the sections run side by side.
      {"plain", false, "", "limit_rate_after 1m; limit_rate 2m;", true, ""},
      // Range is ignored: every reply is the whole file.
      {"ranges ignored", false, "", "limit_rate 2m; max_ranges 0;", false, ""},
      // A third connection from the client gets 503.
      {"two connections", false, "limit_conn_zone $binary_remote_addr zone=perclient:1m;",
       "limit_rate_after 1m; limit_rate 2m; limit_conn perclient 2;", true,
       "Server limits connections: "},
      // Every reply ends its connection.
      {"one request per connection", false, "", "limit_rate 2m; keepalive_requests 1;", true, ""},
      {"gunicorn and Flask", true, "", "", true, ""},
  };
  options.HTTPVer = "HTTP/1.1";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempFolder local;
    std::unique_ptr<TNginxServer> nginx;
    std::unique_ptr<TGunicornServer> flask;
    std::string url;
    if (c.Gunicorn) {
      flask = std::make_unique<TGunicornServer>(local.Path() / "gunicorn", www);
      ASSERT_TRUE(flask->Started()) << flask->Error();
      url = flask->Url("/files/file.bin");
    } else {
      TNginxOptions config = PlainNginx(c.ServerConfig);
      config.HttpConfig = c.HttpConfig;
      nginx = std::make_unique<TNginxServer>(local.Path() / "nginx", www, config);
      ASSERT_TRUE(nginx->Started()) << nginx->Error();
      url = nginx->Url("/file.bin");
    }
    entry.FileName = local / "target.bin";
    entry.CompleteCalls = 0;
    entry.LogLines.clear();
    entry.MaxActiveSections = 0;
    Start(url);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(job->State, dsDownloaded);
    EXPECT_TRUE(Result() == content) << "the downloaded file differs from the server's";
    const std::string& log = rig.LogText();
    const std::size_t proven = log.find("HTTP/1.1 206 ");
    const std::size_t second = log.find("Start section: (SID=1)");
    if (c.Sections) {
      EXPECT_GE(entry.MaxActiveSections, 2);
      ASSERT_NE(second, std::string::npos);
      EXPECT_LT(proven, second) << "a second section started before ranges were proven";
    } else {
      EXPECT_EQ(entry.MaxActiveSections, 1);
      EXPECT_EQ(second, std::string::npos);
    }
    if (*c.Logged != '\0') {
      EXPECT_TRUE(entry.Logged(c.Logged)) << c.Logged;
    }
    job.reset();
    // A server logs a request once it has sent the reply, which may be just after the
    // client has read it.
    const auto served = [&] { return c.Gunicorn ? flask->AccessLog() : nginx->RequestLog(); };
    const std::string path = c.Gunicorn ? "/files/file.bin" : "/file.bin";
    const auto size = static_cast<std::int64_t>(content.size());
    RunUntil([&] { return ServedBytes(served(), path, c.Gunicorn) >= size; }, 5000);
    const std::int64_t bytes = ServedBytes(served(), path, c.Gunicorn);
    EXPECT_GE(bytes, size) << served();
    EXPECT_LE(static_cast<double>(bytes), 1.002 * static_cast<double>(size)) << served();
  }
}

TEST_F(RealHttp, EmptyFileEndsDownloadedWithAnEmptyFile) {
  ASSERT_TRUE(WriteWholeFile(www / "empty.bin", ""));
  TNginxServer web(folder.Path() / "nginx", www);
  ASSERT_TRUE(web.Started()) << web.Error();
  const struct {
    const char* Name;
    std::string Version;
    bool StalePart;  // a partial file of an older, longer file waits at 500
    std::string Status;
  } cases[] = {
      {"fresh, connection closed", "HTTP/1.0", false, "200"},
      {"fresh, connection kept alive", "HTTP/1.1", false, "200"},
      {"resumed: the range lies beyond the end", "HTTP/1.1", true, "416"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string part = entry.FileName + ".TVXf";
    fs::remove(part);
    if (c.StalePart) WritePartFile(part, std::string(500, 'x'), MakeTable({{0, 500, kOpenEnd, 0}}));
    entry.CompleteCalls = 0;
    options.HTTPVer = c.Version;
    const std::size_t logBefore = web.AccessLog().size();
    Start(web.Url("/empty.bin"));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(job->State, dsDownloaded) << job->LogText;
    EXPECT_TRUE(window.Messages.empty());
    EXPECT_TRUE(fs::exists(part));
    EXPECT_EQ(Result(), "");
    // The server's own answer, as its log has it.
    EXPECT_NE(web.AccessLog().find("\" " + c.Status + " ", logBefore), std::string::npos)
        << web.AccessLog();
  }
}

TEST_F(RealHttp, MissingAndForbiddenFilesEndInAnErrorWithTheirMessage) {
  ASSERT_TRUE(WriteWholeFile(www / "forbidden.bin", "secret"));
  TNginxServer web(folder.Path() / "nginx", www, "location = /forbidden.bin { return 403; }");
  ASSERT_TRUE(web.Started()) << web.Error();
  const struct {
    std::string Path;
    int Text;
  } cases[] = {{"/missing.bin", 20056}, {"/forbidden.bin", 20055}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    window.Messages.clear();
    Start(web.Url(c.Path));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(job->State, dsError);
    ASSERT_EQ(window.Messages.size(), 1u);
    EXPECT_EQ(window.Messages[0].Caption, THttpRig::Caption(20054));
    EXPECT_EQ(window.Messages[0].Text, THttpRig::AddressMessage(c.Text, web.Url(c.Path)));
  }
}

TEST_F(RealHttp, RedirectionIsFollowed) {
  const std::string content = RandomBytes(3 * 1024 * 1024, 25);
  ASSERT_TRUE(WriteWholeFile(www / "file.bin", content));
  TNginxServer web(folder.Path() / "nginx", www, "location = /moved.bin { return 302 /file.bin; }");
  ASSERT_TRUE(web.Started()) << web.Error();

  Start(web.Url("/moved.bin"));
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(job->State, dsDownloaded);
  EXPECT_TRUE(entry.Logged("Restart download. Server reply code: 302"));
  EXPECT_EQ(entry.ServerFileNames, std::vector<std::string>{"file.bin"});
  EXPECT_EQ(job->Address->FullURL, web.Url("/file.bin"));
  EXPECT_TRUE(Result() == content) << "the downloaded file differs from the server's";
}

// A site's login answers its own server's 401 and stays there when that server sends the
// download to another host: the second nginx (on ::1) refuses any request with a login.
TEST_F(RealHttp, SiteLoginIsNotSentToTheHostARedirectionLeadsTo) {
  const std::string content = RandomBytes(256 * 1024, 27);
  ASSERT_TRUE(WriteWholeFile(www / "file.bin", content));
  TNginxOptions otherOptions =
      PlainNginx(R"(location = /file.bin { if ($http_authorization != "") { return 403; } })");
  otherOptions.IPv6 = true;
  TNginxServer other(folder.Path() / "nginx-other", www, otherOptions);
  ASSERT_TRUE(other.Started()) << other.Error();
  const std::string basic = "Basic " + EncodeBase64("siteuser:sitepw");
  TNginxServer own(folder.Path() / "nginx-own", www,
                   "location = /private.bin { if ($http_authorization != \"" + basic +
                       "\") { return 401; } return 302 " + other.Url("/file.bin") + "; }");
  ASSERT_TRUE(own.Started()) << own.Error();
  TSitePasswordList sites(folder / "1.SPL");
  ASSERT_TRUE(sites.AddSite("127.0.0.1", "siteuser", 1, "", "sitepw"));
  entry.Sites = &sites;
  options.MaxNumberSections = 1;

  Start(own.Url("/private.bin"));
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(job->State, dsDownloaded) << job->LogText;
  EXPECT_TRUE(entry.Logged("Login of the site manager taken for 127.0.0.1"));
  EXPECT_NE(own.AccessLog().find("\" 302 "), std::string::npos) << own.AccessLog();
  EXPECT_EQ(other.AccessLog().find("\" 403 "), std::string::npos) << other.AccessLog();
  EXPECT_TRUE(Result() == content) << "the downloaded file differs from the server's";
  entry.Sites = nullptr;
}

// Redirections as two server stacks shape them: nginx (with relative addresses when told) and
// a Flask application under gunicorn, which closes the connection after an HTML body. Every
// form of Location and every redirecting status leads to the file.
TEST_F(RealHttp, RedirectionsOfTwoServerStacksLeadToTheFile) {
  const std::string content = RandomBytes(600 * 1024, 27);
  ASSERT_TRUE(WriteWholeFile(www / "file.bin", content));
  fs::create_directories(www / "files");
  ASSERT_TRUE(WriteWholeFile(www / "files" / "file.bin", content));
  TNginxServer nginx(folder.Path() / "nginx", www,
                     "absolute_redirect off;"
                     "location = /rel/a.bin { return 302 /file.bin; }"
                     "location = /rel/b.bin { return 301 file.bin; }"
                     "location = /rel/file.bin { return 303 ../file.bin; }"
                     "location = /abs.bin { return 302 $scheme://$http_host/file.bin; }"
                     "location = /t307.bin { return 307 /file.bin; }"
                     "location = /t308.bin { return 308 /file.bin; }");
  ASSERT_TRUE(nginx.Started()) << nginx.Error();
  TGunicornServer flask(folder.Path() / "gunicorn", www);
  ASSERT_TRUE(flask.Started()) << flask.Error();

  const std::string flaskAbsolute = flask.Url("/files/file.bin");
  const struct {
    std::string From;
    std::string Final;
  } cases[] = {
      {nginx.Url("/rel/a.bin"), nginx.Url("/file.bin")},
      {nginx.Url("/rel/b.bin"), nginx.Url("/file.bin")},
      {nginx.Url("/abs.bin"), nginx.Url("/file.bin")},
      {nginx.Url("/t307.bin"), nginx.Url("/file.bin")},
      {nginx.Url("/t308.bin"), nginx.Url("/file.bin")},
      {flask.Url("/redirect/302?to=/files/file.bin"), flaskAbsolute},
      {flask.Url("/redirect/302?to=" + flaskAbsolute), flaskAbsolute},
      {flask.Url("/redirect/301?to=../files/file.bin"), flaskAbsolute},
      {flask.Url("/redirect/303?to=//127.0.0.1:" + std::to_string(flask.Port()) +
                 "/files/file.bin"),
       flaskAbsolute},
      {flask.Url("/redirect/307?to=/files/./x/../file.bin"), flaskAbsolute},
      {flask.Url("/redirect/308?to=/files/file.bin"), flaskAbsolute},
      {flask.Url("/external/302/file.bin"), flaskAbsolute},
      {flask.Url("/external/307/file.bin"), flaskAbsolute},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.From);
    std::filesystem::remove(entry.FileName + ".TVXf");
    entry.CompleteCalls = 0;
    options.MaxNumberSections = 3;
    Start(c.From);
    ASSERT_TRUE(RunToEnd()) << job->LogText;
    EXPECT_EQ(job->State, dsDownloaded) << job->LogText;
    EXPECT_EQ(job->Address->FullURL, c.Final);
    EXPECT_TRUE(Result() == content) << "the downloaded file differs from the server's";
    job.reset();
  }
}

TEST_F(RealHttp, DownloadThroughAProxy) {
  const std::string content = RandomBytes(8 * 1024 * 1024, 26);
  ASSERT_TRUE(WriteWholeFile(www / "file.bin", content));
  TNginxServer web(folder.Path() / "nginx", www);
  ASSERT_TRUE(web.Started()) << web.Error();
  TTinyproxyServer proxyServer(folder.Path() / "tinyproxy");
  ASSERT_TRUE(proxyServer.Started()) << proxyServer.Error();

  options.MaxNumberSections = 3;
  TProxySettings proxy;
  proxy.Init("127.0.0.1", static_cast<std::uint32_t>(proxyServer.Port()), "", "", false);
  Start(web.Url("/file.bin"), &proxy);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(job->State, dsDownloaded);
  EXPECT_TRUE(Result() == content) << "the downloaded file differs from the server's";
  EXPECT_TRUE(entry.SawProxyMark);
  EXPECT_NE(proxyServer.Log().find("GET " + web.Url("/file.bin") + " HTTP/1.0"), std::string::npos)
      << proxyServer.Log();
  // The proxy passed the ranges on: the server answered them with partial content.
  EXPECT_NE(web.AccessLog().find("\"GET /file.bin HTTP/1."), std::string::npos) << web.AccessLog();
  EXPECT_NE(web.AccessLog().find("\" 206 "), std::string::npos) << web.AccessLog();
}

TEST_F(RealHttp, ResumeFromAKilledTableCompletesByteIdentical) {
  constexpr std::int64_t kSize = 30000000;
  const struct {
    const char* Name;
    TSectionTable Table;
  } cases[] = {
      // What a five-section download throttled to 2 MB/s per connection left when killed.
      {"KilledAfterTwoSeconds", MakeTable({{0, 6291456, 10121440, 0},
                                           {16048576, 20246528, 22684896, 0},
                                           {10121440, 14315520, 16048576, 0},
                                           {25123264, 27222016, 30000000, 0},
                                           {22684896, 24784896, 25123264, 0}})},
      // What an earlier resume of that table left: records that overlap, a hole no record
      // fetches, and a count of 100 %.
      {"OverlappingTableOfAnEarlierResume", MakeTable({{15182048, 16048576, 16048576, 0},
                                                       {},
                                                       {0, 14315520, 16048576, 0},
                                                       {15182048, 30000000, 30000000, 0}})},
  };
  const std::string content = RandomBytes(kSize, 23);
  ASSERT_TRUE(WriteWholeFile(www / "file.bin", content));
  TNginxServer web(folder.Path() / "nginx", www,
                   "location /slow/ { alias " + www.string() + "/; limit_rate 2m; }");
  ASSERT_TRUE(web.Started()) << web.Error();
  options.MinSectionSize = 100000;

  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The partial file: the bytes each record claims, stale bytes elsewhere, the table.
    std::int64_t dataEnd = 0;
    for (const TSectionRange& r : c.Table)
      dataEnd = std::max(dataEnd, r.Position);
    std::string data(static_cast<std::size_t>(dataEnd), '\x5A');
    for (const TSectionRange& r : c.Table)
      data.replace(r.StartPos, r.Position - r.StartPos, content, r.StartPos,
                   r.Position - r.StartPos);
    fs::remove(entry.FileName + ".TVXf");
    WritePartFile(entry.FileName + ".TVXf", data, c.Table);
    entry.CompleteCalls = 0;

    Start(web.Url("/slow/file.bin"));
    ASSERT_TRUE(RunToEnd()) << "the resumed download never ended";
    EXPECT_EQ(job->State, dsDownloaded);
    EXPECT_EQ(entry.CompleteCalls, 1);
    EXPECT_EQ(job->Downloaded, kSize);
    EXPECT_TRUE(Result() == content) << "the downloaded file differs from the server's";
    job.reset();
    entry.Job = nullptr;
  }
}

}  // namespace
