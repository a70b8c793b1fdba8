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
#include "catalogue/ProgrammOptions.h"
#include "catalogue/RegOrvel.h"
#include "fakes/RealServers.h"
#include "platform/IniRegistryStore.h"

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

  // True once a first instance listens for hand-offs (its socket is in the runtime folder).
  bool Listening() const {
    std::error_code error;
    for (const auto& item : fs::directory_iterator(runtime_, error))
      if (item.path().extension() == ".socket") return true;
    return false;
  }

  TIniRegistryStore Store() { return TIniRegistryStore(Folder.Path() / "config" / "Orvel"); }

  // Starts tvx with the arguments; the process is kept until the rig goes.
  QProcess& Start(const QStringList& args) {
    auto& process = processes_.emplace_back(std::make_unique<QProcess>());
    process->setProcessEnvironment(env_);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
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

  {
    TFakePlatform fake;  // the settings' defaults read the clock
    TIniRegistryStore store = rig.Store();
    TProgrammOptions options(nullptr, &store);
    options.SetDefaults();
    options.IShowAddDialog = false;
    options.ShowDownloadCompleteDialog = false;
    options.LaunchOnStartup = false;
    options.DefaultSaveFolder = (root / "saved").string() + "/";
    options.Save();
    TOrvelRegistry registry("Tarvex", &store);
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
    TOrvelRegistry registry("Tarvex", &store);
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
  EXPECT_EQ(TOrvelRegistry("Tarvex", &store).ReadValue("MainFormWidth"), "640");
}

}  // namespace
