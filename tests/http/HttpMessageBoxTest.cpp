// Replies that stop an HTTP download with a message box. The desktop's box runs an event loop
// of its own: while it is open, sockets and timers go on, and the user may pause or drop the
// download. Each test here opens a box that runs virtual time for seconds while the job's other
// sections receive, finish and are deleted, and then does what a user could do meanwhile.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/URL.h"
#include "fakes/JobRig.h"
#include "fakes/RealServers.h"

namespace {

constexpr const char* kUrl = "http://files.example/f.bin";
// Larger than the first request's probe, so that the other sections start.
constexpr int kBodySize = 1024 * 1024;
constexpr int kFirstBytes = 1024;

// What the user does while the box is open, after the event loop has run for a while.
enum class TInBox { Nothing, Pause, Start, Free };

struct TBoxCase {
  const char* Name;
  std::string StatusLine;
  std::string ExtraHeader;  // "" or a header line with its CR LF
  int Sections;             // sections running when the bad reply comes
  int Caption;
  int Text;
  std::string MessageUrl;  // the address the text names; "" = the download's
};

std::string CaseName(const TBoxCase& c, TInBox action) {
  static const char* const kActions[] = {"Nothing", "Pause", "Start", "Free"};
  return std::string(c.Name) + "/" + kActions[static_cast<int>(action)];
}

class THttpBoxRun {
 public:
  THttpBoxRun(const TBoxCase& c, TInBox action) : case_(c), action_(action) {
    rig_.Options.MaxNumberSections = c.Sections;
    rig_.Server.Body = RandomBytes(kBodySize, 7);
    rig_.Server.Responder = [this](const THttpRequestSeen& request) { return Reply(request); };
    rig_.Fake.Window.OnMessage = [this](const THeadlessMainWindow::TMessage&) { InsideBox(); };
  }

  void Run() {
    rig_.Start(kUrl);
    for (int step = 0; step < 400 && boxes_ == 0; ++step)
      rig_.Fake.Advance(250);
    ASSERT_GE(boxes_, 1) << "no box was shown";
    // The box is closed; whatever is left of the download settles.
    rig_.Fake.Advance(10000);
  }

  void Check() {
    // A start during the box meets the same reply again, which stops the job once more.
    const std::size_t boxes = action_ == TInBox::Start ? 2 : 1;
    ASSERT_EQ(rig_.Messages().size(), boxes);
    const auto& box = rig_.Messages()[0];
    EXPECT_EQ(box.Caption, THttpRig::Caption(case_.Caption));
    const std::string shown = case_.MessageUrl.empty() ? kUrl : case_.MessageUrl;
    EXPECT_EQ(box.Text, THttpRig::AddressMessage(case_.Text, shown));
    EXPECT_TRUE(rig_.Fake.UnhandledErrors.empty());
    if (action_ == TInBox::Free) {
      EXPECT_EQ(rig_.Job, nullptr);
      return;
    }
    THTTPDownloadJob& job = *rig_.Job;
    // The reply ruled the download out: a pause given while the box was open changes that no
    // more than the closing of the other sections did.
    EXPECT_EQ(job.State, dsError);
    EXPECT_EQ(job.ActiveSections, 0);
    // Every byte the table claims is the server's byte at that offset.
    const std::string part = rig_.PartFile();
    for (const TSectionRange& r : job.Ranges) {
      if (r.Position == r.StartPos) continue;  // a range cut off for a section claims nothing yet
      ASSERT_LE(r.Position, static_cast<std::int64_t>(part.size()));
      EXPECT_EQ(part.substr(r.StartPos, r.Position - r.StartPos),
                rig_.Server.Body.substr(r.StartPos, r.Position - r.StartPos));
    }
  }

 private:
  struct TRig : THttpRig {
    TScriptedHttpServer Server{Fake, "files.example", 80};
  };

  TScriptedHttpServer::TReply Reply(const THttpRequestSeen& request) {
    if (static_cast<int>(held_.size()) + 1 >= case_.Sections)
      return {{case_.StatusLine + "\r\n" + case_.ExtraHeader + "\r\n"}, true};
    // A section that receives its first bytes and then waits for more.
    held_.push_back(request.Connection);
    starts_.push_back(request.RangeStart);
    const std::string range = "bytes " + std::to_string(request.RangeStart) + "-" +
                              std::to_string(kBodySize - 1) + "/" + std::to_string(kBodySize);
    return {{TScriptedHttpServer::Head("HTTP/1.1 206 Partial Content", {{"Content-Range", range}}) +
             rig_.Server.Body.substr(request.RangeStart, kFirstBytes)},
            false};
  }

  void InsideBox() {
    if (++boxes_ > 1) return;
    // Sections that still have a connection receive more, and the last one its whole range.
    for (std::size_t i = 0; i < held_.size(); ++i) {
      if (!held_[i]->IsOpen()) continue;
      const std::string rest = rig_.Server.Body.substr(starts_[i] + kFirstBytes);
      held_[i]->Send(rest.substr(0, 2048));
      if (i + 1 == held_.size()) {
        held_[i]->Send(rest.substr(2048));
        held_[i]->Close();
      }
    }
    rig_.Fake.Advance(3000);
    switch (action_) {
      case TInBox::Nothing:
        break;
      case TInBox::Pause:
        rig_.Job->Pause();
        break;
      case TInBox::Start:
        rig_.Job->Start();
        break;
      case TInBox::Free:
        rig_.Entry.Job = nullptr;
        rig_.Job.reset();
        break;
    }
    rig_.Fake.Advance(3000);
  }

  TRig rig_;
  TBoxCase case_;
  TInBox action_;
  std::vector<TFakeConnection*> held_;
  std::vector<std::int64_t> starts_;
  int boxes_ = 0;
};

const TBoxCase kCases[] = {
    {"BadRequest", "HTTP/1.1 400 Bad Request", "", 3, 20052, 20053, ""},
    {"Forbidden", "HTTP/1.1 403 Forbidden", "", 3, 20054, 20055, ""},
    {"NotFound", "HTTP/1.1 404 Not Found", "", 3, 20054, 20056, ""},
    {"UriTooLong", "HTTP/1.1 414 URI Too Long", "", 3, 20054, 20057, ""},
    {"InternalError", "HTTP/1.1 500 Internal Server Error", "", 3, 20050, 20058, ""},
    {"NotImplemented", "HTTP/1.1 501 Not Implemented", "", 3, 20050, 20059, ""},
    {"BadGateway", "HTTP/1.1 502 Bad Gateway", "", 3, 20060, 20061, ""},
    // With other sections connected a 503 is a limit of connections (HttpRangeSafety).
    {"Unavailable", "HTTP/1.1 503 Service Unavailable", "", 1, 20050, 20062, ""},
    {"RedirectNowhere", "HTTP/1.1 302 Found", "Location: ftp:\r\n", 1, 20050, 20051,
     TURL("ftp:").FullURL},
};

TEST(HttpMessageBox, EventsDuringTheBoxNeverReachAStoppedReplyHandler) {
  for (const TBoxCase& c : kCases) {
    for (const TInBox action : {TInBox::Nothing, TInBox::Pause, TInBox::Start, TInBox::Free}) {
      SCOPED_TRACE(CaseName(c, action));
      THttpBoxRun run(c, action);
      run.Run();
      run.Check();
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
