#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "QtTestLoop.h"
#include "fakes/TestPaths.h"
#include "platform/qt/NmcliDialUp.h"
#include "platform/qt/QtDesktop.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

const char* const kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

struct TRouteCase {
  const char* Name;
  const char* Rows;
  bool Expected;
};

class QtRouteTableTest : public ::testing::TestWithParam<TRouteCase> {};

TEST_P(QtRouteTableTest, FindsAUsableDefaultRoute) {
  EXPECT_EQ(HasDefaultRoute(std::string(kRouteHeader) + GetParam().Rows), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, QtRouteTableTest,
    ::testing::Values(
        TRouteCase{"DefaultViaGateway",
                   "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
                   "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
                   true},
        TRouteCase{"OnlyALocalNetwork",
                   "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", false},
        TRouteCase{"DefaultRouteDown", "eth0\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\n",
                   false},
        TRouteCase{"DefaultOnLoopback", "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\n",
                   false},
        TRouteCase{"DamagedRows", "eth0\t00000000\nwlan0\tzz\t0\t1\t0\t0\t0\t00000000\n\n", false}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST(QtDesktopTest, FreeSpaceOfAFolderNotYetMadeIsThatOfItsVolume) {
  TTempFolder temp;
  const std::int64_t existing = FreeBytesOnVolume(temp.Path().string());
  ASSERT_GE(existing, 0);
  const std::int64_t future = FreeBytesOnVolume(temp / "not/made/yet");
  EXPECT_GE(future, 0);
  EXPECT_EQ(FreeBytesOnVolume(""), -1);
}

struct TTerseCase {
  const char* Line;
  std::vector<std::string> Fields;
};

class QtTerseLineTest : public ::testing::TestWithParam<TTerseCase> {};

TEST_P(QtTerseLineTest, SplitsAtUnescapedColons) {
  EXPECT_EQ(SplitTerseLine(GetParam().Line), GetParam().Fields);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, QtTerseLineTest,
    ::testing::Values(TTerseCase{"Phone:gsm", {"Phone", "gsm"}},
                      TTerseCase{R"(Home\:DSL:pppoe)", {"Home:DSL", "pppoe"}},
                      TTerseCase{R"(back\\slash:cdma)", {"back\\slash", "cdma"}},
                      TTerseCase{"", {""}}, TTerseCase{R"(trailing\)", {"trailing\\"}}));

// A stand-in for nmcli written by the test: it lists a fixed set of connections, records
// each call, and lets "con up" succeed for "Phone" only.
class QtDialUpTest : public ::testing::Test {
 protected:
  QtDialUpTest() {
    TestApplication();
    script_ = temp_ / "nmcli";
    calls_ = temp_ / "calls";
    secret_ = temp_ / "secret";
    std::ofstream(script_) << "#!/bin/sh\n"
                           << "echo \"$*\" >> '" << calls_ << "'\n"
                           << "case \"$1 $2\" in\n"
                           << "  '--terse --fields')\n"
                           << "    if [ \"$6\" = --active ]; then echo 'Phone:gsm'; exit 0; fi\n"
                           << "    printf '%s\\n' 'Wired:802-3-ethernet' 'Home\\:DSL:pppoe' "
                              "'Phone:gsm' 'Modem:cdma'; exit 0 ;;\n"
                           << "  'connection up')\n"
                           << "    if [ \"$5\" = passwd-file ]; then\n"
                           << "      { stat -c %a \"$6\"; cat \"$6\"; } > '" << secret_ << "'\n"
                           << "    fi\n"
                           << "    [ \"$4\" = Phone ] && exit 0\n"
                           << "    echo 'Error: Connection activation failed.' >&2; exit 4 ;;\n"
                           << "  'connection down') exit 0 ;;\n"
                           << "esac\nexit 2\n";
    chmod(script_.c_str(), 0700);
  }

  std::string Calls() const { return ReadFile(calls_); }

  TTempFolder temp_;
  std::string script_;
  std::string calls_;
  std::string secret_;
  std::vector<TDialUpProgress> progress_;
};

TEST_F(QtDialUpTest, WithoutNmcliDialUpIsNotAvailable) {
  TNmcliDialUp dialUp(temp_ / "no-such-program");
  EXPECT_FALSE(dialUp.Available());
  EXPECT_TRUE(dialUp.Entries().empty());
  EXPECT_FALSE(dialUp.Dial("Phone", "", "", [](const TDialUpProgress&) {}));
  EXPECT_FALSE(dialUp.HangUp("Phone"));
}

TEST_F(QtDialUpTest, EntriesAreTheConnectionsOfDialUpKinds) {
  TNmcliDialUp dialUp(script_);
  ASSERT_TRUE(dialUp.Available());
  EXPECT_EQ(dialUp.Entries(), (std::vector<std::string>{"Home:DSL", "Phone", "Modem"}));
  EXPECT_EQ(dialUp.ActiveConnections(), (std::vector<std::string>{"Phone"}));
  EXPECT_TRUE(dialUp.HangUp("Phone"));
  EXPECT_NE(Calls().find("connection down id Phone"), std::string::npos) << Calls();
}

TEST_F(QtDialUpTest, SuccessfulDialReportsOpenPortThenConnected) {
  TNmcliDialUp dialUp(script_);
  ASSERT_TRUE(dialUp.Dial("Phone", "user", "s3cret",
                          [&](const TDialUpProgress& p) { progress_.push_back(p); }));
  EXPECT_TRUE(progress_.empty());  // progress comes from the event loop
  ASSERT_TRUE(RunUntil([&] { return progress_.size() == 2; }));
  EXPECT_EQ(progress_[0].State, TNmcliDialUp::kStateOpenPort);
  EXPECT_EQ(progress_[1].State, TNmcliDialUp::kStateConnected);
  EXPECT_EQ(progress_[1].ErrorCode, 0);
  // The password travels in a file only this user may read, never on the command line.
  EXPECT_EQ(ReadFile(secret_), "600\ngsm.password:s3cret\n");
  EXPECT_EQ(Calls().find("s3cret"), std::string::npos) << Calls();
}

TEST_F(QtDialUpTest, FailedDialReportsDisconnectedWithNmclisMessage) {
  TNmcliDialUp dialUp(script_);
  ASSERT_TRUE(
      dialUp.Dial("Modem", "", "", [&](const TDialUpProgress& p) { progress_.push_back(p); }));
  ASSERT_TRUE(RunUntil([&] { return progress_.size() == 2; }));
  EXPECT_EQ(progress_[1].State, TNmcliDialUp::kStateDisconnected);
  EXPECT_EQ(progress_[1].ErrorCode, 4);
  EXPECT_EQ(progress_[1].Message, "Error: Connection activation failed.");
  EXPECT_FALSE(fs::exists(secret_));  // no password, no secrets file
}

TEST_F(QtDialUpTest, UnknownOrOtherKindOfConnectionIsNotDialled) {
  TNmcliDialUp dialUp(script_);
  EXPECT_FALSE(dialUp.Dial("Wired", "", "", [](const TDialUpProgress&) {}));
  EXPECT_FALSE(dialUp.Dial("Nowhere", "", "", [](const TDialUpProgress&) {}));
  EXPECT_EQ(Calls().find("connection up"), std::string::npos) << Calls();
}

}  // namespace

namespace {

// The routes of a power-off request, each recorded; nothing reaches the machine.
TEST(QtDesktopTest, PowerOffAsksLogindFirstAndLogsItsRefusal) {
  const struct {
    const char* Name;
    std::string LogindAnswer;
    bool SystemctlStarts;
    bool Expected;
    int SystemctlRuns;
    std::vector<std::string> LogHas;
  } cases[] = {
      {"logind accepts", "", true, true, 0, {}},
      {"logind refuses, systemctl runs",
       "org.freedesktop.login1.BlockedByInhibitor: inhibited by backup",
       true,
       true,
       1,
       {"logind refused to power off (org.freedesktop.login1.BlockedByInhibitor: inhibited by "
        "backup); trying systemctl"}},
      {"neither",
       "no system bus",
       false,
       false,
       1,
       {"logind refused to power off (no system bus); trying systemctl",
        "systemctl could not be started; the computer stays on"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    int asked = 0;
    int systemctlRuns = 0;
    std::vector<std::string> log;
    TPowerOffRoutes routes;
    routes.AskLogind = [&] {
      ++asked;
      return c.LogindAnswer;
    };
    routes.RunSystemctl = [&] {
      ++systemctlRuns;
      return c.SystemctlStarts;
    };
    routes.Log = [&](const std::string& line) { log.push_back(line); };
    EXPECT_EQ(PowerOffThrough(routes), c.Expected);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(systemctlRuns, c.SystemctlRuns);
    EXPECT_EQ(log, c.LogHas);
  }
}

}  // namespace
