/*
 * Tests the Qt desktop helpers: the default-route check on route-table text, free space for a
 * folder that does not exist yet, nmcli's terse line splitting, dial-up through nmcli, and the
 * order of power-off attempts. The dial-up tests run TNmcliDialUp against a shell script that
 * stands in for nmcli and leaves its traces in files (calls, mode, pid, secret) in a temporary
 * folder. The test drives the Qt event loop with RunUntil, because dial progress and the end of
 * background calls arrive only through that loop. The power-off test swaps logind, systemctl and
 * the log for recording lambdas.
 */
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "QtTestLoop.h"
#include "fakes/TestPaths.h"
#include "qtplatform/NmcliDialUp.h"
#include "qtplatform/QtDesktop.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The header row must come first in every table; each case only supplies the rows that follow it.
const char* const kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

struct TRouteCase {
  const char* Name;
  const char* Rows;
  bool Expected;
};

class QtRouteTableTest : public ::testing::TestWithParam<TRouteCase> {};

// Each case's name states what decides the expected answer: a default route through a gateway
// counts, while a table with only a local network, a default route that is down, one on loopback,
// or broken rows do not.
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

// A path that does not exist yet is answered with its nearest existing folder's volume, so the
// result is still non-negative; an empty path gives -1.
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

// Only unescaped colons separate fields, and backslash escapes are removed: "Home\:DSL:pppoe"
// splits into "Home:DSL" and "pppoe". An empty line gives one empty field, and a backslash at the
// very end is kept as it is.
TEST_P(QtTerseLineTest, SplitsAtUnescapedColons) {
  EXPECT_EQ(SplitTerseLine(GetParam().Line), GetParam().Fields);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, QtTerseLineTest,
    ::testing::Values(TTerseCase{"Phone:gsm", {"Phone", "gsm"}},
                      TTerseCase{R"(Home\:DSL:pppoe)", {"Home:DSL", "pppoe"}},
                      TTerseCase{R"(back\\slash:cdma)", {"back\\slash", "cdma"}},
                      TTerseCase{"", {""}}, TTerseCase{R"(trailing\)", {"trailing\\"}}));

// A stand-in for nmcli written by the test. It records each call, lists a fixed set of
// connections, lets "con up" succeed for "Phone" only and hang for "Slow". The file "mode"
// makes the listing hang, answer garbage or fail. A call that hangs leaves its process id in
// "pid" first, then says so on its output (which wakes the test's event loop).
class QtDialUpTest : public ::testing::Test {
 protected:
  // TestApplication is called first because TNmcliDialUp needs a Qt application object for its
  // processes and queued reports.
  QtDialUpTest() {
    TestApplication();
    script_ = temp_ / "nmcli";
    const std::string dir = temp_.Path().string();
    std::ofstream(script_)
        << "#!/bin/sh\n"
        << "dir='" << dir << "'\n"
        << "echo \"$*\" >> \"$dir/calls\"\n"
        << "if [ \"$1\" = --wait ]; then shift 2; fi\n"
        << "mode=$(cat \"$dir/mode\" 2>/dev/null)\n"
        << "case \"$1 $2\" in\n"
        << "  '--terse --fields')\n"
        << "    case \"$mode\" in\n"
        << "      hang) echo $$ > \"$dir/pid\"; echo hanging; exec sleep 60 ;;\n"
        << "      garbage) printf '\\377\\376:::\\n\\\\\\n:gsm\\nPhone\\nToo:many:fields:gsm\\n';"
           " exit 0 ;;\n"
        << "      fail) echo 'Error: NetworkManager is not running.' >&2; exit 8 ;;\n"
        << "    esac\n"
        << "    if [ \"$6\" = --active ]; then echo 'Phone:gsm'; exit 0; fi\n"
        << "    printf '%s\\n' 'Wired:802-3-ethernet' 'Home\\:DSL:pppoe' 'Phone:gsm' "
           "'Modem:cdma' 'Slow:gsm'; exit 0 ;;\n"
        << "  'connection up')\n"
        << "    if [ \"$5\" = passwd-file ]; then\n"
        << "      { stat -c %a \"$6\"; cat \"$6\"; } > \"$dir/secret\"\n"
        << "    fi\n"
        << "    [ \"$4\" = Phone ] && exit 0\n"
        << "    if [ \"$4\" = Slow ]; then echo $$ > \"$dir/pid\"; echo hanging; exec sleep 60; "
           "fi\n"
        << "    echo 'Error: Connection activation failed.' >&2; exit 4 ;;\n"
        << "  'connection down') exit 0 ;;\n"
        << "esac\nexit 2\n";
    // Without the execute bit, starting the script fails and the dial-up layer would report that
    // nmcli is unavailable.
    chmod(script_.c_str(), 0700);
  }

  std::string Calls() const { return ReadFile(temp_ / "calls"); }
  void SetMode(const char* mode) { std::ofstream(temp_ / "mode") << mode; }
  // The process that hung, once it wrote its id; 0 before.
  pid_t HungProcess() const {
    // Before a hung call writes its id, the file is missing, ReadFile gives an empty string, and
    // atoi returns 0.
    return static_cast<pid_t>(std::atoi(ReadFile(temp_ / "pid").c_str()));
  }
  // The pid > 0 check is needed because kill with 0 or a negative pid acts on a whole process
  // group. ESRCH means the process no longer exists.
  static bool Gone(pid_t pid) { return pid > 0 && kill(pid, 0) == -1 && errno == ESRCH; }
  std::function<void(const TDialUpProgress&)> Record() {
    return [this](const TDialUpProgress& p) { progress_.push_back(p); };
  }
  std::vector<int> States() const {
    std::vector<int> states;
    for (const TDialUpProgress& p : progress_)
      states.push_back(p.State);
    return states;
  }

  // Deadlines short enough for a test to see them pass.
  static constexpr TNmcliDialUp::TDeadlines kShort{500, 1, 0, 1, 0};

  TTempFolder temp_;
  std::string script_;
  // This member is declared after temp_, so temp_ already exists when this path is built from it.
  std::string secret_ = temp_ / "secret";
  std::vector<TDialUpProgress> progress_;
};

// A path to a missing program makes every call fail or return empty at once, and starts no
// background call.
TEST_F(QtDialUpTest, WithoutNmcliDialUpIsNotAvailable) {
  TNmcliDialUp dialUp(temp_ / "no-such-program");
  EXPECT_FALSE(dialUp.Available());
  EXPECT_TRUE(dialUp.Entries().empty());
  EXPECT_TRUE(dialUp.ActiveConnections().empty());
  EXPECT_FALSE(dialUp.Dial("Phone", "", "", Record()));
  EXPECT_FALSE(dialUp.HangUp("Phone"));
  EXPECT_EQ(dialUp.RunningCalls(), 0);
}

TEST_F(QtDialUpTest, EntriesAreTheConnectionsOfDialUpKinds) {
  TNmcliDialUp dialUp(script_);
  ASSERT_TRUE(dialUp.Available());
  // Wired is dropped because its type is 802-3-ethernet; pppoe, gsm and cdma count as dial-up.
  // "Home\:DSL" comes back with its colon unescaped. ActiveConnections uses the script's --active
  // branch, which lists only Phone.
  EXPECT_EQ(dialUp.Entries(), (std::vector<std::string>{"Home:DSL", "Phone", "Modem", "Slow"}));
  EXPECT_EQ(dialUp.ActiveConnections(), (std::vector<std::string>{"Phone"}));
}

TEST_F(QtDialUpTest, HangingUpRunsInTheBackground) {
  TNmcliDialUp dialUp(script_);
  ASSERT_TRUE(dialUp.HangUp("Phone"));
  EXPECT_EQ(dialUp.RunningCalls(), 1);
  ASSERT_TRUE(RunUntil([&] { return dialUp.RunningCalls() == 0; }));
  // The default deadlines put "--wait 20" in front of "connection down"; the script shifts those
  // two words away before it matches the command.
  EXPECT_NE(Calls().find("--wait 20 connection down id Phone"), std::string::npos) << Calls();
  EXPECT_FALSE(dialUp.HangUp(""));
}

TEST_F(QtDialUpTest, SuccessfulDialReportsOpenPortConnectDeviceThenConnected) {
  TNmcliDialUp dialUp(script_);
  ASSERT_TRUE(dialUp.Dial("Phone", "user", "s3cret", Record()));
  EXPECT_TRUE(progress_.empty());                        // progress comes from the event loop
  // A second Dial is refused while the first is still running.
  EXPECT_FALSE(dialUp.Dial("Modem", "", "", Record()));  // one dial at a time
  ASSERT_TRUE(RunUntil([&] { return progress_.size() == 3; }));
  EXPECT_EQ(States(),
            (std::vector<int>{TNmcliDialUp::kStateOpenPort, TNmcliDialUp::kStateConnectDevice,
                              TNmcliDialUp::kStateConnected}));
  EXPECT_EQ(progress_[2].ErrorCode, 0);
  // With the default deadlines, "connection up" is given "--wait 90".
  EXPECT_NE(Calls().find("--wait 90 connection up id Phone passwd-file"), std::string::npos)
      << Calls();
  // The password travels in a file only this user may read, never on the command line, and
  // the file is gone afterwards.
  EXPECT_EQ(ReadFile(secret_), "600\ngsm.password:s3cret\n");
  EXPECT_EQ(Calls().find("s3cret"), std::string::npos) << Calls();
  const std::string calls = Calls();
  // The length of "passwd-file " is 12, so this offset lands on the first character of the path.
  // The path ends at the newline that closes the recorded call.
  const std::size_t file = calls.find("passwd-file ") + 12;
  EXPECT_FALSE(fs::exists(calls.substr(file, calls.find('\n', file) - file)));
  // Once over, the next dial may start.
  EXPECT_TRUE(dialUp.Dial("Modem", "", "", Record()));
}

TEST_F(QtDialUpTest, FailedDialReportsDisconnectedWithNmclisMessage) {
  TNmcliDialUp dialUp(script_);
  ASSERT_TRUE(dialUp.Dial("Modem", "", "", Record()));
  ASSERT_TRUE(RunUntil([&] { return progress_.size() == 3; }));
  EXPECT_EQ(progress_[2].State, TNmcliDialUp::kStateDisconnected);
  // The error code is the script's exit status, 4, and the message is its stderr line.
  EXPECT_EQ(progress_[2].ErrorCode, 4);
  EXPECT_EQ(progress_[2].Message, "Error: Connection activation failed.");
  // With an empty password no password file is passed, so the script never writes the secret file.
  EXPECT_FALSE(fs::exists(secret_));  // no password, no secrets file
}

// Whatever goes wrong before "con up", the dial ends as a failed one with a message.
struct TDialFailureCase {
  const char* Name;
  const char* Mode;
  const char* Entry;
  int ErrorCode;
  const char* MessagePart;
};

// This lets gtest print a failing case by its name.
void PrintTo(const TDialFailureCase& c, std::ostream* out) {
  *out << c.Name;
}

class QtDialFailureTest : public QtDialUpTest,
                          public ::testing::WithParamInterface<TDialFailureCase> {};

TEST_P(QtDialFailureTest, EndsInTheErrorPathWithoutDialling) {
  const TDialFailureCase& c = GetParam();
  // SetMode must come before the dial, because the script reads the mode file on every call.
  SetMode(c.Mode);
  TNmcliDialUp dialUp(script_, kShort);
  // Every case must end before "connection up": as Wired (wrong kind), as Nowhere (not listed),
  // after a listing of garbage that yields no Phone, after a listing that exits with status 8, or
  // after a listing that hangs past the short deadline.
  ASSERT_TRUE(dialUp.Dial(c.Entry, "", "pw", Record()));
  ASSERT_TRUE(RunUntil([&] { return progress_.size() == 2; }));
  EXPECT_EQ(States(),
            (std::vector<int>{TNmcliDialUp::kStateOpenPort, TNmcliDialUp::kStateDisconnected}));
  EXPECT_EQ(progress_[1].ErrorCode, c.ErrorCode);
  EXPECT_NE(progress_[1].Message.find(c.MessagePart), std::string::npos) << progress_[1].Message;
  EXPECT_EQ(Calls().find("connection up"), std::string::npos) << Calls();
  ASSERT_TRUE(RunUntil([&] { return dialUp.RunningCalls() == 0; }));
  // Only the hang mode writes a pid, and that process must have been killed once nothing is
  // running any more.
  if (std::string(c.Mode) == "hang") {
    EXPECT_TRUE(Gone(HungProcess()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QtDialFailureTest,
    ::testing::Values(
        TDialFailureCase{"OtherKind", "", "Wired", TNmcliDialUp::kErrorNotADialUpEntry, "Wired"},
        TDialFailureCase{"Unknown", "", "Nowhere", TNmcliDialUp::kErrorNotADialUpEntry, "Nowhere"},
        TDialFailureCase{"GarbageListing", "garbage", "Phone", TNmcliDialUp::kErrorNotADialUpEntry,
                         "Phone"},
        TDialFailureCase{"ListingFails", "fail", "Phone", 8, "not running"},
        TDialFailureCase{"ListingHangs", "hang", "Phone", TNmcliDialUp::kErrorNoAnswer,
                         "no answer"}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST_F(QtDialUpTest, ListingsThatHangOrMakeNoSenseGiveNoEntries) {
  TNmcliDialUp dialUp(script_, kShort);
  SetMode("garbage");
  // Listing calls return synchronously, so each mode change takes effect on the very next call.
  EXPECT_TRUE(dialUp.Entries().empty());
  SetMode("fail");
  EXPECT_TRUE(dialUp.ActiveConnections().empty());
  SetMode("hang");
  // In hang mode the listing returns empty once its deadline passes, and the hung process is
  // already gone when the call returns.
  EXPECT_TRUE(dialUp.Entries().empty());  // back after the listing deadline
  EXPECT_TRUE(Gone(HungProcess()));
}

TEST_F(QtDialUpTest, ADialThatHangsIsKilledAtItsDeadline) {
  TNmcliDialUp dialUp(script_, kShort);
  ASSERT_TRUE(dialUp.Dial("Slow", "", "", Record()));
  ASSERT_TRUE(RunUntil([&] { return progress_.size() == 3; }));
  EXPECT_EQ(progress_[2].State, TNmcliDialUp::kStateDisconnected);
  EXPECT_EQ(progress_[2].ErrorCode, TNmcliDialUp::kErrorNoAnswer);
  // With kShort, the dial gets "--wait 1", and the timeout message names that same second.
  EXPECT_NE(progress_[2].Message.find("no answer within 1 s"), std::string::npos)
      << progress_[2].Message;
  EXPECT_NE(Calls().find("--wait 1 connection up id Slow"), std::string::npos) << Calls();
  ASSERT_TRUE(RunUntil([&] { return dialUp.RunningCalls() == 0; }));
  EXPECT_TRUE(Gone(HungProcess()));
}

TEST_F(QtDialUpTest, HangingUpDuringADialCallsItOffSilently) {
  TNmcliDialUp dialUp(script_);
  ASSERT_TRUE(dialUp.Dial("Slow", "", "", Record()));
  // The dial is waited for until ConnectDevice has been reported and the script has written its
  // pid, so the hang-up interrupts a "connection up" that is really running.
  ASSERT_TRUE(RunUntil([&] { return progress_.size() == 2 && HungProcess() > 0; }));
  const pid_t dialing = HungProcess();
  ASSERT_TRUE(dialUp.HangUp("Slow"));
  ASSERT_TRUE(RunUntil([&] { return dialUp.RunningCalls() == 0; }));
  EXPECT_TRUE(Gone(dialing));
  EXPECT_NE(Calls().find("connection down id Slow"), std::string::npos) << Calls();
  // Hanging up during a dial reports no Disconnected: the dial ends with no third progress entry.
  EXPECT_EQ(States(),
            (std::vector<int>{TNmcliDialUp::kStateOpenPort, TNmcliDialUp::kStateConnectDevice}));
  EXPECT_TRUE(dialUp.Dial("Phone", "", "", Record()));  // nothing of the old dial is left
}

TEST_F(QtDialUpTest, EndingTheLayerKillsWhatIsUnderWay) {
  auto dialUp = std::make_unique<TNmcliDialUp>(script_);
  ASSERT_TRUE(dialUp->Dial("Slow", "", "", Record()));
  ASSERT_TRUE(RunUntil([&] { return HungProcess() > 0; }));
  const pid_t dialing = HungProcess();
  // Destroying the object kills the child at once: the check right below runs without first
  // running the event loop.
  dialUp.reset();
  EXPECT_TRUE(Gone(dialing));
  // What was under way reports nothing to the freed object's callers.
  const std::size_t seen = progress_.size();
  // Any report still queued for the destroyed object is flushed here and must not reach the
  // callback.
  QCoreApplication::processEvents();
  EXPECT_EQ(progress_.size(), seen);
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
  // PowerOffThrough asks logind exactly once. An empty answer means logind accepted, and systemctl
  // is never run. Any other answer is logged as the refusal, and systemctl is tried. When
  // systemctl cannot start, a second log line says the computer stays on and the result is false.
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
