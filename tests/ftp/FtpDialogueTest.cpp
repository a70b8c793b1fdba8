// The FTP dialogue against a scripted server on the virtual clock: login, resume probe,
// listing and size, passive and active data connections, errors, and bad replies.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/TextFormat.h"
#include "engine/URL.h"
#include "fakes/JobRig.h"
#include "fakes/RealServers.h"
#include "fakes/TestDownloadJob.h"

namespace {

using TReply = TScriptedFtpServer::TReply;
using TResponder = TScriptedFtpServer::TResponder;

// A responder that answers the `nth` time `command` comes (counting from 1) with `reply`;
// nth 0 answers it every time.
TResponder AnswerNth(const std::string& command, TReply reply, int nth) {
  auto count = std::make_shared<int>(0);
  return [=](TFtpSession&, const std::string& seen) -> std::optional<TReply> {
    if (seen != command) return std::nullopt;
    ++*count;
    if (nth != 0 && *count != nth) return std::nullopt;
    return reply;
  };
}

TResponder AnswerOnce(const std::string& command, TReply reply) {
  return AnswerNth(command, std::move(reply), 1);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class FtpDialogue : public ::testing::Test {
 protected:
  // The download ended complete, with the server's bytes.
  void ExpectComplete() {
    EXPECT_EQ(rig.Job->State, dsDownloaded) << rig.LogText();
    EXPECT_EQ(rig.Entry.CompleteCalls, 1);
    EXPECT_TRUE(rig.PartFile() == rig.Server.Body) << "file differs from the server's";
    EXPECT_TRUE(rig.Messages().empty());
  }

  TFtpRig rig;
};

TEST_F(FtpDialogue, PassiveDownloadFollowsTheTypicalDialogue) {
  const std::vector<std::string> login = {
      "USER anonymous", "PASS guest@tarvex.test", "SYST",    "TYPE I", "REST 100",
      "REST 0",         "CWD /pub/file.bin",      "CWD /pub"};
  const struct {
    bool AnswersSize;
    std::vector<std::string> After;  // the commands after the change of folder
  } cases[] = {
      // The size comes from SIZE: no listing and no data connection for it.
      {true, {"SIZE file.bin", "PASV", "REST 0", "RETR file.bin", "ABOR"}},
      {false,
       {"SIZE file.bin", "PASV", "LIST -la file.bin", "PASV", "REST 0", "RETR file.bin", "ABOR"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.AnswersSize);
    TFtpRig local;
    local.Server.AnswersSize = c.AnswersSize;
    local.Start();
    local.RunUntilDone();
    EXPECT_EQ(local.Job->State, dsDownloaded);
    EXPECT_TRUE(local.PartFile() == local.Server.Body);
    std::vector<std::string> expected = login;
    expected.insert(expected.end(), c.After.begin(), c.After.end());
    EXPECT_EQ(local.Commands(0), expected);
    EXPECT_EQ(local.Server.Sessions.size(), 1u);
    EXPECT_EQ(local.Server.AnonymousPasswords, std::vector<std::string>{"guest@tarvex.test"});
    EXPECT_EQ(local.Entry.Sizes.back(), 10000);
    EXPECT_EQ(local.Entry.ResumeModes, std::vector<std::uint8_t>{2});
  }
}

TEST_F(FtpDialogue, ActiveDownloadTellsTheLocalAddressInPort) {
  rig.Options.UseFTPPASVMode = false;
  rig.Fake.SetLocalAddress("10.0.0.5");
  rig.Server.AnswersSize = false;
  rig.Start();
  rig.RunUntilDone();
  ExpectComplete();
  const std::vector<std::string>& commands = rig.Commands(0);
  std::vector<std::string> ports;
  std::copy_if(commands.begin(), commands.end(), std::back_inserter(ports),
               [](const std::string& c) { return c.starts_with("PORT "); });
  ASSERT_EQ(ports.size(), 2u);  // one for the listing, one for the transfer
  for (const std::string& port : ports)
    EXPECT_TRUE(port.starts_with("PORT 10,0,0,5,")) << port;
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "PASV"), 0);
  EXPECT_TRUE(rig.Entry.Logged("D. client connected to port: "));
}

TEST_F(FtpDialogue, SeveralSectionsShareTheFile) {
  rig.Options.MaxNumberSections = 3;
  rig.Server.Body = RandomBytes(60000, 11);
  rig.Server.Throttle = 1000;
  rig.Server.ChunkSize = 500;
  // A common server wording: the number in parentheses, no blank before it.
  rig.Server.Responder = [](TFtpSession& session,
                            const std::string& command) -> std::optional<TReply> {
    if (!command.starts_with("REST ")) return std::nullopt;
    session.Rest = std::stoll(command.substr(5));
    return TReply{"350 Restart position accepted (" + command.substr(5) + ").\r\n"};
  };
  rig.Start();
  rig.RunUntilDone(120000);
  ExpectComplete();
  EXPECT_EQ(rig.Entry.MaxActiveSections, 3);
  // Later connections skip SYST and the listing and ask for their range's position.
  ASSERT_GE(rig.Server.Sessions.size(), 3u);
  const std::vector<std::string>& later = rig.Commands(1);
  EXPECT_EQ(std::count(later.begin(), later.end(), "SYST"), 0);
  EXPECT_EQ(std::count(later.begin(), later.end(), "CWD /pub"), 1);
  EXPECT_TRUE(std::none_of(later.begin(), later.end(),
                           [](const std::string& c) { return c.starts_with("LIST"); }));
  EXPECT_TRUE(std::any_of(later.begin(), later.end(), [](const std::string& c) {
    return c.starts_with("REST ") && c != "REST 0" && c != "REST 100";
  }));
}

TEST_F(FtpDialogue, ARestartReplyContainingZeroMeansNoResume) {
  rig.Server.Responder = AnswerOnce("REST 100", {"350 Restarting at 0.\r\n"});
  rig.Start();
  rig.RunUntilDone();
  ExpectComplete();
  EXPECT_EQ(rig.Entry.ResumeModes, std::vector<std::uint8_t>{1});
  EXPECT_EQ(rig.Server.CountCommand("REST 0"), 0);
  const std::vector<std::string>& commands = rig.Commands(0);
  const auto probe = std::find(commands.begin(), commands.end(), "REST 100");
  ASSERT_NE(probe, commands.end());
  EXPECT_EQ(*(probe + 1), "CWD /pub/file.bin");
}

TEST_F(FtpDialogue, AListingOptionTheServerRejectsIsDropped) {
  for (const char* code : {"500", "501", "502"}) {
    TFtpRig local;
    local.Server.AnswersSize = false;
    local.Server.Responder =
        AnswerOnce("LIST -la file.bin", {std::string(code) + " Unknown option.\r\n"});
    local.Start();
    local.RunUntilDone();
    EXPECT_EQ(local.Job->State, dsDownloaded) << code;
    EXPECT_EQ(local.Server.CountCommand("LIST file.bin"), 1) << code;
    EXPECT_TRUE(local.PartFile() == local.Server.Body) << code;
  }
}

TEST_F(FtpDialogue, AnEmptyListingEndsTheConnectionAndTheNextOneSkipsIt) {
  rig.Server.Listing = "";
  rig.Server.AnswersSize = false;
  rig.Start();
  rig.RunUntilDone();
  ExpectComplete();
  ASSERT_EQ(rig.Server.Sessions.size(), 2u);
  EXPECT_EQ(rig.Commands(0).back(), "QUIT");
  const std::vector<std::string>& second = rig.Commands(1);
  EXPECT_EQ(second.at(2), "TYPE I");  // no SYST once the listing is done
  EXPECT_TRUE(std::none_of(second.begin(), second.end(),
                           [](const std::string& c) { return c.starts_with("LIST"); }));
}

TEST_F(FtpDialogue, AListingWithoutUsableSizeFallsBackToSize) {
  struct TCase {
    const char* Listing;
    bool ReplyFirst;  // the final reply to LIST comes before the listing's bytes
  };
  const TCase cases[] = {
      {"lrwxrwxrwx    1 ftp ftp 12 Jan 05 09:30 file.bin -> real.bin\r\n", false},
      {"-rw-r--r--    1 ftp ftp 10000 Jan 05 09:30 my file.bin\r\n", false},
      {"lrwxrwxrwx    1 ftp ftp 12 Jan 05 09:30 file.bin -> real.bin\r\n", true},
      {"%%garbage%%\r\n", true},
  };
  for (const TCase& c : cases) {
    TFtpRig local;
    local.Server.Listing = c.Listing;
    if (c.ReplyFirst) {
      local.Server.Responder = [&local](TFtpSession& session,
                                        const std::string& command) -> std::optional<TReply> {
        if (command != "LIST -la file.bin") return std::nullopt;
        TScriptedFtpServer::Reply(
            session, {"150 Here comes the listing.\r\n", "226 Directory send OK.\r\n"});
        local.Server.SendData(session, local.Server.ListingLine());
        return TReply{};
      };
    }
    local.Start();
    local.RunUntilDone();
    EXPECT_EQ(local.Job->State, dsDownloaded) << c.Listing;
    EXPECT_EQ(local.Server.CountCommand("SIZE file.bin"), 1) << c.Listing;
    EXPECT_TRUE(local.PartFile() == local.Server.Body) << c.Listing;
    EXPECT_EQ(local.Entry.Sizes.back(), 10000) << c.Listing;
  }
}

TEST_F(FtpDialogue, AnEmptyFileEndsDownloadedWithAnEmptyFile) {
  const struct {
    const char* Name;
    bool Passive;
    bool StalePart;  // a partial file of an older, longer file waits at 500
  } cases[] = {
      {"passive", true, false},
      {"active", false, false},
      {"resumed from an older file's partial file", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFtpRig local;
    local.Options.UseFTPPASVMode = c.Passive;
    // Listing, SIZE and RETR all state 0, and the transfer closes without a byte.
    local.Server.Body = "";
    if (c.StalePart)
      WritePartFile(local.Entry.FileName + ".TVXf", std::string(500, 'x'),
                    MakeTable({{0, 500, kOpenEnd, 0}}));
    local.Start();
    local.RunUntilDone();
    EXPECT_EQ(local.Job->State, dsDownloaded) << local.LogText();
    EXPECT_EQ(local.Entry.CompleteCalls, 1);
    EXPECT_TRUE(local.Messages().empty());
    EXPECT_EQ(local.Entry.Logged("Restart download. Size or Date changed!!!"), c.StalePart);
    EXPECT_EQ(local.Server.CountCommand("RETR file.bin"), 1);
    EXPECT_TRUE(std::filesystem::exists(local.Job->PartFileName));
    EXPECT_EQ(local.PartFile(), "");
  }
}

TEST_F(FtpDialogue, ATransferWithoutAByteIsNoEmptyFileWhileNoReplyStatesTheSize) {
  rig.Server.Body = "";
  rig.Server.Listing = "total 0\r\n";
  rig.Server.Responder = [this](TFtpSession& session,
                                const std::string& command) -> std::optional<TReply> {
    if (command == "SIZE file.bin") return TReply{"550 Could not get file size.\r\n"};
    if (command != "RETR file.bin") return std::nullopt;
    TScriptedFtpServer::Reply(session, {"150 Opening BINARY mode data connection.\r\n"});
    rig.Server.SendData(session, "", false, "226 Transfer complete.\r\n");
    return TReply{};
  };
  rig.Start();
  rig.RunUntilDone();
  EXPECT_EQ(rig.Job->State, dsError);
  EXPECT_EQ(rig.Entry.CompleteCalls, 0);
  EXPECT_TRUE(rig.Entry.Logged("Section NOT complete. SID=0"));
}

TEST_F(FtpDialogue, MissingFolderFileOrFolderAddressStopWithTheirMessage) {
  struct TCase {
    const char* Command;
    const char* Reply;
    const char* Url;
    int Text;
  };
  const TCase cases[] = {
      {"CWD /pub", "550 /pub: No such file or directory.\r\n", TFtpRig::kUrl, 20070},
      {"LIST -la file.bin", "550 file.bin: No such file or directory.\r\n", TFtpRig::kUrl, 20056},
      {"RETR file.bin", "550 file.bin: Permission denied.\r\n", TFtpRig::kUrl, 20056},
      {"CWD /pub/file.bin", "250 CWD command successful.\r\n", TFtpRig::kUrl, 20070},
      {"", "", "ftp://ftp.example/pub/nothing.bin", 20056},
  };
  for (const TCase& c : cases) {
    TFtpRig local;
    local.Server.AnswersSize = false;
    if (*c.Command != '\0') local.Server.Responder = AnswerNth(c.Command, {c.Reply}, 0);
    local.Start(c.Url);
    local.RunUntilDone();
    EXPECT_EQ(local.Job->State, dsError) << c.Command;
    ASSERT_EQ(local.Messages().size(), 1u) << c.Command;
    const THeadlessMainWindow::TMessage& message = local.Messages()[0];
    EXPECT_EQ(message.Caption, Text(lsDownloadMessages, 20054));
    EXPECT_EQ(message.Icon, miError);
    EXPECT_EQ(message.Seconds, 30);
    const std::string expected = c.Text == 20070 ? FillPlaceholders(Text(lsDownloadMessages, 20070),
                                                                    std::string("\r\n") + c.Url)
                                                 : Text(lsDownloadMessages, 20056) + "\r\n" + c.Url;
    EXPECT_EQ(message.Text, expected) << c.Command;
    EXPECT_EQ(local.Server.CountCommand("RETR file.bin"),
              c.Command == std::string("RETR file.bin"));
  }
}

TEST_F(FtpDialogue, RefusedLoginAsksTheUserWhenNoOtherSectionReceives) {
  rig.Server.Logins["alice"] = "right";
  rig.Start("ftp://alice:wrong@ftp.example/pub/file.bin");
  rig.RunUntilDone();
  EXPECT_EQ(rig.Job->State, dsError);
  ASSERT_EQ(rig.Entry.LoginDialogs.size(), 1u);
  EXPECT_EQ(rig.Entry.LoginDialogs[0], "530 Login incorrect.");
  EXPECT_EQ(rig.Server.Sessions.size(), 1u);
}

TEST_F(FtpDialogue, RefusedLoginWhileAnotherSectionReceivesIsRetried) {
  rig.Options.MaxNumberSections = 2;
  rig.Server.Body = RandomBytes(60000, 12);
  rig.Server.Throttle = 1000;
  rig.Server.ChunkSize = 500;
  // The server lets in one connection only.
  rig.Server.Responder = [&](TFtpSession& session,
                             const std::string& command) -> std::optional<TReply> {
    if (!command.starts_with("PASS") || &session == rig.Server.Sessions.front().get())
      return std::nullopt;
    return TReply{"530 Sorry, only one connection per user.\r\n"};
  };
  rig.Start();
  rig.RunUntilDone(120000);
  ExpectComplete();
  EXPECT_TRUE(rig.Entry.LoginDialogs.empty());
  EXPECT_TRUE(rig.Entry.Logged("Login refused while other sections receive. SID=1"));
  EXPECT_GE(rig.Server.Sessions.size(), 3u);  // the refused section tried again
}

TEST_F(FtpDialogue, AnFtpProxyIsToldTheServerWithOpen) {
  TScriptedFtpServer proxy(rig.Fake, "proxy.example", 2121);
  proxy.ProxyMode = true;
  proxy.Body = rig.Server.Body;
  TProxySettings settings;
  settings.Init("proxy.example", 2121, "", "", false);
  rig.Start(TFtpRig::kUrl, &settings);
  rig.RunUntilDone();
  ExpectComplete();
  EXPECT_TRUE(rig.Server.Sessions.empty());
  EXPECT_EQ(proxy.OpenTargets, std::vector<std::string>{"ftp.example:21"});
  ASSERT_GE(proxy.Sessions.at(0)->Commands.size(), 2u);
  EXPECT_EQ(proxy.Sessions[0]->Commands[0], "OPEN ftp.example:21");
  EXPECT_EQ(proxy.Sessions[0]->Commands[1], "USER anonymous");
}

TEST_F(FtpDialogue, TheLogNeverShowsUserOrPassword) {
  struct TCase {
    const char* Url;
    bool FromSiteManager;
  };
  const TCase cases[] = {{"ftp://alice:Secr3t-pw@ftp.example/pub/file.bin", false},
                         {TFtpRig::kUrl, true}};
  for (const TCase& c : cases) {
    TFtpRig local;
    local.Server.Logins["alice"] = "Secr3t-pw";
    TSitePasswordList sites(local.Folder / "10001.SPL");
    if (c.FromSiteManager) {
      ASSERT_TRUE(sites.AddSite("ftp.example", "alice", 0, "", "Secr3t-pw"));
      local.Entry.Sites = &sites;
    }
    local.Start(c.Url);
    local.RunUntilDone();
    EXPECT_EQ(local.Job->State, dsDownloaded) << c.Url;
    EXPECT_EQ(local.Commands(0).at(0), "USER alice");
    EXPECT_FALSE(Contains(local.LogText(), "alice")) << local.LogText();
    EXPECT_FALSE(Contains(local.LogText(), "Secr3t-pw")) << local.LogText();
    EXPECT_TRUE(Contains(local.LogText(), "<0-- USER *******"));
    EXPECT_TRUE(Contains(local.LogText(), "<0-- PASS *******"));
    EXPECT_TRUE(Contains(local.LogText(), "331 Password required for *******."));
  }
}

TEST_F(FtpDialogue, SiteManagerLoginOnlyForAnAddressWithoutOneAndOnlyForTheSite) {
  struct TCase {
    const char* Url;
    const char* Site;
    const char* User;  // the USER the server sees
  };
  const TCase cases[] = {
      {TFtpRig::kUrl, "ftp.example", "USER alice"},
      {TFtpRig::kUrl, "www.ftp.example", "USER alice"},
      {"ftp://bob:pw-of-bob@ftp.example/pub/file.bin", "ftp.example", "USER bob"},
      // The site's name only in the path: its login must not go to another server.
      {"ftp://ftp.example/pub/other.example/file.bin", "other.example", "USER anonymous"},
  };
  for (const TCase& c : cases) {
    TFtpRig local;
    local.Server.FilePath = TURL(c.Url).Path;
    local.Server.Logins = {{"alice", "pw-of-alice"}, {"bob", "pw-of-bob"}};
    TSitePasswordList sites(local.Folder / "10002.SPL");
    ASSERT_TRUE(sites.AddSite(c.Site, "alice", 0, "", "pw-of-alice"));
    local.Entry.Sites = &sites;
    local.Start(c.Url);
    local.RunUntilDone();
    EXPECT_EQ(local.Job->State, dsDownloaded) << c.Url;
    EXPECT_EQ(local.Commands(0).at(0), c.User) << c.Url;
  }
}

TEST_F(FtpDialogue, PassiveDataGoesToTheControlPeerWhateverTheReplyNames) {
  // The data address is served on 127.0.0.1, the server's own address; the reply names
  // another host, which nobody serves.
  rig.Server.PassiveReplyHost = "10,9,8,7";
  rig.Start();
  rig.RunUntilDone();
  ExpectComplete();
  EXPECT_TRUE(rig.Entry.Logged(
      "The server named 10.9.8.7 for the data connection; connecting to 127.0.0.1 instead. SID=0"));
}

TEST_F(FtpDialogue, ActiveDataFromAnotherHostIsRefused) {
  rig.Options.UseFTPPASVMode = false;
  rig.Server.Responder = [&](TFtpSession& session,
                             const std::string& command) -> std::optional<TReply> {
    if (command != "RETR file.bin") return std::nullopt;
    // Somebody else connects first and offers other bytes.
    rig.Server.DataFromAddress = "10.6.6.6";
    rig.Server.SendData(session, std::string(10000, 'X'));
    rig.Server.DataFromAddress = "127.0.0.1";
    return std::nullopt;
  };
  rig.Start();
  rig.RunUntilDone();
  ExpectComplete();
  EXPECT_TRUE(
      rig.Entry.Logged("D. connection from 10.6.6.6 closed: not the server 127.0.0.1. SID=0"));
}

TEST_F(FtpDialogue, RepliesSplitAnywhereOrOverSeveralLinesAreRead) {
  const std::vector<TReply> greetings = {
      {"22", "0 ready\r\n"},
      {"220-Welcome\r\n", " to the test server\r\n", "220 ready\r\n"},
      {"220-Welcome\r\n220 ready\r\n"},
  };
  for (const TReply& greeting : greetings) {
    TFtpRig local;
    local.Server.Greeting = greeting;
    local.Server.Responder = AnswerOnce("SYST", {"215-UNIX\r\n215 Type: L8\r\n"});
    local.Start();
    local.RunUntilDone();
    EXPECT_EQ(local.Job->State, dsDownloaded) << greeting.front();
    EXPECT_EQ(local.Server.Sessions.size(), 1u) << greeting.front();
    EXPECT_EQ(local.Job->Attempts, 0) << greeting.front();
  }
}

// Greets the first connection with `bad`, the others as usual.
std::function<void(TFtpSession&, std::size_t)> BadFirstGreeting(TReply bad) {
  return [bad](TFtpSession& session, std::size_t index) {
    TScriptedFtpServer::Reply(session, index == 0 ? bad : TReply{"220 ready\r\n"});
  };
}

TEST_F(FtpDialogue, BadRepliesAreRetriedAfterThePause) {
  TReply endless;
  for (int i = 0; i < 2000; ++i)
    endless.push_back("220-This greeting goes on and on and on\r\n");
  struct TCase {
    const char* Command;  // "" for the greeting
    TReply Reply;
    const char* Logged;
    int Nth = 1;
  };
  const TCase cases[] = {
      {"", {"\r\n"}, "Greeting not recognized. SID=0"},
      {"", {"hello there\r\n"}, "Greeting not recognized. SID=0"},
      {"", {std::string(70000, 'x')}, "Reply longer than 65536 bytes. SID=0"},
      {"", endless, "Reply longer than 65536 bytes. SID=0"},
      {"CWD /pub",
       {"227 Entering Passive Mode (127,0,0,1,4,1).\r\n"},
       "Folder change not recognized. SID=0"},
      {"PASV",
       {"227 Entering Passive Mode 127,0,0,1,156,64\r\n"},
       "Passive address not understood. SID=0"},
      {"PASV",
       {"227 Entering Passive Mode (127,0,0,1,256,64).\r\n"},
       "Passive address not understood. SID=0"},
      {"PASV",
       {"227 Entering Passive Mode (127,0,0,1,156).\r\n"},
       "Passive address not understood. SID=0"},
      {"RETR file.bin", {"425 Can't open data connection.\r\n"}, "Transfer refused. SID=0"},
      // The second "REST 0" is the transfer's, after the probe's.
      {"REST 0", {"501 Bad restart position.\r\n"}, "Restart position refused. SID=0", 2},
  };
  for (const TCase& c : cases) {
    TFtpRig local;
    if (*c.Command == '\0')
      local.Server.Greet = BadFirstGreeting(c.Reply);
    else
      local.Server.Responder = AnswerNth(c.Command, c.Reply, c.Nth);
    local.Start();
    local.RunUntilDone();
    EXPECT_EQ(local.Job->State, dsDownloaded) << c.Logged;
    EXPECT_TRUE(local.PartFile() == local.Server.Body) << c.Logged;
    EXPECT_TRUE(local.Entry.Logged(c.Logged)) << local.LogText();
    EXPECT_TRUE(local.Entry.Logged("Try start again after pause 1 seconds. SID=0")) << c.Logged;
    EXPECT_GE(local.Server.Sessions.size(), 2u) << c.Logged;
  }
}

TEST_F(FtpDialogue, AServerThatClosesBeforeGreetingIsRetried) {
  rig.Server.Greet = [](TFtpSession& session, std::size_t index) {
    if (index == 0)
      session.Control->Close();
    else
      TScriptedFtpServer::Reply(session, {"220 ready\r\n"});
  };
  rig.Start();
  rig.RunUntilDone();
  ExpectComplete();
  EXPECT_EQ(rig.Server.Sessions.size(), 2u);
}

TEST_F(FtpDialogue, ServiceNotAvailableIsRetriedAfterThePause) {
  for (const int pause : {1, 0}) {
    TFtpRig local;
    local.Options.AttemptPause = pause;
    local.Server.Greet = BadFirstGreeting({"421 Too many users, try later.\r\n"});
    local.Start();
    local.RunUntilDone();
    EXPECT_EQ(local.Job->State, dsDownloaded) << pause;
    EXPECT_EQ(local.Server.Sessions.size(), 2u) << pause;
    EXPECT_TRUE(local.Entry.Logged("Try start again after pause " + std::to_string(pause) +
                                   " seconds. SID=0"));
  }
}

TEST_F(FtpDialogue, ADataConnectionThatEndsEarlyIsResumedWhereItBroke) {
  auto first = std::make_shared<bool>(true);
  rig.Server.Responder = [&, first](TFtpSession& session,
                                    const std::string& command) -> std::optional<TReply> {
    if (command != "RETR file.bin" || !*first) return std::nullopt;
    *first = false;
    TScriptedFtpServer::Reply(
        session, {"150 Opening BINARY mode data connection for file.bin (10000 bytes).\r\n"});
    rig.Server.SendData(session, rig.Server.Body.substr(0, 4000), false,
                        "426 Connection lost.\r\n");
    return TReply{};
  };
  rig.Start();
  rig.RunUntilDone();
  ExpectComplete();
  EXPECT_TRUE(rig.Entry.Logged("Section NOT complete. SID=0"));
  EXPECT_EQ(rig.Server.CountCommand("REST 4000"), 1);
}

TEST_F(FtpDialogue, ATransferOfUnknownSizeEndsOnlyWithItsSuccessReply) {
  // The server's reply after the data has ended early; only a success completes the file.
  for (const std::string failure : {"426 Connection closed; transfer aborted.\r\n",
                                    "451 Requested action aborted: local error.\r\n"}) {
    SCOPED_TRACE(failure);
    TFtpRig local;
    local.Server.Listing = "total 0\r\n";
    auto first = std::make_shared<bool>(true);
    local.Server.Responder = [&local, first, failure](
                                 TFtpSession& session,
                                 const std::string& command) -> std::optional<TReply> {
      if (command == "SIZE file.bin") return TReply{"550 Could not get file size.\r\n"};
      if (command != "RETR file.bin" || !*first) return std::nullopt;
      *first = false;
      TScriptedFtpServer::Reply(session, {"150 Opening BINARY mode data connection.\r\n"});
      local.Server.SendData(session, local.Server.Body.substr(0, 4000), false, failure);
      return TReply{};
    };
    local.Start();
    local.RunUntilDone();
    EXPECT_EQ(local.Job->State, dsDownloaded) << local.LogText();
    EXPECT_TRUE(local.PartFile() == local.Server.Body) << "file differs from the server's";
    EXPECT_TRUE(local.Entry.Logged("Section NOT complete. SID=0"));
    EXPECT_EQ(local.Server.CountCommand("REST 4000"), 1);
  }
}

TEST_F(FtpDialogue, BytesBeyondTheRangeAreNotWritten) {
  rig.Server.Responder = [&](TFtpSession& session,
                             const std::string& command) -> std::optional<TReply> {
    if (command != "RETR file.bin") return std::nullopt;
    TScriptedFtpServer::Reply(session, {"150 Opening BINARY mode data connection.\r\n"});
    rig.Server.SendData(session, rig.Server.Body + std::string(3000, 'Z'), false, "226 Done.\r\n");
    return TReply{};
  };
  rig.Start();
  rig.RunUntilDone();
  ExpectComplete();
  EXPECT_EQ(rig.Job->DataEnd, 10000);
}

TEST_F(FtpDialogue, DataSocketsClosedInTheirOwnEventAreFreedOnTheNextPass) {
  rig.Server.Throttle = 1000;
  rig.Start();
  for (int i = 0; i < 100 && rig.Server.CountCommand("RETR file.bin") == 0; ++i)
    rig.Run(100);
  rig.Run(200);
  ASSERT_EQ(rig.Server.RunningTransfers(), 1u);
  ASSERT_NE(rig.Server.Sessions[0]->Data, nullptr);
  rig.Server.Sessions[0]->Data->Fail(10054);
  rig.Fake.ProcessEvents();
  EXPECT_EQ(rig.Job->DeferredSocketFree[0], 0);
  rig.Fake.Advance(1000);
  EXPECT_EQ(rig.Job->DeferredSocketFree[0], -1);
  rig.RunUntilDone();
  ExpectComplete();
  EXPECT_TRUE(rig.Entry.Logged("D. socket ERROR: 10054. 127.0.0.1:"));
}

TEST_F(FtpDialogue, ALineBreakInTheAddressIsNeverSent) {
  // The parser takes no such address; the command guard stands for one that comes another way.
  EXPECT_FALSE(TURL("ftp://ftp.example/pub/a\r\nDELE file.bin").Valid);
  TURL address("ftp://ftp.example/pub/a");
  address.Path = "/pub/a\r\nDELE file.bin";
  address.FullURL = "ftp://ftp.example" + address.Path;
  rig.Start(address);
  rig.RunUntilDone();
  EXPECT_EQ(rig.Job->State, dsError);
  const std::vector<std::string> all = rig.Server.AllCommands();
  EXPECT_TRUE(std::none_of(all.begin(), all.end(),
                           [](const std::string& c) { return c.starts_with("DELE"); }));
  EXPECT_TRUE(rig.Entry.Logged("Command not sent, its argument holds a line break: CWD. SID=0"));
}

TEST_F(FtpDialogue, APausedDownloadResumesAtItsPosition) {
  rig.Server.Throttle = 2000;
  rig.Start();
  for (int i = 0; i < 200 && rig.Job->Downloaded < 4000; ++i)
    rig.Run(100);
  ASSERT_GE(rig.Job->Downloaded, 4000);
  ASSERT_LT(rig.Job->Downloaded, 10000);
  rig.Job->Pause();
  rig.Run(1000);
  EXPECT_EQ(rig.Job->State, dsPause);
  const std::int64_t position = rig.Job->Ranges[0].Position;
  rig.Server.Throttle = 0;
  rig.Job->Start();
  rig.RunUntilDone();
  ExpectComplete();
  EXPECT_EQ(rig.Server.CountCommand("REST " + std::to_string(position)), 1);
}

}  // namespace
