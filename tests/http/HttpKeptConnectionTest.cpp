// The requests of a download that may run several sections, against scripted servers: the
// bounded probe that comes first, and the connections that sections keep for their next
// request, or make anew when the server closes them.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/HTTPSection.h"
#include "fakes/JobRig.h"
#include "fakes/RealServers.h"

namespace {

using TReply = TScriptedHttpServer::TReply;

const std::string kUrl = "http://files.example/a/b/c.zip";

bool Completed(const THttpRig& rig) {
  return rig.Job->State == dsDownloaded && rig.Entry.CompleteCalls == 1;
}

// The default reply, with "Connection: close" after the status line when `sayClose`.
TReply FileReply(const TScriptedHttpServer& server, const THttpRequestSeen& request, bool keepOpen,
                 bool sayClose) {
  TReply reply = server.FileReply(request);
  if (sayClose) {
    std::string& head = reply.Pieces[0];
    head.insert(head.find("\r\n") + 2, "Connection: close\r\n");
  }
  reply.Close = !keepOpen;
  return reply;
}

// Two sections of small files, over HTTP/1.1, whose connections the server may keep.
void TwoSectionsOverHttp11(THttpRig& rig) {
  rig.Options.MaxNumberSections = 2;
  rig.Options.MinSectionSize = 40000;
  rig.Options.HTTPVer = "HTTP/1.1";
}

const THttpRequestSeen* RequestFrom(const TScriptedHttpServer& server, std::int64_t start) {
  const auto found =
      std::find_if(server.Requests.begin(), server.Requests.end(),
                   [start](const THttpRequestSeen& r) { return r.RangeStart == start; });
  return found == server.Requests.end() ? nullptr : &*found;
}

// Two sections may run. The probe asks for the first 256 KiB; what follows depends on the
// server: each request, each connection and each attempt counted.
TEST(HttpProbe, FirstRequestIsBoundedAndTheRestFollowsAsTheServerAllows) {
  const std::string file = RandomBytes(600000, 31);
  const struct {
    const char* Name;
    std::string Body;
    bool Ranges;    // the server answers Range with 206
    bool KeepOpen;  // it keeps the connection after a reply
    bool SayClose;  // it says "Connection: close"
    bool EmptyWith416;
    std::size_t Requests;
    std::size_t Connections;
    bool SameConnection;  // the rest of the first part comes on the probe's connection
  } cases[] = {
      // The probe's section asks for the rest of its part on its connection; the second
      // section takes the other half.
      {"kept alive", file, true, true, false, false, 3, 2, true},
      {"closed after each reply, saying so", file, true, false, true, false, 3, 3, false},
      {"closed after each reply, silently", file, true, false, false, false, 3, 3, false},
      {"kept open, but saying close", file, true, true, true, false, 3, 3, false},
      // Range ignored: the whole file in the probe's reply, and no second section.
      {"whole file", file, false, true, false, false, 1, 1, false},
      {"file shorter than the probe", file.substr(0, 1000), true, true, false, false, 1, 1, false},
      {"empty file: 416", "", true, true, false, true, 1, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    THttpRig rig;
    TwoSectionsOverHttp11(rig);
    TScriptedHttpServer server(rig.Fake, "files.example", 80);
    server.Body = c.Body;
    server.Ranges = c.Ranges;
    server.Responder = [&](const THttpRequestSeen& request) {
      if (c.EmptyWith416)
        return TReply{
            {TScriptedHttpServer::Head("HTTP/1.1 416 Range Not Satisfiable",
                                       {{"Content-Range", "bytes */0"}, {"Content-Length", "0"}})},
            !c.KeepOpen};
      return FileReply(server, request, c.KeepOpen, c.SayClose);
    };
    rig.Start(kUrl);
    rig.RunUntilDone();
    EXPECT_TRUE(Completed(rig)) << rig.Job->LogText;
    EXPECT_TRUE(rig.PartFile() == c.Body) << "the downloaded file differs from the server's";
    ASSERT_FALSE(server.Requests.empty());
    EXPECT_EQ(server.Requests[0].Header("range"), "bytes=0-262143");
    EXPECT_EQ(server.Requests.size(), c.Requests);
    EXPECT_EQ(rig.Fake.Connections().size(), c.Connections);
    // A connection the server ends after a whole reply is no failed attempt.
    EXPECT_EQ(rig.Job->Attempts, 0);
    EXPECT_FALSE(rig.Entry.Logged("Try start again")) << rig.Job->LogText;
    if (c.Requests > 1) {
      const THttpRequestSeen* rest = RequestFrom(server, 262144);
      ASSERT_NE(rest, nullptr);
      EXPECT_EQ(rest->Connection == server.Requests[0].Connection, c.SameConnection);
    }
  }
}

TEST(HttpProbe, OneSectionAsksWithoutAnEnd) {
  THttpRig rig;
  rig.Options.HTTPVer = "HTTP/1.1";
  TScriptedHttpServer server(rig.Fake, "files.example", 80);
  server.Body = RandomBytes(600000, 32);
  rig.Start(kUrl);
  rig.RunUntilDone();
  EXPECT_TRUE(Completed(rig));
  ASSERT_EQ(server.Requests.size(), 1u);
  EXPECT_EQ(server.Requests[0].Header("range"), "bytes=0-");
}

// Two sections on 40 MB over HTTP/1.1. The first section's request for the rest of its part
// gets no answer until the end, so the second, which finishes at once, takes the next range
// on its connection, again and again, each time cutting the first range no closer than what
// may be on its way to the first section; the first then reads on to its new end.
TEST(HttpKeptConnection, FinishedSectionTakesTheNextRangesOnItsConnection) {
  THttpRig rig;
  TwoSectionsOverHttp11(rig);
  TScriptedHttpServer server(rig.Fake, "files.example", 80);
  server.Body = RandomBytes(40000000, 33);
  TFakeConnection* held = nullptr;
  THttpRequestSeen heldRequest;
  server.Responder = [&](const THttpRequestSeen& request) {
    if (request.RangeStart == 262144 && held == nullptr) {
      held = request.Connection;
      heldRequest = request;
      return TReply{{}, false};
    }
    return FileReply(server, request, true, false);
  };
  rig.Start(kUrl);
  rig.Fake.Advance(3000);
  ASSERT_NE(held, nullptr);
  // The second section: its half, then half of what the first has not yet on its way, then
  // the rest up to there; nothing within kInFlightAllowance of the first section's position.
  const std::int64_t keep = 262144 + kInFlightAllowance;
  const THttpRequestSeen* second = RequestFrom(server, 20131072);
  const THttpRequestSeen* third = RequestFrom(server, 10196608);
  const THttpRequestSeen* fourth = RequestFrom(server, keep);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(third, nullptr);
  ASSERT_NE(fourth, nullptr);
  EXPECT_EQ(third->Header("range"), "bytes=10196608-20131071");
  EXPECT_EQ(fourth->Header("range"), "bytes=" + std::to_string(keep) + "-10196607");
  EXPECT_EQ(third->Connection, second->Connection);
  EXPECT_EQ(fourth->Connection, second->Connection);
  EXPECT_TRUE(rig.Entry.Logged("No range left for the connection of SID=1"));
  EXPECT_EQ(rig.Job->Ranges[0].EndPos, keep);

  // The first section's reply runs to the end it asked for; the section stops at its new end.
  held->Send(server.FileReply(heldRequest).Pieces[0]);
  rig.RunUntilDone();
  EXPECT_TRUE(Completed(rig));
  EXPECT_TRUE(rig.PartFile() == server.Body) << "the downloaded file differs from the server's";
  EXPECT_TRUE(held->ClosedByClient());
  EXPECT_EQ(server.Requests.size(), 5u);
  EXPECT_EQ(rig.Fake.Connections().size(), 2u);
}

// The server closes a kept connection just as the next request arrives on it: the section
// connects anew at once, and no attempt is counted.
TEST(HttpKeptConnection, ServerClosingItBeforeTheReplyCostsNoAttempt) {
  THttpRig rig;
  TwoSectionsOverHttp11(rig);
  TScriptedHttpServer server(rig.Fake, "files.example", 80);
  server.Body = RandomBytes(600000, 34);
  bool dropped = false;
  server.Responder = [&](const THttpRequestSeen& request) {
    if (request.Connection == server.Requests[0].Connection && server.Requests.size() > 1 &&
        !dropped) {
      dropped = true;
      return TReply{{}, true};
    }
    return FileReply(server, request, true, false);
  };
  rig.Start(kUrl);
  rig.RunUntilDone();
  EXPECT_TRUE(dropped);
  EXPECT_TRUE(Completed(rig));
  EXPECT_TRUE(rig.PartFile() == server.Body) << "the downloaded file differs from the server's";
  EXPECT_TRUE(rig.Entry.Logged("Kept connection closed before the reply: connecting anew. SID=0"));
  EXPECT_EQ(rig.Job->Attempts, 0);
}

}  // namespace
