/*
 * Exercises the host that a browser add-on talks to over native messaging. Each request is a JSON
 * object framed by a four-byte length, and the host answers each one with a JSON reply. The
 * fixture builds a host over an in-memory registry store preloaded with the program's path, the
 * capture switch and the extension list. It replaces the host's two outward actions, handing an
 * address to the program and starting the program, with lambdas that record their arguments and
 * return results the test chooses. Ask sends one request straight to HandleMessage; Serve pushes
 * raw bytes through ServeNativeMessages and splits the framed replies.
 */
#include "programs/browserhost/BrowserHost.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/MemoryRegistryStore.h"
#include "fakes/StderrLog.h"
#include "programs/browserhost/BrowserContextJson.h"
#include "programs/browserhost/NativeMessaging.h"

namespace {

// The current-user key the fixture writes settings under and the host reads them from.
constexpr const char* kProductKey = "\\Software\\Orvel\\Tarvex";
// Stored as ExeFile; every expected start must name exactly this program.
constexpr const char* kExeFile = "/opt/tarvex/tvx";

// The length goes first as four bytes copied in the machine's byte order, then the body follows; a
// 40-byte body gets a header holding 40.
std::string Frame(std::string_view body) {
  const auto length = static_cast<std::uint32_t>(body.size());
  std::string bytes(sizeof length, '\0');
  std::memcpy(bytes.data(), &length, sizeof length);
  return bytes + std::string(body);
}

// Only the header, with no body, so a stream can promise bytes that never follow.
std::string LengthOnly(std::uint32_t length) {
  std::string bytes(sizeof length, '\0');
  std::memcpy(bytes.data(), &length, sizeof length);
  return bytes;
}

// One recorded call to StartProgram.
struct TStart {
  std::string Program;
  std::vector<std::string> Arguments;
};

class BrowserHostTest : public ::testing::Test {
 protected:
  // Every host made later sees these values unless a test overwrites them first: a program path,
  // IEInt "1", under which NavigationCheck can capture, and the extensions that capture matches.
  BrowserHostTest() {
    SetValue("ExeFile", kExeFile);
    SetValue("IEInt", "1");
    SetValue("DownloadExtensions", "EXE ZIP GZ");
  }

  // The value is written as the String kind; a test below shows that a value of another kind reads
  // as missing.
  void SetValue(const char* name, const std::string& text) {
    store.WriteValue(TRegistryRoot::CurrentUser, kProductKey, name,
                     {TRegistryValueKind::String, text});
  }
  std::string Value(const char* name) {
    return store.ReadString(TRegistryRoot::CurrentUser, kProductKey, name);
  }

  // A fresh host is made for each request, so each request reads the store as it stands at that
  // moment. HandOff records URL, referrer, context and receiver, and writes AddingURL and
  // AddingREF so tests can check what a hand-off leaves in the store. It returns handOffResult for
  // the running program and startedHandOffResult for one the host has just started.
  TBrowserHost MakeHost() {
    THostServices services;
    services.HandOff = [this](TProgramRegistry& registry, const std::string& url,
                              const std::string& referer, const std::string& browserContext,
                              THandOffReceiver receiver) {
      handOffs.push_back({url, referer});
      handOffContexts.push_back(browserContext);
      handOffReceivers.push_back(receiver);
      registry.WriteValue("AddingURL", url);
      registry.WriteValue("AddingREF", referer);
      return receiver == THandOffReceiver::Running ? handOffResult : startedHandOffResult;
    };
    services.StartProgram = [this](const std::string& program,
                                   const std::vector<std::string>& arguments) {
      starts.push_back({program, arguments});
      return startWorks;
    };
    return TBrowserHost(store, services);
  }

  // If the reply does not parse, the result is an empty object, in which "ok" reads false.
  QJsonObject Ask(const QJsonObject& request) {
    TBrowserHost host = MakeHost();
    const std::string reply =
        host.HandleMessage(QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString());
    return QJsonDocument::fromJson(QByteArray::fromStdString(reply)).object();
  }

  // Feeds a byte stream to the host as a browser would and splits what it wrote back.
  std::vector<QJsonObject> Serve(const std::string& input, int& status,
                                 std::uint32_t maxBytes = kMaxRequestBytes) {
    // status receives whatever ServeNativeMessages returns.
    TBrowserHost host = MakeHost();
    std::istringstream in(input);
    std::ostringstream out;
    status = ServeNativeMessages(
        in, out, [&](std::string_view m) { return host.HandleMessage(m); }, maxBytes);
    std::vector<QJsonObject> replies;
    std::istringstream written(out.str());
    // Reading stops at the first frame that is not a whole message, which is the end of what the
    // host wrote.
    for (TFrame frame = ReadFrame(written); frame.Status == TFrameStatus::Message;
         frame = ReadFrame(written)) {
      QJsonParseError error;
      const QJsonDocument document =
          QJsonDocument::fromJson(QByteArray::fromStdString(frame.Body), &error);
      // Each reply the host writes must itself be valid JSON.
      EXPECT_EQ(error.error, QJsonParseError::NoError) << frame.Body;
      replies.push_back(document.object());
    }
    return replies;
  }

  TMemoryRegistryStore store;
  // The URL and referrer of each hand-off in call order; handOffContexts and handOffReceivers grow
  // in step with it.
  std::vector<std::pair<std::string, std::string>> handOffs;
  std::vector<std::string> handOffContexts;
  std::vector<THandOffReceiver> handOffReceivers;
  std::vector<TStart> starts;
  // What a hand-off to an already running program returns.
  THandOffResult handOffResult = THandOffResult::Handled;
  // What the hand-off to a program the host has just started comes to.
  THandOffResult startedHandOffResult = THandOffResult::Handled;
  // What StartProgram reports back to the host.
  bool startWorks = true;
};

// Succeeds with the fixture's defaults, so it shows whether serving goes on after an earlier bad
// frame.
const std::string kRunRequest = R"({"request":"RunProgram","parameters":""})";

TEST_F(BrowserHostTest, ByteStreamsAreAnsweredFrameByFrame) {
  struct TCase {
    const char* Name;
    std::string Input;
    std::uint32_t MaxBytes;
    std::vector<std::string> Errors;  // one per reply; "" = a successful reply
    int Status;
  };
  // Where a header arrives without all its bytes, one error is sent and status becomes 1. An empty
  // message, an oversized one or bad JSON gets an error reply, the next frame is still served and
  // status stays 0. A declared length of 0xffffffff whose bytes never arrive is reported as ending
  // early, not as too long.
  const TCase cases[] = {
      {"nothing", "", kMaxRequestBytes, {}, 0},
      {"two requests", Frame(kRunRequest) + Frame(kRunRequest), kMaxRequestBytes, {"", ""}, 0},
      {"length cut short",
       Frame(kRunRequest) + "\x05\x00",
       kMaxRequestBytes,
       {"", "the message ends early"},
       1},
      {"body cut short",
       LengthOnly(40) + "{\"request\"",
       kMaxRequestBytes,
       {"the message ends early"},
       1},
      {"empty message",
       LengthOnly(0) + Frame(kRunRequest),
       kMaxRequestBytes,
       {"empty message", ""},
       0},
      {"oversized body skipped",
       Frame(std::string(41, 'x')) + Frame(kRunRequest),
       40,
       {"message too long", ""},
       0},
      {"oversized and never sent",
       LengthOnly(0xffffffffu),
       kMaxRequestBytes,
       {"the message ends early"},
       1},
      {"invalid JSON",
       Frame("{\"request\":") + Frame(kRunRequest),
       kMaxRequestBytes,
       {"invalid JSON", ""},
       0},
      {"not UTF-8 JSON", Frame("\xff\xfe{}"), kMaxRequestBytes, {"invalid JSON"}, 0},
      {"array", Frame("[1,2]"), kMaxRequestBytes, {"the request is not an object"}, 0},
      {"no request", Frame("{}"), kMaxRequestBytes, {"no request named"}, 0},
      {"request not a string",
       Frame(R"({"request":7})"),
       kMaxRequestBytes,
       {"no request named"},
       0},
      {"unknown request",
       Frame(R"({"request":"FormatDisk"})"),
       kMaxRequestBytes,
       {"unknown request"},
       0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    int status = -1;
    const std::vector<QJsonObject> replies = Serve(c.Input, status, c.MaxBytes);
    EXPECT_EQ(status, c.Status);
    // Asserted so the indexing below stays inside both vectors.
    ASSERT_EQ(replies.size(), c.Errors.size());
    for (std::size_t i = 0; i < replies.size(); ++i) {
      // "ok" must be true exactly when no error text is expected.
      EXPECT_EQ(replies[i].value("ok").toBool(), c.Errors[i].empty()) << i;
      EXPECT_EQ(replies[i].value("error").toString().toStdString(), c.Errors[i]) << i;
    }
  }
}

// The padding is 1000 minus the prefix minus the 2 closing characters, making the body exactly
// 1000 bytes. This shows that a message equal to the limit is still served.
TEST_F(BrowserHostTest, LongestAcceptedMessageIsServed) {
  // Padding inside the JSON brings the message to exactly the limit.
  std::string request = R"({"request":"ProgramPresent","pad":")";
  request += std::string(1000 - request.size() - 2, 'p') + "\"}";
  ASSERT_EQ(request.size(), 1000u);
  int status = -1;
  const auto replies = Serve(Frame(request), status, 1000);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].value("present").toBool());
}

// A program that does not run is started without arguments and handed the address like a
// running one, once it listens.
TEST_F(BrowserHostTest, AddURLHandsOffOrStartsTheProgram) {
  using R = THandOffResult;
  // A hand-off result for the running program, whether a start works, the result of handing off to
  // the started program, the referrer sent, and what must follow.
  struct TCase {
    const char* Name;
    R HandOff;
    bool StartWorks;
    R StartedHandOff;
    const char* Referer;
    bool Ok;
    bool Started;
    std::string HandedReferer;
  };
  const std::string url = "http://127.0.0.1/files/a.zip";
  // A referrer that looks like an option is handed as empty. When nothing runs and the start
  // works, the second hand-off decides "ok". A timed-out or failed hand-off to a running program
  // fails without any start.
  const TCase cases[] = {
      {"running program takes it", R::Handled, true, R::Handled, "http://page/", true, false,
       "http://page/"},
      {"not running: started, then handed", R::NoReceiver, true, R::Handled, "http://page/", true,
       true, "http://page/"},
      {"referrer like an option is dropped", R::NoReceiver, true, R::Handled, "-autorun", true,
       true, ""},
      {"not running, start fails", R::NoReceiver, false, R::Handled, "", false, true, ""},
      {"started program never listens", R::NoReceiver, true, R::NoReceiver, "", false, true, ""},
      {"started program hangs", R::NoReceiver, true, R::TimedOut, "", false, true, ""},
      {"hung program", R::TimedOut, true, R::Handled, "", false, false, ""},
      {"hand-off broken", R::Failed, true, R::Handled, "", false, false, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    handOffs.clear();
    handOffReceivers.clear();
    starts.clear();
    handOffResult = c.HandOff;
    startedHandOffResult = c.StartedHandOff;
    startWorks = c.StartWorks;
    const QJsonObject reply =
        Ask({{"request", "AddURL"}, {"url", QString::fromStdString(url)}, {"referer", c.Referer}});
    EXPECT_EQ(reply.value("ok").toBool(), c.Ok);
    // There is always one try at a running program; a second, to the just-started program, follows
    // only when a start happened and worked.
    std::vector<THandOffReceiver> receivers{THandOffReceiver::Running};
    if (c.Started && c.StartWorks) receivers.push_back(THandOffReceiver::JustStarted);
    EXPECT_EQ(handOffReceivers, receivers);
    // Every hand-off carries the address unchanged and the filtered referrer.
    for (const auto& [handedURL, handedReferer] : handOffs) {
      EXPECT_EQ(handedURL, url);
      EXPECT_EQ(handedReferer, c.HandedReferer);
    }
    if (!c.Started) {
      EXPECT_TRUE(starts.empty());
    } else {
      ASSERT_EQ(starts.size(), 1u);
      EXPECT_EQ(starts[0].Program, kExeFile);
      // The program starts with no arguments; the address reaches it only over the hand-off.
      EXPECT_EQ(starts[0].Arguments, std::vector<std::string>{});
    }
  }
}

// A cookie as the add-on reports it: path /files, not secure, not a session cookie, expiring at
// 1900000000.75, a value the host truncates to 1900000000.
QJsonObject CookieJson(const char* name, const char* value, const char* domain, bool hostOnly) {
  return {
      {"name", name},     {"value", value},  {"domain", domain}, {"hostOnly", hostOnly},
      {"path", "/files"}, {"secure", false}, {"session", false}, {"expirationDate", 1900000000.75}};
}

// The browser's cookies and User-Agent go to the program over the hand-off, also to one the
// host starts; never on its command line.
TEST_F(BrowserHostTest, AddURLCarriesTheBrowsersCookiesAndAgentOverTheHandOffOnly) {
  const std::string url = "http://127.0.0.1:8080/files/a.zip";
  // Six entries, of which only the first two survive. An object without a domain, one with a
  // numeric name, a plain string, and a cookie whose value holds a line break are all dropped.
  // hostOnly true becomes IncludeSubdomains false.
  QJsonArray cookies{CookieJson("session", "cookiesecret", "127.0.0.1", true),
                     CookieJson("wide", "1", ".example.test", false),
                     QJsonObject{{"name", "nodomain"}, {"value", "1"}},
                     QJsonObject{{"name", 5}, {"value", "1"}, {"domain", "a"}},
                     "not an object",
                     CookieJson("bad", "a\nb", "127.0.0.1", true)};
  const QJsonObject request{{"request", "AddURL"},
                            {"url", QString::fromStdString(url)},
                            {"referer", "http://127.0.0.1:8080/page"},
                            {"userAgent", "Mozilla/5.0 Test"},
                            {"cookies", cookies}};
  EXPECT_TRUE(Ask(request).value("ok").toBool());
  ASSERT_EQ(handOffContexts.size(), 1u);
  const auto handed = ParseBrowserContext(handOffContexts[0]);
  ASSERT_TRUE(handed.has_value()) << handOffContexts[0];
  EXPECT_EQ(handed->URL, url);
  EXPECT_EQ(handed->Context.UserAgent, "Mozilla/5.0 Test");
  ASSERT_EQ(handed->Context.Cookies.size(), 2u);
  const TCookie& session = handed->Context.Cookies[0];
  EXPECT_EQ(session.Domain, "127.0.0.1");
  EXPECT_FALSE(session.IncludeSubdomains);
  EXPECT_EQ(session.Path, "/files");
  EXPECT_EQ(session.Expires, 1900000000);
  EXPECT_EQ(session.Value, "cookiesecret");
  EXPECT_EQ(handed->Context.Cookies[1].Domain, ".example.test");
  EXPECT_TRUE(handed->Context.Cookies[1].IncludeSubdomains);

  // Now nothing runs: the host tries the running program, starts one, then hands off to it. Both
  // of these hand-offs carry the same context as the first request.
  handOffResult = THandOffResult::NoReceiver;
  EXPECT_TRUE(Ask(request).value("ok").toBool());
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].Arguments, std::vector<std::string>{});
  // Both the try at a running program and the hand-off to the started one carry it.
  ASSERT_EQ(handOffContexts.size(), 3u);
  EXPECT_EQ(handOffContexts[1], handOffContexts[0]);
  EXPECT_EQ(handOffContexts[2], handOffContexts[0]);
  // The cookie value must not leak into the stored address or referrer.
  EXPECT_EQ(Value("AddingURL").find("cookiesecret"), std::string::npos);
  EXPECT_EQ(Value("AddingREF").find("cookiesecret"), std::string::npos);
}

// In every case nothing usable remains, and the hand-off gets an empty context rather than a
// partial one. A number in the cookie array is dropped, and a User-Agent with a line break or of
// the wrong type is dropped.
TEST_F(BrowserHostTest, AddURLWithoutUsableContextSendsNone) {
  const struct {
    const char* Name;
    QJsonValue Cookies;
    QJsonValue Agent;
  } cases[] = {
      {"nothing", QJsonValue(), QJsonValue()},
      {"cookies not an array", QJsonValue("session=ok"), QJsonValue()},
      {"empty array, agent with a line break", QJsonArray{}, QJsonValue("A\r\nX: 1")},
      {"agent not a string", QJsonArray{QJsonValue(1)}, QJsonValue(42)},
      {"cookie without domain", QJsonArray{QJsonObject{{"name", "n"}, {"value", "v"}}},
       QJsonValue()},
  };
  for (const auto& c : cases) {
    handOffContexts.clear();
    QJsonObject request{{"request", "AddURL"}, {"url", "http://h/a.zip"}};
    if (!c.Cookies.isUndefined()) request.insert("cookies", c.Cookies);
    if (!c.Agent.isUndefined()) request.insert("userAgent", c.Agent);
    EXPECT_TRUE(Ask(request).value("ok").toBool()) << c.Name;
    ASSERT_EQ(handOffContexts.size(), 1u) << c.Name;
    EXPECT_EQ(handOffContexts[0], "") << c.Name;
  }
}

// An expiry of 1e300 is clamped to 99999999999999999, and a session cookie gets 0 despite its
// expirationDate. Of kMaxHandedCookies + 12 cookies, only the first kMaxHandedCookies are kept,
// and that count survives a format and parse round trip.
TEST_F(BrowserHostTest, ExpiryAndTheNumberOfCookiesAreBounded) {
  QJsonArray cookies;
  QJsonObject far = CookieJson("far", "1", "h", true);
  far.insert("expirationDate", 1e300);
  cookies.append(far);
  QJsonObject session = CookieJson("session", "1", "h", true);
  session.insert("session", true);
  cookies.append(session);
  for (std::size_t i = 0; i < kMaxHandedCookies + 10; ++i)
    cookies.append(CookieJson("n", "v", "h", true));
  const TBrowserContext context = BrowserContextFromJson({{"cookies", cookies}});
  ASSERT_EQ(context.Cookies.size(), kMaxHandedCookies);
  EXPECT_EQ(context.Cookies[0].Expires, 99999999999999999);
  EXPECT_EQ(context.Cookies[1].Expires, 0);
  const auto handed = ParseBrowserContext(FormatBrowserContext("http://h/", context));
  ASSERT_TRUE(handed.has_value());
  EXPECT_EQ(handed->Context.Cookies.size(), kMaxHandedCookies);
}

// With no program path and nothing running, the request fails without any start being tried.
TEST_F(BrowserHostTest, AddURLWithoutExeFileFailsWhenNothingRuns) {
  SetValue("ExeFile", "");
  handOffResult = THandOffResult::NoReceiver;
  const QJsonObject reply = Ask({{"request", "AddURL"}, {"url", "http://h/a.zip"}});
  EXPECT_FALSE(reply.value("ok").toBool());
  EXPECT_TRUE(starts.empty());
}

TEST(LinkToHandOverTest, OnlyFetchableAddressesPass) {
  struct TCase {
    std::string Link;
    std::string HandedOver;  // "" = refused
  };
  const TCase cases[] = {
      {"http://example.org/a.zip", "http://example.org/a.zip"},
      {"  ftp://example.org/pub/a.tar.gz ", "ftp://example.org/pub/a.tar.gz"},
      {"example.org:8080/a.zip", "http://example.org:8080/a.zip"},
      {"http://example.org/<b>a</b>.zip", ""},
      {"https://example.org/a.zip", "https://example.org/a.zip"},
      {"http://[::1]:8080/a.zip", "http://[::1]:8080/a.zip"},
      {"http://[fe80::1%eth0]/a.zip", ""},
      {"javascript:alert(1)", ""},
      {"javascript:alert(1)//x.zip", ""},
      {"data:text/html,<script>alert(1)</script>", ""},
      {"file:///etc/passwd", ""},
      {"mailto:someone@example.org", ""},
      {"-autorun", ""},
      {"--something", ""},
      {" -addurl", ""},
      {"-x/y.zip", ""},
      {"http://example.org/a\nb.zip", ""},
      {"http://example.org/a\x01.zip", ""},
      {"http://example.org/a\x7f.zip", ""},
      {"", ""},
      {"<a href=\"http://example.org/a.zip\">", ""},
      {"http://example.org/" + std::string(370, 'a') + ".zip",
       "http://example.org/" + std::string(370, 'a') + ".zip"},
      {"http://example.org/" + std::string(2000, 'a') + ".zip",
       "http://example.org/" + std::string(2000, 'a') + ".zip"},
      {"http://example.org/" + std::string(8192 - 23, 'a') + ".zip",
       "http://example.org/" + std::string(8192 - 23, 'a') + ".zip"},
      {"http://example.org/" + std::string(8192 - 22, 'a') + ".zip", ""},
      {"http://example.org/" + std::string(100000, 'a') + ".zip", ""},
  };
  for (const TCase& c : cases)
    EXPECT_TRUE(LinkToHandOver(c.Link) == c.HandedOver) << c.Link.substr(0, 60);
}

// A signed link of thousands of characters is handed over whole; beyond the longest address
// the program takes, the add-on hears why, and the browser keeps the download.
TEST_F(BrowserHostTest, LongLinksAreHandedOverWholeUpToTheLongestAddress) {
  // The prefix is 40 characters, so this link is 2000 characters long and must arrive unchanged.
  handOffResult = THandOffResult::Handled;
  const std::string signed2k = "https://files.example/a.zip?X-Signature=" + std::string(1960, 's');
  EXPECT_TRUE(
      Ask({{"request", "AddURL"}, {"url", QString::fromStdString(signed2k)}}).value("ok").toBool());
  ASSERT_EQ(handOffs.size(), 1u);
  EXPECT_EQ(handOffs[0].first, signed2k);

  // 9040 characters is over the limit: the reply names the limit, and there is neither a hand-off
  // nor a start.
  const std::string tooLong = "https://files.example/a.zip?X-Signature=" + std::string(9000, 's');
  const QJsonObject reply = Ask({{"request", "AddURL"}, {"url", QString::fromStdString(tooLong)}});
  EXPECT_FALSE(reply.value("ok").toBool());
  EXPECT_EQ(reply.value("error").toString(), "the address is longer than 8192 characters");
  EXPECT_EQ(handOffs.size(), 1u);
  EXPECT_TRUE(starts.empty());
}

// Each refused link fails both AddURL and Drop before any hand-off, so AddingURL, which only the
// HandOff lambda writes, stays empty.
TEST_F(BrowserHostTest, RefusedLinksReachNeitherTheSlotNorTheProgram) {
  handOffResult = THandOffResult::NoReceiver;
  for (const char* link : {"-autorun", "javascript:alert(1)", "data:,x", "file:///etc/passwd"}) {
    SCOPED_TRACE(link);
    EXPECT_FALSE(Ask({{"request", "AddURL"}, {"url", link}}).value("ok").toBool());
    EXPECT_FALSE(Ask({{"request", "Drop"}, {"text", link}}).value("ok").toBool());
  }
  EXPECT_TRUE(handOffs.empty());
  EXPECT_TRUE(starts.empty());
  EXPECT_EQ(Value("AddingURL"), "");
}

TEST_F(BrowserHostTest, ProgramRequestsStartExeFileWithTheirArguments) {
  struct TCase {
    QJsonObject Request;
    bool Ok;
    std::vector<std::string> Arguments;
  };
  const TCase cases[] = {
      {{{"request", "RunProgram"}, {"parameters", ""}}, true, {}},
      {{{"request", "RunProgram"}}, true, {}},
      {{{"request", "RunProgram"}, {"parameters", "-addurl"}}, true, {"-addurl"}},
      {{{"request", "RunProgram"}, {"parameters", "-autorun"}}, false, {}},
      {{{"request", "RunProgram"}, {"parameters", "http://h/a.zip"}}, false, {}},
      {{{"request", "Drop"}, {"text", "http://h/a b.zip"}}, true, {"http://h/a b.zip"}},
      {{{"request", "Drop"}, {"text", "example.org/a.zip"}}, true, {"http://example.org/a.zip"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(QJsonDocument(c.Request).toJson().toStdString());
    starts.clear();
    EXPECT_EQ(Ask(c.Request).value("ok").toBool(), c.Ok);
    if (!c.Ok) {
      EXPECT_TRUE(starts.empty());
      continue;
    }
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].Program, kExeFile);
    EXPECT_EQ(starts[0].Arguments, c.Arguments);
  }
}

// With an empty path, presence reads false in both ProgramPresent and BandState, and nothing that
// would start the program succeeds.
TEST_F(BrowserHostTest, WithoutExeFileNothingStartsAndThePanelKnows) {
  EXPECT_TRUE(Ask({{"request", "ProgramPresent"}}).value("present").toBool());
  SetValue("ExeFile", "");
  EXPECT_FALSE(Ask({{"request", "ProgramPresent"}}).value("present").toBool());
  EXPECT_FALSE(Ask({{"request", "BandState"}}).value("present").toBool());
  EXPECT_FALSE(Ask({{"request", "RunProgram"}}).value("ok").toBool());
  EXPECT_FALSE(Ask({{"request", "Drop"}, {"text", "http://h/a.zip"}}).value("ok").toBool());
  // A value of another kind counts as missing.
  store.WriteValue(TRegistryRoot::CurrentUser, kProductKey, "ExeFile",
                   {TRegistryValueKind::Integer, "5"});
  EXPECT_FALSE(Ask({{"request", "ProgramPresent"}}).value("present").toBool());
  EXPECT_TRUE(starts.empty());
}

// A new host reads IEInt and DownloadExtensions at each request; extension matching ignores case,
// and a request without a URL never captures.
TEST_F(BrowserHostTest, NavigationCheckReadsTheSettingsAtEveryRequest) {
  const QJsonObject zip{{"request", "NavigationCheck"}, {"url", "http://h/file.ZIP"}};
  EXPECT_TRUE(Ask(zip).value("capture").toBool());
  SetValue("IEInt", "0");
  EXPECT_FALSE(Ask(zip).value("capture").toBool());
  SetValue("IEInt", "1");
  SetValue("DownloadExtensions", "EXE");
  EXPECT_FALSE(Ask(zip).value("capture").toBool());
  SetValue("DownloadExtensions", "EXE zip");
  EXPECT_TRUE(Ask(zip).value("capture").toBool());
  EXPECT_FALSE(Ask({{"request", "NavigationCheck"}}).value("capture").toBool());
}

TEST_F(BrowserHostTest, ButtonStyleIsReadAndWritten) {
  struct TCase {
    const char* Stored;
    int Style;
  };
  // Only exactly "1" and "2" read as themselves; anything else, including "1" followed by a space,
  // reads as style 2.
  for (const TCase& c : {TCase{"", 2}, {"1", 1}, {"2", 2}, {"3", 2}, {"1 ", 2}, {"x", 2}}) {
    SetValue("BtnText", c.Stored);
    EXPECT_EQ(Ask({{"request", "ReadButtonStyle"}}).value("style").toInt(), c.Style) << c.Stored;
  }
  EXPECT_TRUE(Ask({{"request", "WriteButtonStyle"}, {"style", 1}}).value("ok").toBool());
  EXPECT_EQ(Value("BtnText"), "1");
  EXPECT_TRUE(Ask({{"request", "WriteButtonStyle"}, {"style", 2}}).value("ok").toBool());
  EXPECT_EQ(Value("BtnText"), "2");
  // Only the integers 1 and 2 can be written; a refused write leaves the stored "2" in place.
  EXPECT_FALSE(Ask({{"request", "WriteButtonStyle"}, {"style", 3}}).value("ok").toBool());
  EXPECT_FALSE(Ask({{"request", "WriteButtonStyle"}, {"style", "1"}}).value("ok").toBool());
  EXPECT_EQ(Value("BtnText"), "2");
  // A store that refuses: the add-on hears of it, and the host's log (the browser's) says
  // which store it was.
  store.ReadOnly = true;
  // Captures the host's log line, which must begin with kSettingsNotSaved.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Ask({{"request", "WriteButtonStyle"}, {"style", 1}}).value("ok").toBool());
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(logged.rfind(kSettingsNotSaved, 0), 0u) << logged;
}

// Without stored values, the server is kDefaultWebServer and the home page is that server followed
// by "/tvx/"; stored values replace both.
TEST_F(BrowserHostTest, BandStateNamesTheSearchServerAndHomePage) {
  QJsonObject state = Ask({{"request", "BandState"}});
  EXPECT_EQ(state.value("searchServer").toString().toStdString(), kDefaultWebServer);
  EXPECT_EQ(state.value("homePage").toString().toStdString(),
            std::string(kDefaultWebServer) + "/tvx/");
  SetValue("SearchServer", "http://127.0.0.1:8080");
  SetValue("HomePage", "http://127.0.0.1:8080/home/");
  SetValue("BtnText", "1");
  state = Ask({{"request", "BandState"}});
  EXPECT_EQ(state.value("searchServer").toString(), "http://127.0.0.1:8080");
  EXPECT_EQ(state.value("homePage").toString(), "http://127.0.0.1:8080/home/");
  EXPECT_EQ(state.value("style").toInt(), 1);
  EXPECT_TRUE(state.value("present").toBool());
}

TEST_F(BrowserHostTest, OverlongSearchTextIsRefused) {
  // 1024 characters is refused and 1023 is accepted, so the limit lies between them.
  const QString text(1024, 'q');
  EXPECT_FALSE(Ask({{"request", "AddToHistory"}, {"text", text}}).value("ok").toBool());
  EXPECT_TRUE(Ask({{"request", "AddToHistory"}, {"text", text.left(1023)}}).value("ok").toBool());
}

}  // namespace
