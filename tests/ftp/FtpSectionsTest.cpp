// Several FTP sections against a scripted server on the virtual clock: the later sections
// log in while the first one still probes, a finished section takes the next range on its
// own connection, and a server that limits logins leaves fewer sections, not an error.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fakes/JobRig.h"
#include "fakes/RealServers.h"
#include "fakes/TestDownloadJob.h"

namespace {

using TReply = TScriptedFtpServer::TReply;

// Every command of every session in the order the server saw them: (session, command).
using TOrder = std::vector<std::pair<std::size_t, std::string>>;

std::size_t SessionIndex(const TScriptedFtpServer& server, const TFtpSession& session) {
  for (std::size_t i = 0; i < server.Sessions.size(); ++i)
    if (server.Sessions[i].get() == &session) return i;
  return server.Sessions.size();
}

// Where session 0 first sent `command` in `order`; the end when it never did.
std::size_t FirstOfSessionZero(const TOrder& order, const std::string& command) {
  const auto at = std::find(order.begin(), order.end(), std::make_pair(std::size_t{0}, command));
  return static_cast<std::size_t>(at - order.begin());
}

bool AsksForData(const std::string& command) {
  const bool probe = command == "REST 0" || command == "REST 100";
  return command == "PASV" || command == "EPSV" || command.starts_with("PORT") ||
         command.starts_with("RETR") || (command.starts_with("REST ") && !probe);
}

class FtpSections : public ::testing::Test {
 protected:
  FtpSections() {
    rig.Options.MaxNumberSections = 4;
    rig.Server.Body = RandomBytes(80000, 21);
    rig.Server.Throttle = 1000;
    rig.Server.ChunkSize = 500;
  }

  void ExpectComplete() {
    EXPECT_EQ(rig.Job->State, dsDownloaded) << rig.LogText();
    EXPECT_TRUE(rig.PartFile() == rig.Server.Body) << "file differs from the server's";
    EXPECT_TRUE(rig.Messages().empty());
    EXPECT_TRUE(rig.Entry.LoginDialogs.empty());
  }

  TFtpRig rig;
};

TEST_F(FtpSections, LaterSectionsLogInWhileTheFirstProbesButAskForNoDataBeforeRangesAreProven) {
  TOrder order;
  rig.Server.Responder = [&](TFtpSession& session,
                             const std::string& command) -> std::optional<TReply> {
    order.emplace_back(SessionIndex(rig.Server, session), command);
    return std::nullopt;
  };
  rig.Start();
  rig.RunUntilDone(120000);
  ExpectComplete();

  // Ranges are proven once the first section knows that the server resumes and the size.
  const std::size_t proven = FirstOfSessionZero(order, "SIZE file.bin");
  ASSERT_LT(proven, order.size());
  const auto laterLogin = std::find_if(order.begin(), order.end(), [](const auto& seen) {
    return seen.first != 0 && seen.second == "USER anonymous";
  });
  ASSERT_NE(laterLogin, order.end());
  EXPECT_LT(static_cast<std::size_t>(laterLogin - order.begin()), proven);
  for (std::size_t i = 0; i < proven; ++i)
    EXPECT_FALSE(order[i].first != 0 && AsksForData(order[i].second))
        << "session " << order[i].first << " sent " << order[i].second << " before the size";
  // Each of them then fetched a range of its own.
  for (std::size_t s = 1; s < 4; ++s) {
    const std::vector<std::string>& commands = rig.Commands(s);
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(),
                            [](const std::string& c) { return c.starts_with("RETR"); }))
        << "session " << s;
  }
}

TEST_F(FtpSections, AFinishedSectionTakesTheNextRangeOnItsConnection) {
  rig.Options.MaxNumberSections = 2;
  rig.Start();
  rig.RunUntilDone(600000);
  ExpectComplete();
  ASSERT_GE(rig.Server.Sessions.size(), 2u);
  const std::vector<std::string>& first = rig.Commands(0);
  const auto retr = [](const std::string& c) { return c.starts_with("RETR"); };
  // The ABOR of the range it finished is answered with "426" and "226" before its next
  // range's PASV: none of them ends the connection.
  EXPECT_GE(std::count_if(first.begin(), first.end(), retr), 2);
  EXPECT_EQ(rig.Server.Sessions.size(), 2u) << "a new login for a range";
  EXPECT_TRUE(rig.Entry.Logged("Section SID=0 takes FTAIndex="));
}

TEST_F(FtpSections, AServerLimitingLoginsEndsInFewerSectionsNotAnError) {
  const struct {
    const char* Name;
    bool AtGreeting;  // else at the login
    std::string Refusal;
  } cases[] = {
      {"421 greeting", true, "421 There are too many connected users, please try later.\r\n"},
      {"530 login", false, "530 Sorry, the maximum number of clients are connected.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFtpRig local;
    local.Options.MaxNumberSections = 3;
    local.Server.Body = RandomBytes(60000, 22);
    local.Server.Throttle = 1000;
    local.Server.ChunkSize = 500;
    // Only the first connection is let in.
    if (c.AtGreeting)
      local.Server.Greet = [&](TFtpSession& session, std::size_t index) {
        TScriptedFtpServer::Reply(session, {index == 0 ? "220 Ready.\r\n" : c.Refusal});
      };
    else
      // The first connection's SYST is answered only with the first refusal, so that the
      // refusal comes before that connection knows whether the server resumes.
      local.Server.Responder = [&, held = true](
                                   TFtpSession& session,
                                   const std::string& command) mutable -> std::optional<TReply> {
        TFtpSession& first = *local.Server.Sessions.front();
        if (command == "SYST") return TReply{};
        if (!command.starts_with("USER") || &session == &first) return std::nullopt;
        if (held) TScriptedFtpServer::Reply(first, {"215 UNIX Type: L8\r\n"});
        held = false;
        return TReply{c.Refusal};
      };
    local.Start();
    local.RunUntilDone(300000);
    EXPECT_EQ(local.Job->State, dsDownloaded) << local.LogText();
    EXPECT_TRUE(local.PartFile() == local.Server.Body) << "file differs from the server's";
    EXPECT_TRUE(local.Messages().empty());
    EXPECT_TRUE(local.Entry.LoginDialogs.empty());
    ASSERT_GE(local.Server.Sessions.size(), 2u);
    // The whole file came through the one connection let in.
    for (std::size_t s = 1; s < local.Server.Sessions.size(); ++s) {
      const std::vector<std::string>& commands = local.Commands(s);
      EXPECT_TRUE(std::none_of(commands.begin(), commands.end(), AsksForData)) << s;
    }
  }
}

}  // namespace
