// FTP over an IPv6 control connection: data connections set up with EPSV and EPRT, under
// the same rule as PASV and PORT (data only to and from the control connection's peer),
// and never asked of an IPv4 server.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/FTPSection.h"
#include "fakes/JobRig.h"

namespace {

using TReply = TScriptedFtpServer::TReply;

// Commands of the session that begin with one of the verbs.
std::vector<std::string> CommandsOf(const std::vector<std::string>& commands,
                                    const std::vector<std::string>& verbs) {
  std::vector<std::string> found;
  for (const std::string& command : commands)
    for (const std::string& verb : verbs)
      if (command == verb || command.starts_with(verb + " ")) found.push_back(command);
  return found;
}

TEST(FtpExtended, DataConnectionCommandsFollowTheControlConnectionsFamily) {
  const struct {
    const char* Name;
    bool Passive;
    const char* Server;  // the control connection's peer as the socket reports it
    const char* Local;   // the control connection's own address
    const char* Verb;    // every data connection is set up with this
  } cases[] = {
      {"IPv6 passive", true, "::1", "::1", "EPSV"},
      {"IPv6 active", false, "2001:db8::21", "2001:db8::5", "EPRT"},
      {"IPv4 passive", true, "127.0.0.1", "127.0.0.1", "PASV"},
      {"IPv4 active", false, "127.0.0.1", "10.0.0.5", "PORT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFtpRig rig;
    rig.Options.UseFTPPASVMode = c.Passive;
    rig.Fake.SetRemoteAddress("ftp.example", 21, c.Server);
    rig.Fake.SetLocalAddress(c.Local);
    rig.Server.PassiveDataHost = c.Server;
    rig.Server.DataFromAddress = c.Server;
    rig.Server.AnswersSize = false;
    rig.Start();
    rig.RunUntilDone();

    EXPECT_EQ(rig.Job->State, dsDownloaded) << rig.LogText();
    EXPECT_TRUE(rig.PartFile() == rig.Server.Body);
    const std::vector<std::string> setups =
        CommandsOf(rig.Commands(0), {"PASV", "EPSV", "PORT", "EPRT"});
    ASSERT_EQ(setups.size(), 2u);  // the listing and the transfer
    for (const std::string& setup : setups)
      EXPECT_TRUE(setup.starts_with(c.Verb)) << setup;
    if (std::string(c.Verb) == "EPRT") {
      EXPECT_TRUE(setups[0].starts_with(std::string("EPRT |2|") + c.Local + "|")) << setups[0];
    }
  }
}

TEST(FtpExtended, DataOnlyToAndFromTheControlPeer) {
  // Passive: the reply names no host, and the data connection goes to the peer it came from.
  {
    TFtpRig rig;
    rig.Fake.SetRemoteAddress("ftp.example", 21, "2001:db8::21");
    rig.Server.PassiveDataHost = "2001:db8::21";
    rig.Start();
    rig.RunUntilDone();
    EXPECT_EQ(rig.Job->State, dsDownloaded) << rig.LogText();
    for (const TFakeConnection* connection : rig.Fake.Connections())
      EXPECT_TRUE(connection->Host() == "ftp.example" || connection->Host() == "2001:db8::21")
          << connection->Host();
  }
  // Active: a connection from anybody else is closed, and the file is the server's.
  {
    TFtpRig rig;
    rig.Options.UseFTPPASVMode = false;
    rig.Fake.SetRemoteAddress("ftp.example", 21, "2001:db8::21");
    rig.Fake.SetLocalAddress("2001:db8::5");
    rig.Server.DataFromAddress = "2001:db8::21";
    rig.Server.Responder = [&](TFtpSession& session,
                               const std::string& command) -> std::optional<TReply> {
      if (command != "RETR file.bin") return std::nullopt;
      rig.Server.DataFromAddress = "2001:db8::666";
      rig.Server.SendData(session, std::string(10000, 'X'));
      rig.Server.DataFromAddress = "2001:db8::21";
      return std::nullopt;
    };
    rig.Start();
    rig.RunUntilDone();
    EXPECT_EQ(rig.Job->State, dsDownloaded) << rig.LogText();
    EXPECT_TRUE(rig.PartFile() == rig.Server.Body);
    EXPECT_TRUE(rig.Entry.Logged(
        "D. connection from 2001:db8::666 closed: not the server 2001:db8::21. SID=0"));
  }
}

TEST(FtpExtended, RefusedOrUnreadableEpsvIsAFailedAttempt) {
  const TReply replies[] = {
      {"500 EPSV not understood.\r\n"},
      {"229 Entering Extended Passive Mode (|||0|)\r\n"},
      {"229 Entering Extended Passive Mode (|1|::1|2121|)\r\n"},
  };
  for (const TReply& reply : replies) {
    SCOPED_TRACE(reply[0]);
    TFtpRig rig;
    rig.Fake.SetRemoteAddress("ftp.example", 21, "::1");
    rig.Server.PassiveDataHost = "::1";
    rig.Server.AnswersSize = false;
    int refused = 0;
    rig.Server.Responder = [&](TFtpSession&, const std::string& command) -> std::optional<TReply> {
      if (command != "EPSV" || refused++ > 0) return std::nullopt;
      return reply;
    };
    rig.Start();
    rig.RunUntilDone();
    EXPECT_EQ(refused, 3);  // the refused one, then the listing and the transfer
    EXPECT_EQ(rig.Job->State, dsDownloaded) << rig.LogText();
    EXPECT_TRUE(rig.Entry.Logged("Try start again after pause"));
    EXPECT_EQ(rig.Server.CountCommand("PASV"), 0);
  }
}

TEST(FtpExtended, ExtendedPassiveReplyIsReadStrictly) {
  const struct {
    const char* Reply;
    std::optional<int> Port;
  } cases[] = {
      {"229 Entering Extended Passive Mode (|||6446|)", 6446},
      {"229 Entering Extended Passive Mode (!!!65535!).", 65535},
      {"229 ok (###1#)", 1},
      {"229 Entering Extended Passive Mode (|||0|)", std::nullopt},
      {"229 Entering Extended Passive Mode (|||65536|)", std::nullopt},
      {"229 Entering Extended Passive Mode (|||99999999999|)", std::nullopt},
      {"229 Entering Extended Passive Mode (|||-1|)", std::nullopt},
      {"229 Entering Extended Passive Mode (|||abc|)", std::nullopt},
      {"229 Entering Extended Passive Mode (|||6446!)", std::nullopt},
      {"229 Entering Extended Passive Mode (||1|6446|)", std::nullopt},
      {"229 Entering Extended Passive Mode (|2|::1|6446|)", std::nullopt},
      {"229 Entering Extended Passive Mode (1116446|)", std::nullopt},
      {"229 Entering Extended Passive Mode (|||6446|", std::nullopt},
      {"229 Entering Extended Passive Mode |||6446|", std::nullopt},
      {"229 ()", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseExtendedPassiveReply(c.Reply), c.Port) << c.Reply;
}

TEST(FtpExtended, ExtendedPortArgumentOnlyForIPv6) {
  const struct {
    const char* Address;
    int Port;
    const char* Argument;
  } cases[] = {
      {"::1", 5000, "|2|::1|5000|"},
      {"2001:db8::5", 65535, "|2|2001:db8::5|65535|"},
      {"10.0.0.5", 5000, ""},
      {"", 5000, ""},
      {"::1", 0, ""},
      {"::1", 65536, ""},
      {"::1|3|x", 5000, ""},
      {"fe80::1%eth0", 5000, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExtendedPortArgument(c.Address, c.Port), c.Argument) << c.Address << " " << c.Port;
  EXPECT_TRUE(IsIPv6Address("::1"));
  EXPECT_FALSE(IsIPv6Address("127.0.0.1"));
}

}  // namespace
