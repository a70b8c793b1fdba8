#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QtRuntimeTestSupport.h"
#include "QtTestLoop.h"
#include "base/IniRegistryStore.h"
#include "base/ProgramRegistry.h"
#include "base/RuntimeFolder.h"
#include "base/SingleInstance.h"
#include "base/WholeFile.h"
#include "engine/BrowserContext.h"
#include "qtplatform/HandOff.h"

namespace fs = std::filesystem;

namespace {

const std::string kUrl1 = "http://example.test/one.zip";
const std::string kRef1 = "http://example.test/page1";
const std::string kUrl2 = "ftp://example.test/two.zip";
const std::string kRef2 = "http://example.test/page2";
// A signed link as object stores hand them out: a query of thousands of characters.
const std::string kSignedUrl = "https://example.test/big.iso?X-Signature=" + std::string(2000, 's');
const std::string kSignedSeen = "TVXAddUrlMessage [" + kSignedUrl + "] []";
const std::string kThreeSeen =
    "TVXAddUrlsMessage [" + kUrl1 + "] [" + kUrl2 + "] [" + kSignedUrl + "]";
const std::string kTwoOfThreeSeen = "TVXAddUrlsMessage [" + kUrl1 + "] [" + kUrl2 + "]";

// Runs the loop until the condition holds, looking also when no event comes: some conditions
// (a value in the settings file) change without one.
bool RunUntilSeen(const std::function<bool()>& condition) {
  QTimer look;
  look.start(5);
  return RunUntil(condition);
}

// The test's peer program in one of its modes; killed at the end when still running.
class TPeer {
 public:
  explicit TPeer(const QStringList& arguments) {
    TestApplication();
    QObject::connect(&process_, &QProcess::readyReadStandardOutput,
                     [this] { output_ += process_.readAllStandardOutput().toStdString(); });
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(TVX_HANDOFF_PEER, arguments);
  }
  ~TPeer() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished();
  }
  TPeer(const TPeer&) = delete;
  TPeer& operator=(const TPeer&) = delete;

  bool WaitFor(const std::string& text) {
    return RunUntil([&] { return output_.find(text) != std::string::npos; });
  }
  bool WaitForExit() {
    return RunUntil([&] { return process_.state() == QProcess::NotRunning; });
  }
  void Signal(int number) { ::kill(static_cast<pid_t>(process_.processId()), number); }
  int ExitCode() const { return process_.exitCode(); }
  const std::string& Output() const { return output_; }

  // The "took ..." lines of a receiver.
  std::vector<std::string> Taken() const {
    std::vector<std::string> lines;
    std::istringstream text(output_);
    for (std::string line; std::getline(text, line);)
      if (line.rfind("took ", 0) == 0) lines.push_back(line);
    return lines;
  }

 private:
  QProcess process_;
  std::string output_;
};

std::unique_ptr<TPeer> StartReceiver(const char* mode = "receiver") {
  auto receiver = std::make_unique<TPeer>(QStringList{mode});
  EXPECT_TRUE(receiver->WaitFor("listening\n")) << receiver->Output();
  return receiver;
}

class QtHandOffTest : public ::testing::Test {
 protected:
  QtHandOffTest() : store_(session_.ConfigFolder() + "/Orvel"), registry_("Tarvex", &store_) {
    TestApplication();
  }

  std::string Slot(const char* name) { return registry_.ReadValue(name); }

  TIsolatedSession session_;
  TIniRegistryStore store_;
  TProgramRegistry registry_;
};

TEST_F(QtHandOffTest, AHandOffReachesTheReceiverThroughAUserOnlySocket) {
  const auto receiver = StartReceiver();
  struct stat info {};
  ASSERT_EQ(stat(HandOffSocketPath().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  EXPECT_EQ(HandOffURL(registry_, kUrl1, kRef1), THandOffResult::Handled);
  EXPECT_EQ(SendHandOffMessage(kShowOnTopMessage), THandOffResult::Handled);
  ASSERT_TRUE(receiver->WaitFor("took ShowTVXOnTop\n"));
  EXPECT_EQ(receiver->Taken(),
            (std::vector<std::string>{"took TVXAddUrlMessage " + kUrl1 + " " + kRef1,
                                      "took ShowTVXOnTop"}));
}

TEST_F(QtHandOffTest, WithoutReceiverNothingIsLeftInTheSlot) {
  EXPECT_EQ(SendHandOffMessage(kAddUrlMessage), THandOffResult::NoReceiver);
  EXPECT_EQ(HandOffURL(registry_, kUrl1, kRef1), THandOffResult::NoReceiver);
  EXPECT_EQ(Slot("AddingURL"), "");
  EXPECT_EQ(Slot("AddingREF"), "");
}

TEST_F(QtHandOffTest, AnUnknownMessageIsNotSent) {
  const auto receiver = StartReceiver();
  EXPECT_EQ(SendHandOffMessage("Quit"), THandOffResult::Failed);
  EXPECT_EQ(SendHandOffMessage(std::string(kShowOnTopMessage) + "\nShowTVXOnTop"),
            THandOffResult::Failed);
  EXPECT_EQ(SendHandOffMessage(kShowOnTopMessage), THandOffResult::Handled);
  ASSERT_TRUE(receiver->WaitFor("took ShowTVXOnTop\n"));
  EXPECT_EQ(receiver->Taken().size(), 1u);
}

enum class THang { Stopped, HandlerNeverReturns };

class QtHandOffHungReceiverTest : public QtHandOffTest,
                                  public ::testing::WithParamInterface<THang> {};

TEST_P(QtHandOffHungReceiverTest, SenderGivesUpAndTakesItsURLBack) {
  const bool stop = GetParam() == THang::Stopped;
  const auto receiver = StartReceiver(stop ? "receiver" : "receiver-hang");
  if (stop) receiver->Signal(SIGSTOP);
  EXPECT_EQ(HandOffURL(registry_, kUrl1, kRef1, 300), THandOffResult::TimedOut);
  EXPECT_EQ(Slot("AddingURL"), "");
  EXPECT_EQ(Slot("AddingREF"), "");
  EXPECT_EQ(SendHandOffMessage(kShowOnTopMessage, 300), THandOffResult::TimedOut);
  EXPECT_TRUE(receiver->Taken().empty());
}

INSTANTIATE_TEST_SUITE_P(Hangs, QtHandOffHungReceiverTest,
                         ::testing::Values(THang::Stopped, THang::HandlerNeverReturns),
                         [](const auto& test) {
                           return test.param == THang::Stopped ? "Stopped" : "HandlerNeverReturns";
                         });

TEST_F(QtHandOffTest, AKilledReceiverLeavesItsPlaceToTheNextStart) {
  auto first = StartReceiver();
  EXPECT_TRUE(TPeer({"receiver"}).WaitFor("busy\n"));  // one instance per user
  first->Signal(SIGKILL);
  ASSERT_TRUE(first->WaitForExit());
  ASSERT_TRUE(fs::exists(HandOffSocketPath()));  // stale: nobody cleaned up
  EXPECT_EQ(SendHandOffMessage(kShowOnTopMessage), THandOffResult::NoReceiver);

  const auto second = StartReceiver();
  EXPECT_EQ(SendHandOffMessage(kShowOnTopMessage), THandOffResult::Handled);
  EXPECT_TRUE(second->WaitFor("took ShowTVXOnTop\n"));
}

std::string SenderLockPath() {
  return RuntimeFolder() + "/Tarvex-" + std::to_string(geteuid()) + ".handoff.lock";
}

bool SenderLockIsFree() {
  const int file = open(SenderLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  const bool free = file >= 0 && flock(file, LOCK_EX | LOCK_NB) == 0;
  if (file >= 0) close(file);
  return free;
}

// Without the senders' lock the second URL overwrites the first before the receiver takes it,
// and the first is lost.
TEST_F(QtHandOffTest, TwoSendersInQuickSuccessionBothArriveInOrder) {
  const auto receiver = StartReceiver();
  receiver->Signal(SIGSTOP);  // busy: neither message is taken yet
  TPeer first({"handoff", QString::fromStdString(kUrl1), QString::fromStdString(kRef1), "20000"});
  ASSERT_TRUE(RunUntilSeen([&] { return Slot("AddingURL") == kUrl1; }));
  // The first keeps the slot locked while it waits for the answer.
  EXPECT_FALSE(SenderLockIsFree());
  TPeer second({"handoff", QString::fromStdString(kUrl2), QString::fromStdString(kRef2), "20000"});
  ASSERT_TRUE(second.WaitFor("sending\n"));
  receiver->Signal(SIGCONT);

  ASSERT_TRUE(first.WaitForExit());
  ASSERT_TRUE(second.WaitForExit());
  EXPECT_EQ(first.Output(), "sending\nHandled\n");
  EXPECT_EQ(second.Output(), "sending\nHandled\n");
  ASSERT_TRUE(RunUntil([&] { return receiver->Taken().size() == 2; }));
  EXPECT_EQ(receiver->Taken(),
            (std::vector<std::string>{"took TVXAddUrlMessage " + kUrl1 + " " + kRef1,
                                      "took TVXAddUrlMessage " + kUrl2 + " " + kRef2}));
}

// The browser's context goes over the socket with the message, whole, and only to the
// receiver; the slot in the settings file never sees it.
TEST_F(QtHandOffTest, ABrowserContextTravelsWithItsAddressOverTheSocket) {
  const auto receiver = StartReceiver();
  std::string context = "TVX-BrowserContext 1\nURL " + kUrl1 + "\n\n";
  while (context.size() < 300000)
    context += "example.test\tFALSE\t/\tFALSE\t0\tsession" + std::to_string(context.size()) +
               "\tcookiesecret\n";
  EXPECT_EQ(HandOffURL(registry_, kUrl1, kRef1, kHandOffTimeoutMs, context),
            THandOffResult::Handled);
  // A context over the limit stays behind; the address still goes.
  EXPECT_EQ(HandOffURL(registry_, kUrl2, kRef2, kHandOffTimeoutMs,
                       std::string(kMaxBrowserContextBytes + 1, 'x')),
            THandOffResult::Handled);
  ASSERT_TRUE(RunUntil([&] { return receiver->Taken().size() == 2; }));
  EXPECT_EQ(receiver->Output(), "listening\ncontext " + std::to_string(context.size()) + " " +
                                    std::to_string(std::hash<std::string>{}(context)) +
                                    "\ntook TVXAddUrlMessage " + kUrl1 + " " + kRef1 +
                                    "\ntook TVXAddUrlMessage " + kUrl2 + " " + kRef2 + "\n");
  std::string settings;
  ASSERT_EQ(ReadWholeFile(session_.ConfigFolder() + "/Orvel/HKCU.ini", settings),
            TReadStatus::Read);
  EXPECT_NE(settings.find("AddingURL"), std::string::npos);
  EXPECT_EQ(settings.find("cookiesecret"), std::string::npos);
}

struct TRawCase {
  const char* Name;
  const char* Payload;  // see the peer program
  bool OtherUser;
  bool Answered;
};

class QtHandOffRawPeerTest : public QtHandOffTest,
                             public ::testing::WithParamInterface<TRawCase> {};

// A dropped peer must leave the slot as it was: the URL stays for the next real message.
TEST_P(QtHandOffRawPeerTest, OnlyAWellFormedMessageOfTheSameUserIsTaken) {
  const TRawCase& c = GetParam();
  if (c.OtherUser && geteuid() != 0) GTEST_SKIP() << "only root can act as another user";
  const auto receiver = StartReceiver();
  // Let the other user reach the socket, as if its rights had slipped: the peer check must
  // still turn it away.
  if (c.OtherUser) {
    ASSERT_EQ(chmod(session_.Folder().c_str(), 0711), 0);
    ASSERT_EQ(chmod(session_.RuntimeFolder().c_str(), 0711), 0);
    ASSERT_EQ(chmod(HandOffSocketPath().c_str(), 0666), 0);
  }
  ASSERT_TRUE(registry_.WriteValue("AddingURL", kUrl1));

  TPeer peer({"raw", QString::fromStdString(HandOffSocketPath()), c.Payload,
              c.OtherUser ? "65534" : QString::number(geteuid())});
  ASSERT_TRUE(peer.WaitForExit());
  EXPECT_EQ(peer.Output(), c.Answered ? "answered\n" : "dropped\n");
  // A batch brings its addresses itself: the slot is not its to take.
  const bool batch = std::string(c.Payload).rfind("batch:", 0) == 0;
  EXPECT_EQ(Slot("AddingURL"), c.Answered && !batch ? "" : kUrl1);

  EXPECT_EQ(SendHandOffMessage(kShowOnTopMessage), THandOffResult::Handled);
  ASSERT_TRUE(receiver->WaitFor("took ShowTVXOnTop\n"));
  EXPECT_EQ(receiver->Taken().size(), c.Answered ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, QtHandOffRawPeerTest,
    ::testing::Values(TRawCase{"WellFormed", "line:TVXAddUrlMessage", false, true},
                      TRawCase{"Garbage", "line:HELLO", false, false},
                      TRawCase{"LongerName", "line:TVXAddUrlMessageX", false, false},
                      TRawCase{"NoLineEnd", "unended:TVXAddUrlMessage", false, false},
                      TRawCase{"Megabyte", "megabyte", false, false},
                      TRawCase{"AnotherUser", "line:TVXAddUrlMessage", true, false},
                      TRawCase{"WithContext", "announce:5:abcde", false, true},
                      TRawCase{"ContextCutShort", "announce:10:abc", false, false},
                      TRawCase{"ZeroContext", "announce:0:", false, false},
                      TRawCase{"SignedContext", "announce:-5:abcde", false, false},
                      TRawCase{"PaddedSize", "announce:05:abcde", false, false},
                      TRawCase{"ContextOverTheLimit", "announce:1048577:abc", false, false},
                      TRawCase{"ContextWithOtherMessage", "line:ShowTVXOnTop 5", false, false},
                      TRawCase{"Batch", "batch:4:a\nb\n", false, true},
                      TRawCase{"BatchWithoutAddresses", "line:TVXAddUrlsMessage", false, false},
                      TRawCase{"BatchCutShort", "batch:10:a\n", false, false},
                      TRawCase{"BatchOverTheLimit", "batch:1048577:a\n", false, false}),
    [](const auto& test) { return std::string(test.param.Name); });

// The second instance runs in a thread of this process and the receiver on the main thread's
// event loop, so that every case sees exactly what reached the receiver.
class TInProcessReceiver {
 public:
  TInProcessReceiver() : store_(TIniRegistryStore::DefaultFolder()), registry_("Tarvex", &store_) {
    server_.OnMessage = [this](const std::string& message) {
      std::string line = message;
      if (message == kAddUrlMessage) {
        line += " [" + registry_.ReadValue("AddingURL") + "] [" + registry_.ReadValue("AddingREF") +
                "]";
        registry_.WriteValue("AddingURL", "");
        registry_.WriteValue("AddingREF", "");
      }
      seen_.push_back(line);
    };
    server_.OnAddresses = [this](const std::vector<std::string>& urls) {
      std::string line = kAddUrlsMessage;
      for (const std::string& url : urls)
        line += " [" + url + "]";
      seen_.push_back(line);
    };
  }
  bool Listen() { return server_.Listen(); }
  const std::vector<std::string>& Seen() const { return seen_; }

 private:
  TIniRegistryStore store_;
  TProgramRegistry registry_;
  THandOffServer server_;
  std::vector<std::string> seen_;
};

// Runs HandToRunningInstance in a thread while the event loop serves the receiver.
class TSecondInstance {
 public:
  explicit TSecondInstance(std::vector<std::string> args) {
    thread_ = std::thread([this, args] {
      TIniRegistryStore store(TIniRegistryStore::DefaultFolder());
      TProgramRegistry registry("Tarvex", &store);
      const THandOffResult result = HandToRunningInstance(registry, args);
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [this, result] { result_ = result; }, Qt::QueuedConnection);
    });
  }
  ~TSecondInstance() { thread_.join(); }
  TSecondInstance(const TSecondInstance&) = delete;
  TSecondInstance& operator=(const TSecondInstance&) = delete;

  std::optional<THandOffResult> Result() {
    RunUntil([this] { return result_.has_value(); });
    return result_;
  }

 private:
  std::thread thread_;
  std::optional<THandOffResult> result_;  // set on the main thread
};

struct TArgumentsCase {
  const char* Name;
  std::vector<std::string> Args;
  const char* Seen;  // the message, with AddingURL and AddingREF when it is the URL message
};

class QtHandToRunningInstanceTest : public QtHandOffTest,
                                    public ::testing::WithParamInterface<TArgumentsCase> {};

TEST_P(QtHandToRunningInstanceTest, WritesWhatTheArgumentsAllowAndSends) {
  const TArgumentsCase& c = GetParam();
  TInProcessReceiver receiver;
  ASSERT_TRUE(receiver.Listen());
  TSecondInstance second(c.Args);
  EXPECT_EQ(second.Result(), THandOffResult::Handled);
  EXPECT_EQ(receiver.Seen(), std::vector<std::string>{c.Seen});
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, QtHandToRunningInstanceTest,
    ::testing::Values(
        TArgumentsCase{"None", {}, "ShowTVXOnTop"},
        TArgumentsCase{"Autorun", {"-autorun", kUrl1}, "TVXAddUrlMessage [] []"},
        TArgumentsCase{"Url", {kUrl1}, "TVXAddUrlMessage [http://example.test/one.zip] []"},
        TArgumentsCase{"UrlAndReferrer",
                       {kUrl2, kRef2},
                       "TVXAddUrlMessage [ftp://example.test/two.zip] "
                       "[http://example.test/page2]"},
        TArgumentsCase{"AddUrlAndReferrer",
                       {"-addurl", "some page"},
                       "TVXAddUrlMessage [-addurl] [some page]"},
        TArgumentsCase{"NotAUrl", {"hello", kRef1}, "TVXAddUrlMessage [] []"},
        TArgumentsCase{"OtherScheme", {"file:///etc/hosts.txt"}, "TVXAddUrlMessage [] []"},
        TArgumentsCase{"LongSignedUrl", {kSignedUrl}, kSignedSeen.c_str()},
        TArgumentsCase{"TooLongUrl",
                       {"https://example.test/a?" + std::string(9000, 'q')},
                       "TVXAddUrlMessage [] []"},
        TArgumentsCase{"ThreeUrls", {kUrl1, kUrl2, kSignedUrl}, kThreeSeen.c_str()},
        TArgumentsCase{
            "ThreeArgumentsOneNoAddress", {kUrl1, "hello", kUrl2}, kTwoOfThreeSeen.c_str()}),
    [](const auto& test) { return std::string(test.param.Name); });

// More addresses than one message may carry go as several, in order, all of them; the
// settings' slot is never written.
TEST_F(QtHandOffTest, ABatchLargerThanOneMessageArrivesWholeInOrder) {
  std::vector<std::string> urls;
  std::size_t bytes = 0;
  for (int i = 0; bytes <= kMaxAddressBatchBytes; ++i) {
    urls.push_back(kSignedUrl + std::to_string(i));
    bytes += urls.back().size() + 1;
  }
  TInProcessReceiver receiver;
  ASSERT_TRUE(receiver.Listen());
  TSecondInstance second(urls);
  EXPECT_EQ(second.Result(), THandOffResult::Handled);
  ASSERT_EQ(receiver.Seen().size(), 2u);
  std::string expected = kAddUrlsMessage;
  for (const std::string& url : urls)
    expected += " [" + url + "]";
  std::string seen = receiver.Seen()[0];
  seen += receiver.Seen()[1].substr(std::string(kAddUrlsMessage).size());
  EXPECT_TRUE(seen == expected);
  EXPECT_EQ(Slot("AddingURL"), "");
}

TEST_F(QtHandOffTest, ASecondInstanceWaitsForAFirstThatIsStillStarting) {
  TInProcessReceiver receiver;
  TSecondInstance second({kUrl1});
  // The slot is written just before the message goes out, which finds nobody listening.
  ASSERT_TRUE(RunUntilSeen([&] { return Slot("AddingURL") == kUrl1; }));
  ASSERT_TRUE(receiver.Listen());
  EXPECT_EQ(second.Result(), THandOffResult::Handled);
  EXPECT_EQ(receiver.Seen(),
            std::vector<std::string>{"TVXAddUrlMessage [http://example.test/one.zip] []"});
}

// A second start hands over without trying for the instance lock only while an instance holds
// the lock and takes connections: not when nobody runs, nor while the first is still starting
// (lock, no socket yet), nor after the receiver has gone. The look delivers nothing.
TEST_F(QtHandOffTest, ARunningInstanceListensOnlyWithItsLockHeldAndItsSocketTaken) {
  EXPECT_FALSE(RunningInstanceListens());
  TSingleInstance first(kProgramTitle);
  ASSERT_TRUE(first.Acquire());
  EXPECT_FALSE(RunningInstanceListens());
  {
    TInProcessReceiver receiver;
    ASSERT_TRUE(receiver.Listen());
    EXPECT_TRUE(RunningInstanceListens());
    const auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    RunUntilSeen([&] { return std::chrono::steady_clock::now() >= later; });
    EXPECT_TRUE(receiver.Seen().empty());
  }
  EXPECT_FALSE(RunningInstanceListens());
}

// The browser's host finds the instance lock taken and nobody listening: the program is still
// starting (here this test holds the lock and listens late). The host waits for it instead
// of losing the browser's download or starting a second program.
TEST_F(QtHandOffTest, ABrowserHandOffWaitsForAnInstanceThatIsStillStarting) {
  TSingleInstance starting(kProgramTitle);
  ASSERT_TRUE(starting.Acquire());
  TPeer sender({"handoff", QString::fromStdString(kUrl1), QString::fromStdString(kRef1),
                QString::number(kStartingInstanceWaitMs)});
  ASSERT_TRUE(sender.WaitFor("sending\n"));
  ASSERT_TRUE(RunUntilSeen([&] { return Slot("AddingURL") == kUrl1; }));
  const auto late = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  RunUntilSeen([&] { return std::chrono::steady_clock::now() >= late; });
  EXPECT_EQ(sender.Output().find("NoReceiver"), std::string::npos) << sender.Output();

  TInProcessReceiver receiver;
  ASSERT_TRUE(receiver.Listen());
  ASSERT_TRUE(sender.WaitForExit());
  EXPECT_EQ(sender.ExitCode(), 0) << sender.Output();
  EXPECT_EQ(receiver.Seen(),
            std::vector<std::string>{"TVXAddUrlMessage [" + kUrl1 + "] [" + kRef1 + "]"});
}

// The browser's host has just started the program, which has not even taken the instance
// lock yet: the hand-off waits for it to take the lock and listen. A program that never comes
// up leaves NoReceiver and an empty slot, after the bounded wait for its lock.
TEST_F(QtHandOffTest, AProgramJustStartedIsWaitedForUntilItListens) {
  std::optional<THandOffResult> result;
  std::thread sender([&] {
    TIniRegistryStore store(TIniRegistryStore::DefaultFolder());
    TProgramRegistry registry("Tarvex", &store);
    const THandOffResult sent = HandOffURL(registry, kUrl1, kRef1, kStartingInstanceWaitMs, {},
                                           THandOffReceiver::JustStarted);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&result, sent] { result = sent; }, Qt::QueuedConnection);
  });
  {
    const bool written = RunUntilSeen([&] { return Slot("AddingURL") == kUrl1; });
    EXPECT_TRUE(written);
    EXPECT_FALSE(InstanceLockHeld(kProgramTitle));
    TSingleInstance starting(kProgramTitle);
    EXPECT_TRUE(starting.Acquire());
    TInProcessReceiver receiver;
    EXPECT_TRUE(receiver.Listen());
    RunUntil([&] { return result.has_value(); });
    sender.join();
    EXPECT_EQ(result, THandOffResult::Handled);
    EXPECT_EQ(receiver.Seen(),
              std::vector<std::string>{"TVXAddUrlMessage [" + kUrl1 + "] [" + kRef1 + "]"});
  }
  // Nobody takes the lock this time.
  EXPECT_EQ(HandOffURL(registry_, kUrl2, kRef2, kStartingInstanceWaitMs, {},
                       THandOffReceiver::JustStarted),
            THandOffResult::NoReceiver);
  EXPECT_EQ(Slot("AddingURL"), "");
}

}  // namespace
