// Replies that stop an FTP download with a message box. The desktop's box runs an event loop
// of its own: while it is open, sockets and timers go on and the user may pause, restart or
// drop the download. Each test here opens a box that runs virtual time for seconds while the
// job's other sections receive, and then does what a user could do meanwhile.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/TextFormat.h"
#include "fakes/JobRig.h"
#include "fakes/RealServers.h"

namespace {

enum class TInBox { Nothing, Pause, Start, Free };

struct TBoxCase {
  const char* Name;
  std::string Command;  // the command refused, as the client sends it
  // Refused only once a transfer runs, so that another section receives during the box.
  bool AfterFirstTransfer;
  int Sections;
  int Text;
  bool Placeholder;  // the address fills "%1" of the text instead of following it
};

const TBoxCase kCases[] = {
    {"FileMissingOnRetr", "RETR file.bin", true, 3, 20056, false},
    {"FolderMissing", "CWD /pub", true, 3, 20070, true},
    {"FileMissingOnList", "LIST -la file.bin", false, 1, 20056, false},
    {"AddressIsAFolder", "CWD /pub/file.bin", false, 1, 20070, true},
};

class TFtpBoxRun {
 public:
  TFtpBoxRun(const TBoxCase& c, TInBox action) : case_(c), action_(action) {
    rig_.Options.MaxNumberSections = c.Sections;
    rig_.Server.Body = RandomBytes(200000, 11);
    rig_.Server.Throttle = 1000;
    // Listed, so that a file missing on the listing is one of the cases.
    rig_.Server.AnswersSize = false;
    rig_.Server.Responder =
        [this](TFtpSession&,
               const std::string& command) -> std::optional<std::vector<std::string>> {
      const bool transferRunning = transfers_ > 0;
      if (command.starts_with("RETR")) ++transfers_;
      if (command != case_.Command) return std::nullopt;
      if (case_.AfterFirstTransfer && !transferRunning) return std::nullopt;
      if (command == "CWD /pub/file.bin") return {{"250 Directory changed.\r\n"}};
      return {{"550 No such file or directory.\r\n"}};
    };
    rig_.Fake.Window.OnMessage = [this](const THeadlessMainWindow::TMessage&) { InsideBox(); };
  }

  void Run() {
    rig_.Start();
    for (int step = 0; step < 600 && boxes_ == 0; ++step)
      rig_.Run(100);
    ASSERT_GE(boxes_, 1) << "no box was shown";
    rig_.Run(10000);
  }

  void Check() {
    const std::size_t boxes = action_ == TInBox::Start ? 2 : 1;
    ASSERT_EQ(rig_.Messages().size(), boxes);
    const auto& box = rig_.Messages()[0];
    EXPECT_EQ(box.Caption, Text(lsDownloadMessages, 20054));
    const std::string address = "\r\n" + std::string(TFtpRig::kUrl);
    const std::string text = Text(lsDownloadMessages, case_.Text);
    EXPECT_EQ(box.Text, case_.Placeholder ? FillPlaceholders(text, address) : text + address);
    EXPECT_TRUE(rig_.Fake.UnhandledErrors.empty());
    if (action_ == TInBox::Free) {
      EXPECT_EQ(rig_.Job, nullptr);
      return;
    }
    const TFTPDownloadJob& job = *rig_.Job;
    EXPECT_EQ(job.State, dsError);
    EXPECT_EQ(job.ActiveSections, 0);
    const std::string part = rig_.PartFile();
    for (const TSectionRange& r : job.Ranges) {
      if (r.Position == r.StartPos) continue;  // a range cut off for a section claims nothing yet
      ASSERT_LE(r.Position, static_cast<std::int64_t>(part.size()));
      EXPECT_EQ(part.substr(r.StartPos, r.Position - r.StartPos),
                rig_.Server.Body.substr(r.StartPos, r.Position - r.StartPos));
    }
  }

 private:
  void InsideBox() {
    if (++boxes_ > 1) return;
    rig_.Run(3000);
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
    rig_.Run(3000);
  }

  TFtpRig rig_;
  TBoxCase case_;
  TInBox action_;
  int transfers_ = 0;
  int boxes_ = 0;
};

TEST(FtpMessageBox, EventsDuringTheBoxNeverReachAStoppedDialogue) {
  for (const TBoxCase& c : kCases) {
    for (const TInBox action : {TInBox::Nothing, TInBox::Pause, TInBox::Start, TInBox::Free}) {
      SCOPED_TRACE(std::string(c.Name) + "/" + std::to_string(static_cast<int>(action)));
      TFtpBoxRun run(c, action);
      run.Run();
      run.Check();
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
