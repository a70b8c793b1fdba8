#include <signal.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "base/IniRegistryStore.h"
#include "base/ProgramRegistry.h"
#include "base/WholeFile.h"
#include "engine/BrowserContext.h"
#include "platform/QtRuntimeTestSupport.h"
#include "programs/browserhost/BrowserContextJson.h"
#include "programs/browserhost/NativeMessaging.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPatienceMs = 60000;

std::string ReadText(const fs::path& file) {
  std::string text;
  ReadWholeFile(file.string(), text);
  return text;
}

// The program the host starts, played by a script: it records its arguments, takes a while
// before it listens, as a program loading its list does, and then becomes the test peer's
// receiver, which prints what it takes.
class TStandIn {
 public:
  explicit TStandIn(const fs::path& folder)
      : Program(folder / "tvx-stand-in"),
        Arguments(folder / "arguments"),
        Received(folder / "received"),
        pid_(folder / "pid") {
    std::ofstream(Program) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << Arguments.string()
                           << "'\necho $$ > '" << pid_.string() << "'\nsleep 1\nexec '"
                           << TVX_HANDOFF_PEER << "' receiver > '" << Received.string() << "'\n";
    fs::permissions(Program, fs::perms::owner_all);
  }
  // The receiver stays until it is stopped; exec kept the script's process id.
  ~TStandIn() {
    const std::string pid = ReadText(pid_);
    if (!pid.empty()) ::kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
  }
  TStandIn(const TStandIn&) = delete;
  TStandIn& operator=(const TStandIn&) = delete;

  const fs::path Program;
  const fs::path Arguments;
  const fs::path Received;

 private:
  const fs::path pid_;
};

std::string Framed(const QJsonObject& request) {
  const std::string body = QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString();
  std::ostringstream out;
  EXPECT_TRUE(WriteFrame(out, body));
  return out.str();
}

// With nothing running, the real host starts the program without arguments and hands it the
// address with the browser's cookies and User-Agent once it listens: the first download
// behind a login has what it needs. The cookie is on no command line, in no settings file
// and in nothing the host logs.
TEST(HostStartsProgram, TheStartedProgramGetsTheAddressWithTheBrowsersCookies) {
  TIsolatedSession session;
  TStandIn program(session.Folder());
  TIniRegistryStore store(session.ConfigFolder() + "/Orvel");
  TProgramRegistry registry("Tarvex", &store);
  ASSERT_TRUE(registry.WriteValue("ExeFile", program.Program.string()));

  const QString url = "http://127.0.0.1:8080/private/a.zip";
  const QString page = "http://127.0.0.1:8080/login.html";
  const QJsonObject request{{"request", "AddURL"},
                            {"url", url},
                            {"referer", page},
                            {"userAgent", "Mozilla/5.0 Test"},
                            {"cookies", QJsonArray{QJsonObject{{"name", "session"},
                                                               {"value", "cookiesecret"},
                                                               {"domain", "127.0.0.1"},
                                                               {"hostOnly", true},
                                                               {"path", "/"}}}}};
  const std::string context =
      FormatBrowserContext(url.toStdString(), BrowserContextFromJson(request));
  ASSERT_NE(context.find("cookiesecret"), std::string::npos);

  QProcess host;
  host.start(QString(TVX_BUILD_DIR) + "/tvx-browser-host", {});
  ASSERT_TRUE(host.waitForStarted(kPatienceMs));
  host.write(QByteArray::fromStdString(Framed(request)));
  host.closeWriteChannel();
  ASSERT_TRUE(host.waitForFinished(kPatienceMs));
  std::istringstream replies(host.readAllStandardOutput().toStdString());
  const TFrame reply = ReadFrame(replies);
  ASSERT_EQ(reply.Status, TFrameStatus::Message);
  const QJsonObject answer =
      QJsonDocument::fromJson(QByteArray::fromStdString(reply.Body)).object();
  EXPECT_TRUE(answer.value("ok").toBool()) << reply.Body;
  EXPECT_EQ(answer.value("result").toString(), "Started") << reply.Body;

  EXPECT_EQ(ReadText(program.Arguments), "0\n");  // started bare
  EXPECT_EQ(ReadText(program.Received),
            "listening\ncontext " + std::to_string(context.size()) + " " +
                std::to_string(std::hash<std::string>{}(context)) + "\ntook TVXAddUrlMessage " +
                url.toStdString() + " " + page.toStdString() + "\n");
  EXPECT_EQ(ReadText(store.FileOf(TRegistryRoot::CurrentUser)).find("cookiesecret"),
            std::string::npos);
  EXPECT_EQ(host.readAllStandardError().toStdString().find("cookiesecret"), std::string::npos);
}

}  // namespace
