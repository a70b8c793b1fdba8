// How a download is named, with the list's real entries and HTTP jobs against a scripted
// server on the fake network: redirections, Content-Disposition, names that are empty or
// not UTF-8, multi-section downloads and resumes after a restart.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "downloads/DownloadEntry.h"
#include "downloads/DownloadQueue.h"
#include "engine/DownloadJob.h"
#include "fakes/ListRig.h"
#include "fakes/RealServers.h"
#include "fakes/ScriptedHttpServer.h"

namespace fs = std::filesystem;

namespace {

using TReply = TScriptedHttpServer::TReply;

// The reply with one more header line after its status line.
TReply WithHeader(TReply reply, const std::string& line) {
  if (line.empty()) return reply;
  std::string& head = reply.Pieces[0];
  head.insert(head.find("\r\n") + 2, line + "\r\n");
  return reply;
}

// The reply's header and its first `bytes` bytes; the connection stays open.
TReply Held(TReply reply, std::size_t bytes) {
  const std::string whole = reply.Pieces[0];
  const std::size_t head = whole.find("\r\n\r\n") + 4;
  return TReply{{whole.substr(0, head), whole.substr(head, bytes)}, false};
}

class ServerFileNames : public ::testing::Test {
 protected:
  ServerFileNames() {
    rig.List->JobFactory = nullptr;  // the real protocol jobs
    rig.Fake.Serve("other.example", 80, server);
    server.Body = body;
  }

  TDownloadEntry* Add(const std::string& url, const std::string& saveAs = "") {
    return rig.List->Add(url, rig.SaveDir(), "", saveAs, false, "", "", "", false);
  }
  // Runs virtual time until the entry is downloaded (its file renamed, which the job asks
  // for on its next tick) or failed, or the time is used up.
  void RunUntilOver(const TDownloadEntry& entry) {
    const auto over = [&] {
      const bool renamed = !entry.Job || !entry.Job->CompletePending;
      return (entry.State == dsDownloaded && renamed) || entry.State == dsError;
    };
    for (int i = 0; i < 240 && !over(); ++i)
      rig.Fake.Advance(500);
  }
  void RunUntilPaused(const TDownloadEntry& entry) {
    for (int i = 0; i < 60 && entry.State != dsPause; ++i)
      rig.Fake.Advance(500);
  }
  fs::path Saved(const std::string& name) const { return rig.Folder.Path() / name; }

  TListRig rig;
  TScriptedHttpServer server{rig.Fake, "files.example", 80};
  std::string body = RandomBytes(10000, 41);
};

TEST_F(ServerFileNames, TheNameComesFromTheHeaderOrTheLastAddressAndIsCleaned) {
  const struct {
    const char* Name;
    std::string URL;
    std::string Location;     // a first reply of 302 to it, when not empty
    std::string Disposition;  // a header line of the file's reply, when not empty
    std::string SaveAs;
    std::string Expected;
  } cases[] = {
      {"redirection to a hidden file", "http://files.example/tool.tgz", "/.bash_profile", "", "",
       "_.bash_profile"},
      {"address without a name", "http://files.example/?id=1", "", "", "",
       "download-from-files.example"},
      {"redirection to an address without a name keeps the name", "http://files.example/tool.tgz",
       "http://other.example/?sig=1", "", "", "tool.tgz"},
      {"script with filename*", "http://files.example/download.php?id=5", "",
       "Content-Disposition: attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf; "
       "filename=\"resume.pdf\"",
       "", "r\xc3\xa9sum\xc3\xa9.pdf"},
      {"signed redirection, then the header", "http://files.example/get/8812",
       "http://other.example/file/8812?sig=ab", "Content-Disposition: inline; filename=setup.tgz",
       "", "setup.tgz"},
      {"path parts in the header", "http://files.example/x", "",
       "Content-Disposition: attachment; filename=\"../../.ssh/authorized_keys\"", "",
       "authorized_keys"},
      {"header with a leading dot and an escape", "http://files.example/x", "",
       "Content-Disposition: attachment; filename=\".a\x1b[2J.txt\"", "", "_.a_[2J.txt"},
      {"empty header name", "http://files.example/data.bin", "",
       "Content-Disposition: attachment; filename=\"\"", "", "data.bin"},
      {"the user's name wins", "http://files.example/download.php?id=6", "",
       "Content-Disposition: attachment; filename=server.pdf", "mine.pdf", "mine.pdf"},
      {"address not in UTF-8", "http://files.example/caf%E9.zip", "", "", "", "caf\xc3\xa9.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    server.Requests.clear();
    server.Responder = [&](const THttpRequestSeen& request) {
      if (!c.Location.empty() && server.Requests.size() == 1)
        return TReply{{"HTTP/1.1 302 Found\r\nLocation: " + c.Location + "\r\n\r\n"}};
      return WithHeader(server.FileReply(request), c.Disposition);
    };
    TDownloadEntry* entry = Add(c.URL, c.SaveAs);
    ASSERT_NE(entry, nullptr);
    RunUntilOver(*entry);
    ASSERT_EQ(entry->State, dsDownloaded);
    EXPECT_EQ(entry->FileName, (Saved(c.Expected)).string());
    EXPECT_TRUE(TListRig::ReadFile(Saved(c.Expected)) == body) << Saved(c.Expected);
    EXPECT_EQ(entry->GetFileName(), c.Expected);
    ASSERT_FALSE(rig.Window.Completions.empty());
    EXPECT_EQ(rig.Window.Completions.back().Name, c.Expected);
    // The list holds the name, as the completion dialog showed it.
    EXPECT_NE(TListRig::ReadFile(rig.ListPath()).find(c.Expected), std::string::npos);
    rig.List->DeleteAt(rig.List->IndexOf(entry));
  }
  // Nothing went elsewhere: no hidden file, no partial file without a name.
  EXPECT_FALSE(fs::exists(Saved(".bash_profile")));
  EXPECT_FALSE(fs::exists(Saved(".TVXf")));
}

TEST_F(ServerFileNames, TheFirstReplyNamesAMultiSectionDownload) {
  // Larger than the first request's probe, so that a second section starts.
  body = RandomBytes(600000, 42);
  server.Body = body;
  rig.Options.MaxNumberSections = 2;
  rig.Options.MinSectionSize = 3000;
  TFakeConnection* first = nullptr;
  server.Responder = [&](const THttpRequestSeen& request) {
    if (server.Requests.size() == 1) {
      first = request.Connection;
      return Held(WithHeader(server.FileReply(request),
                             "Content-Disposition: attachment; filename=first.bin"),
                  100);
    }
    return WithHeader(server.FileReply(request),
                      "Content-Disposition: attachment; filename=second.bin");
  };
  TDownloadEntry* entry = Add("http://files.example/get?id=1");
  ASSERT_NE(entry, nullptr);
  rig.Fake.Advance(3000);
  ASSERT_GE(server.Requests.size(), 2u);
  ASSERT_NE(first, nullptr);
  first->Send(body.substr(100));
  first->Close();
  RunUntilOver(*entry);
  ASSERT_EQ(entry->State, dsDownloaded);
  EXPECT_TRUE(TListRig::ReadFile(Saved("first.bin")) == body) << Saved("first.bin");
  EXPECT_FALSE(fs::exists(Saved("second.bin")));
  EXPECT_FALSE(fs::exists(Saved("second.bin.TVXf")));
}

// A download stopped after 100 bytes under the name the header gave, the list saved.
class ResumedNames : public ServerFileNames {
 protected:
  TDownloadEntry* StartAndStop(const std::string& url, const std::string& disposition) {
    server.Responder = [this, disposition](const THttpRequestSeen& request) {
      return Held(WithHeader(server.FileReply(request), disposition), 100);
    };
    TDownloadEntry* entry = Add(url);
    rig.Fake.Advance(1500);
    entry->Stop();
    RunUntilPaused(*entry);
    rig.List->SaveToFile();
    return entry;
  }
  // The list read again from its file, as a restart of the program does.
  TDownloadEntry* Restart() {
    rig.List = rig.NewList();
    rig.List->JobFactory = nullptr;
    EXPECT_TRUE(rig.List->LoadFromFile(rig.ListPath()).Ok());
    EXPECT_EQ(rig.List->Count(), 1);
    return rig.List->At(0);
  }
  void Resume(TDownloadEntry& entry, const std::string& disposition) {
    server.Requests.clear();
    server.Responder = [this, disposition](const THttpRequestSeen& request) {
      return WithHeader(server.FileReply(request), disposition);
    };
    entry.Queue();
    RunUntilOver(entry);
  }
};

TEST_F(ResumedNames, AResumeAfterARestartKeepsTheName) {
  TDownloadEntry* entry = StartAndStop("http://files.example/get?id=2",
                                       "Content-Disposition: attachment; filename=kept.bin");
  ASSERT_EQ(entry->State, dsPause);
  ASSERT_TRUE(fs::exists(Saved("kept.bin.TVXf")));

  TDownloadEntry* again = Restart();
  Resume(*again, "Content-Disposition: attachment; filename=renamed.bin");
  ASSERT_EQ(again->State, dsDownloaded);
  ASSERT_FALSE(server.Requests.empty());
  EXPECT_EQ(server.Requests[0].RangeStart, 100);  // resumed, not fetched again
  EXPECT_TRUE(TListRig::ReadFile(Saved("kept.bin")) == body) << Saved("kept.bin");
  EXPECT_FALSE(fs::exists(Saved("renamed.bin")));
}

// The older rule kept a decoded address's bytes; the list file could not hold them, so its
// FileName no longer named the partial file.
TEST_F(ResumedNames, APartialFileOfTheOlderRuleIsFound) {
  TDownloadEntry* entry = StartAndStop("http://files.example/caf%E9.zip", "");
  ASSERT_EQ(entry->State, dsPause);
  const fs::path current = Saved("caf\xc3\xa9.zip.TVXf");
  const fs::path legacy = Saved("caf\xe9.zip.TVXf");
  ASSERT_TRUE(fs::exists(current));
  fs::rename(current, legacy);
  entry->FileName = Saved("caf\xef\xbf\xbd.zip").string();  // as the older list held it
  rig.List->SaveToFile();

  TDownloadEntry* again = Restart();
  Resume(*again, "");
  ASSERT_EQ(again->State, dsDownloaded);
  ASSERT_FALSE(server.Requests.empty());
  EXPECT_EQ(server.Requests[0].RangeStart, 100);
  EXPECT_TRUE(TListRig::ReadFile(Saved("caf\xc3\xa9.zip")) == body) << Saved("caf\xc3\xa9.zip");
  EXPECT_FALSE(fs::exists(legacy));
}

}  // namespace
