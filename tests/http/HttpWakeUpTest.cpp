// A download's connections after a wake-up or a change of network, on the fake platform.

#include <gtest/gtest.h>

#include <string>

#include "engine/JobInterruption.h"
#include "fakes/JobRig.h"
#include "fakes/RealServers.h"

namespace {

const std::string kUrl = "http://files.example/a/b/c.zip";

// The first reply sends the head and the first `sent` bytes and then stands still with the
// connection open, as a connection over a network that went away does; later requests get
// the file from where they ask.
void StallAfter(TScriptedHttpServer& server, std::size_t sent) {
  server.Responder = [&server, sent](const THttpRequestSeen& request) {
    if (server.Requests.size() > 1) return server.FileReply(request);
    const std::string size = std::to_string(server.Body.size());
    return TScriptedHttpServer::TReply{
        {"HTTP/1.1 200 OK\r\nContent-Length: " + size + "\r\n\r\n" + server.Body.substr(0, sent)},
        false};
  };
}

TEST(HttpWakeUp, TheSectionAsksForTheRestAtOnceAndNoByteTwice) {
  const struct { std::size_t Sent; } cases[] = {{1}, {1200}, {2999}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sent);
    THttpRig rig;
    rig.Options.AntiFreezeTimerInterval = 600;  // the stall watch stays out of it
    TScriptedHttpServer server(rig.Fake, "files.example", 80);
    server.Body = RandomBytes(3000, 21);
    StallAfter(server, c.Sent);
    THTTPDownloadJob& job = rig.Start(kUrl);
    rig.Fake.Advance(5000);
    ASSERT_EQ(server.Requests.size(), 1u);

    ReconnectJobNow(job);
    rig.Fake.Advance(1000);

    ASSERT_EQ(server.Requests.size(), 2u);
    EXPECT_EQ(server.Requests[1].RangeStart, static_cast<std::int64_t>(c.Sent));
    EXPECT_EQ(job.Attempts, 0);
    rig.RunUntilDone();
    EXPECT_EQ(job.State, dsDownloaded);
    EXPECT_EQ(rig.PartFile(), server.Body);
  }
}

TEST(HttpWakeUp, AJobNotDownloadingStaysAsItIs) {
  THttpRig rig;
  TScriptedHttpServer server(rig.Fake, "files.example", 80);
  server.Body = RandomBytes(3000, 22);
  StallAfter(server, 100);
  THTTPDownloadJob& job = rig.Start(kUrl);
  rig.Fake.Advance(2000);
  job.Pause();
  rig.Fake.Advance(2000);
  ASSERT_EQ(job.State, dsPause);

  ReconnectJobNow(job);
  rig.Fake.Advance(2000);
  EXPECT_EQ(server.Requests.size(), 1u);
  EXPECT_EQ(job.State, dsPause);
}

}  // namespace
