// The real program end to end: two tvx processes, a URL handed from the second to the first,
// the download from a real nginx, the end on SIGTERM with everything saved, and a new start
// that finds it all again.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include <stdlib.h>

#include "MainWindowRig.h"
#include "base/IniRegistryStore.h"
#include "base/ProgramRegistry.h"
#include "downloads/ProgramOptions.h"
#include "fakes/RealServers.h"
#include "qtplatform/HandOff.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TProgramRig {
 public:
  TProgramRig() {
    MainWindowTestApplication();
    const fs::path root = Folder.Path();
    for (const char* name : {"home", "config/Orvel", "www", "saved"})
      fs::create_directories(root / name);
    // A short path: the hand-off socket's name must fit a socket address.
    char runtime[] = "/tmp/tvx-runtime-XXXXXX";
    runtime_ = mkdtemp(runtime) != nullptr ? runtime : "";
    EXPECT_FALSE(runtime_.empty());
    // fontconfig's own blocks, kept for the process's life, are no leak of the program's.
    std::ofstream(root / "lsan.supp") << "leak:libfontconfig.so\n";
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert("TARVEX_HOME", QString::fromStdString((root / "home").string()));
    env_.insert("XDG_CONFIG_HOME", QString::fromStdString((root / "config").string()));
    env_.insert("XDG_DATA_HOME", QString::fromStdString((root / "home").string()));
    env_.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_));
    env_.insert("LSAN_OPTIONS",
                QString::fromStdString("suppressions=" + (root / "lsan.supp").string()));
    env_.insert("QT_QPA_PLATFORM", "offscreen");
    fs::copy(SourceFile("data/Languages"), root / "home" / "Languages");
  }

  // True while a process listens for hand-offs in the rig's runtime folder. The kernel's table
  // of local sockets is asked, not the folder: a killed instance leaves its socket file behind.
  bool Listening() const {
    std::ifstream table("/proc/net/unix");
    for (std::string line; std::getline(table, line);)
      if (line.find(" " + runtime_ + "/") != std::string::npos) return true;
    return false;
  }

  TIniRegistryStore Store() { return TIniRegistryStore(Folder.Path() / "config" / "Orvel"); }

  // Settings for a program that downloads a handed-off URL at once into saved/, without a
  // dialog to answer.
  void SaveOptions() {
    TFakePlatform fake;  // the settings' defaults read the clock
    TIniRegistryStore store = Store();
    TProgramOptions options(nullptr, &store);
    options.SetDefaults();
    // The check for a new version would reach for the product's site: tests stay on loopback.
    options.UseAutoFU = false;
    options.IShowAddDialog = false;
    options.ShowDownloadCompleteDialog = false;
    options.LaunchOnStartup = false;
    options.DefaultSaveFolder = (Folder.Path() / "saved").string() + "/";
    options.Save();
  }

  // The hand-off slot as the instances share it.
  std::string Slot(const char* name) {
    TIniRegistryStore store = Store();
    return TProgramRegistry("Tarvex", &store).ReadValue(name);
  }

  // Starts tvx with the arguments; the process is kept until the rig goes. Its standard error
  // is kept for the test when asked, else both channels go to the test's own.
  QProcess& Start(const QStringList& args, bool keepErrors = false) {
    auto& process = processes_.emplace_back(std::make_unique<QProcess>());
    process->setProcessEnvironment(env_);
    process->setProcessChannelMode(keepErrors ? QProcess::ForwardedOutputChannel
                                              : QProcess::ForwardedChannels);
    process->start(QString(TVX_BUILD_DIR) + "/tvx", args);
    EXPECT_TRUE(process->waitForStarted(10000));
    return *process;
  }

  ~TProgramRig() {
    for (auto& process : processes_) {
      if (process->state() == QProcess::NotRunning) continue;
      process->kill();
      process->waitForFinished(10000);
    }
    std::error_code error;
    if (!runtime_.empty()) fs::remove_all(runtime_, error);
  }

  TTempFolder Folder;

 private:
  std::string runtime_;
  QProcessEnvironment env_;
  std::vector<std::unique_ptr<QProcess>> processes_;
};

bool EndGracefully(QProcess& process) {
  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit &&
         process.exitCode() == 0;
}

TEST(Program, ASecondStartHandsItsURLOverTheFirstDownloadsItAndEverythingIsBackNextTime) {
  TProgramRig rig;
  const fs::path root = rig.Folder.Path();
  std::string bytes(300000, '\0');
  std::mt19937 random(7);
  for (char& c : bytes)
    c = static_cast<char>(random());
  std::ofstream(root / "www" / "file.bin", std::ios::binary) << bytes;
  TNginxServer web(root / "nginx", root / "www");
  ASSERT_TRUE(web.Started()) << web.Error();

  rig.SaveOptions();
  {
    TIniRegistryStore store = rig.Store();
    TProgramRegistry registry("Tarvex", &store);
    registry.WriteValue("MainFormTop", "40");
    registry.WriteValue("MainFormLeft", "50");
    registry.WriteValue("MainFormHeight", "420");
    registry.WriteValue("MainFormWidth", "640");
  }

  QProcess& first = rig.Start({});
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Listening(); }, 20000));
  const QString url = QString::fromStdString(web.Url("/file.bin"));
  QProcess& second = rig.Start({url, "http://127.0.0.1/page"});
  ASSERT_TRUE(second.waitForFinished(20000));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(first.state(), QProcess::Running);

  const fs::path saved = root / "saved" / "file.bin";
  EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(saved) && ReadAll(saved) == bytes; }, 30000))
      << "the download did not arrive whole";
  ASSERT_TRUE(EndGracefully(first));

  const std::string list = ReadAll(root / "home" / "lists" / "default.xml");
  EXPECT_NE(list.find(url.toStdString()), std::string::npos);
  EXPECT_NE(list.find("<State>2</State>"), std::string::npos);
  {
    TIniRegistryStore store = rig.Store();
    TProgramRegistry registry("Tarvex", &store);
    EXPECT_EQ(registry.ReadValue("MainFormWindowState"), "0");
    EXPECT_EQ(registry.ReadValue("MainFormWidth"), "640");
    EXPECT_EQ(registry.ReadValue("MainFormHeight"), "420");
    EXPECT_EQ(registry.ReadValue("AddingURL"), "");
  }

  // The next start reads the same list and place, and keeps them at its end.
  ASSERT_FALSE(rig.Listening());  // the socket went with the instance
  QProcess& again = rig.Start({});
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Listening(); }, 20000));
  ASSERT_TRUE(EndGracefully(again));
  EXPECT_EQ(ReadAll(root / "home" / "lists" / "default.xml"), list);
  TIniRegistryStore store = rig.Store();
  EXPECT_EQ(TProgramRegistry("Tarvex", &store).ReadValue("MainFormWidth"), "640");
}

// The first instance stopped: it holds the instance lock and its socket still takes
// connections, but nobody answers. The second start must give up in time, say so and take its
// URL back out of the shared slot.
TEST(Program, ASecondStartGivesUpWithAMessageWhenTheFirstDoesNotAnswer) {
  TProgramRig rig;
  rig.SaveOptions();
  QProcess& first = rig.Start({});
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Listening(); }, 20000));
  const auto pid = static_cast<pid_t>(first.processId());
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);

  QProcess& second = rig.Start({"http://127.0.0.1:9/never.bin"}, true);
  const bool ended = second.waitForFinished(kHandOffTimeoutMs + 15000);
  ::kill(pid, SIGCONT);
  ASSERT_TRUE(ended) << "the second start hung";
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_NE(second.exitCode(), 0);
  EXPECT_NE(second.readAllStandardError().toStdString().find("did not answer in time"),
            std::string::npos);
  EXPECT_EQ(rig.Slot("AddingURL"), "");

  // Woken, the first finds a message for an empty slot and goes on as before.
  EXPECT_EQ(first.state(), QProcess::Running);
  EXPECT_TRUE(EndGracefully(first));
}

TEST(Program, AfterTheFirstWasKilledANewStartBecomesTheFirstAndTakesAHandOff) {
  TProgramRig rig;
  const fs::path root = rig.Folder.Path();
  const std::string bytes = RandomBytes(200000, 11);
  std::ofstream(root / "www" / "file.bin", std::ios::binary) << bytes;
  TNginxServer web(root / "nginx", root / "www");
  ASSERT_TRUE(web.Started()) << web.Error();
  rig.SaveOptions();

  QProcess& killed = rig.Start({});
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Listening(); }, 20000));
  killed.kill();
  ASSERT_TRUE(killed.waitForFinished(10000));
  ASSERT_FALSE(rig.Listening());

  QProcess& first = rig.Start({});
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Listening(); }, 20000));
  QProcess& second = rig.Start({QString::fromStdString(web.Url("/file.bin"))});
  ASSERT_TRUE(second.waitForFinished(20000)) << "the second start took the first's place";
  EXPECT_EQ(second.exitCode(), 0);
  const fs::path saved = root / "saved" / "file.bin";
  EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(saved) && ReadAll(saved) == bytes; }, 30000))
      << "the download did not arrive whole";
  EXPECT_TRUE(EndGracefully(first));
}

// "-addurl" hands over a referrer with no URL, a bare start asks to be shown: the first takes
// both and empties the shared slot. A URL with a referrer is fetched with that referrer.
TEST(Program, AddURLAReferrerAndABareStartReachTheFirst) {
  TProgramRig rig;
  const fs::path root = rig.Folder.Path();
  const std::string bytes = RandomBytes(50000, 12);
  std::ofstream(root / "www" / "file.bin", std::ios::binary) << bytes;
  TNginxServer web(root / "nginx", root / "www");
  ASSERT_TRUE(web.Started()) << web.Error();
  rig.SaveOptions();
  QProcess& first = rig.Start({});
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Listening(); }, 20000));

  const QStringList starts[] = {
      {"-addurl", "http://127.0.0.1/add-page"},
      {},
      {QString::fromStdString(web.Url("/file.bin")), "http://127.0.0.1/link-page"}};
  for (const QStringList& args : starts) {
    QProcess& second = rig.Start(args);
    ASSERT_TRUE(second.waitForFinished(20000)) << args.join(' ').toStdString();
    EXPECT_EQ(second.exitCode(), 0) << args.join(' ').toStdString();
    EXPECT_EQ(rig.Slot("AddingURL"), "") << args.join(' ').toStdString();
    EXPECT_EQ(rig.Slot("AddingREF"), "") << args.join(' ').toStdString();
  }
  const fs::path saved = root / "saved" / "file.bin";
  EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(saved) && ReadAll(saved) == bytes; }, 30000));
  EXPECT_NE(web.AccessLog().find("\"http://127.0.0.1/link-page\""), std::string::npos)
      << web.AccessLog();
  EXPECT_EQ(first.state(), QProcess::Running);
  EXPECT_TRUE(EndGracefully(first));
}

// A second start with several addresses hands them all over at once, past the settings'
// slot, and the first downloads every one.
TEST(Program, ASecondStartWithSeveralURLsHandsThemAllOverAtOnce) {
  TProgramRig rig;
  const fs::path root = rig.Folder.Path();
  std::vector<std::string> contents;
  QStringList urls;
  TNginxServer web(root / "nginx", root / "www");
  ASSERT_TRUE(web.Started()) << web.Error();
  for (int i = 0; i < 4; ++i) {
    contents.push_back(RandomBytes(40000 + i, 20 + i));
    std::ofstream(root / "www" / (std::to_string(i) + ".bin"), std::ios::binary) << contents[i];
    urls << QString::fromStdString(web.Url("/" + std::to_string(i) + ".bin"));
  }
  rig.SaveOptions();
  QProcess& first = rig.Start({});
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Listening(); }, 20000));
  const std::string settings = ReadAll(root / "config" / "Orvel" / "HKCU.ini");

  QProcess& second = rig.Start(urls);
  ASSERT_TRUE(second.waitForFinished(20000));
  EXPECT_EQ(second.exitCode(), 0);
  const auto arrived = [&] {
    for (int i = 0; i < 4; ++i) {
      const fs::path saved = root / "saved" / (std::to_string(i) + ".bin");
      if (!fs::exists(saved) || ReadAll(saved) != contents[i]) return false;
    }
    return true;
  };
  EXPECT_TRUE(QTest::qWaitFor(arrived, 30000)) << "not every download arrived whole";
  EXPECT_EQ(ReadAll(root / "config" / "Orvel" / "HKCU.ini"), settings);
  EXPECT_TRUE(EndGracefully(first));
}

// True once the process has the file open whose name ends so.
bool HasOpen(const QProcess& process, const std::string& ending) {
  std::error_code error;
  const fs::path fds = fs::path("/proc") / std::to_string(process.processId()) / "fd";
  for (fs::directory_iterator item(fds, error), end; !error && item != end; item.increment(error)) {
    const std::string target = fs::read_symlink(item->path(), error).string();
    if (!error && target.size() >= ending.size() &&
        target.compare(target.size() - ending.size(), ending.size(), ending) == 0)
      return true;
  }
  return false;
}

// Two second starts at once: while the first is held, one start has written its URL into the
// shared slot and waits for the answer, and the other has come to the slot too. Woken, the
// first must get both URLs, the later one not overwriting the earlier.
TEST(Program, TwoHandOffsInQuickSuccessionBothArrive) {
  TProgramRig rig;
  const fs::path root = rig.Folder.Path();
  const std::string one = RandomBytes(120000, 13);
  const std::string two = RandomBytes(130000, 14);
  std::ofstream(root / "www" / "one.bin", std::ios::binary) << one;
  std::ofstream(root / "www" / "two.bin", std::ios::binary) << two;
  TNginxServer web(root / "nginx", root / "www");
  ASSERT_TRUE(web.Started()) << web.Error();
  rig.SaveOptions();
  QProcess& first = rig.Start({});
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Listening(); }, 20000));
  const auto pid = static_cast<pid_t>(first.processId());
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);

  const QString urlOne = QString::fromStdString(web.Url("/one.bin"));
  QProcess& a = rig.Start({urlOne});
  const bool written = QTest::qWaitFor(
      [&] { return rig.Slot("AddingURL") == urlOne.toStdString(); }, kHandOffTimeoutMs);
  QProcess& b = rig.Start({QString::fromStdString(web.Url("/two.bin"))});
  const bool reached = QTest::qWaitFor([&] { return HasOpen(b, ".handoff.lock"); }, 20000);
  ::kill(pid, SIGCONT);
  ASSERT_TRUE(written && reached);
  ASSERT_TRUE(a.waitForFinished(20000));
  ASSERT_TRUE(b.waitForFinished(20000));
  EXPECT_EQ(a.exitCode(), 0);
  EXPECT_EQ(b.exitCode(), 0);
  const auto arrived = [&](const char* name, const std::string& bytes) {
    const fs::path saved = root / "saved" / name;
    return fs::exists(saved) && ReadAll(saved) == bytes;
  };
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return arrived("one.bin", one) && arrived("two.bin", two); }, 30000));
  EXPECT_TRUE(EndGracefully(first));
}

}  // namespace
