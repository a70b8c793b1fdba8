#include "browser/host/HostManifests.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "catalogue/BrowserBar.h"
#include "fakes/MemoryRegistryStore.h"
#include "fakes/TestPaths.h"
#include "platform/IniRegistryStore.h"

namespace fs = std::filesystem;

namespace {

QJsonObject ReadJson(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  QJsonParseError error;
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray::fromStdString(text.str()), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << file;
  return document.object();
}

const fs::path kChromium = ".config/chromium/NativeMessagingHosts/org.tarvex.browser_host.json";
const fs::path kChrome = ".config/google-chrome/NativeMessagingHosts/org.tarvex.browser_host.json";
const fs::path kFirefox = ".mozilla/native-messaging-hosts/org.tarvex.browser_host.json";

TEST(HostManifestsTest, ManifestsGoToTheBrowsersTheUserHasAndComeOffAgain) {
  TTempFolder home;
  fs::create_directories(home.Path() / ".config/chromium");
  fs::create_directories(home.Path() / ".mozilla");
  TMemoryRegistryStore store;
  const fs::path host = "/opt/tarvex dir/bin/tvx-browser-host";

  const TRegistrationResult registered =
      RegisterHost(home.Path(), home.Path() / ".config", host, store);
  ASSERT_TRUE(registered.Ok) << registered.Error;
  EXPECT_EQ(registered.Changed.size(), 2u);
  EXPECT_TRUE(BarRegistered(store));
  EXPECT_FALSE(fs::exists(home.Path() / kChrome));

  const QJsonObject chromium = ReadJson(home.Path() / kChromium);
  EXPECT_EQ(chromium.value("name").toString(), kHostName);
  EXPECT_EQ(chromium.value("path").toString().toStdString(), host.string());
  EXPECT_EQ(chromium.value("type").toString(), "stdio");
  EXPECT_EQ(chromium.value("allowed_origins").toArray(),
            QJsonArray{QString("chrome-extension://") + kChromiumExtensionId + "/"});
  const QJsonObject firefox = ReadJson(home.Path() / kFirefox);
  EXPECT_EQ(firefox.value("path").toString().toStdString(), host.string());
  EXPECT_EQ(firefox.value("allowed_extensions").toArray(), QJsonArray{kFirefoxExtensionId});

  const TRegistrationResult removed = UnregisterHost(home.Path(), home.Path() / ".config", store);
  ASSERT_TRUE(removed.Ok) << removed.Error;
  EXPECT_EQ(removed.Changed.size(), 2u);
  EXPECT_FALSE(fs::exists(home.Path() / kChromium));
  EXPECT_FALSE(fs::exists(home.Path() / kFirefox));
  EXPECT_FALSE(BarRegistered(store));
  // Removing again finds nothing to do and still succeeds.
  EXPECT_TRUE(UnregisterHost(home.Path(), home.Path() / ".config", store).Ok);
}

TEST(HostManifestsTest, RegistrationNeedsABrowserAndAnAbsoluteHost) {
  TTempFolder home;
  TMemoryRegistryStore store;
  EXPECT_FALSE(RegisterHost(home.Path(), home.Path() / ".config", "/opt/h", store).Ok);
  EXPECT_FALSE(BarRegistered(store));
  fs::create_directories(home.Path() / ".config/google-chrome");
  EXPECT_FALSE(RegisterHost(home.Path(), home.Path() / ".config", "bin/h", store).Ok);
  EXPECT_FALSE(BarRegistered(store));
  store.ReadOnly = true;
  EXPECT_FALSE(RegisterHost(home.Path(), home.Path() / ".config", "/opt/h", store).Ok);
}

TEST(HostManifestsTest, PathsWithQuotesStayValidJson) {
  const QJsonDocument document = QJsonDocument::fromJson(
      QByteArray::fromStdString(HostManifest("/opt/a \"b\"\\c\n/host", false)));
  EXPECT_EQ(document.object().value("path").toString(), "/opt/a \"b\"\\c\n/host");
}

// The helper program as the settings dialog runs it, under a test HOME.
TEST(HostManifestsTest, HelperNamesTheHostBesideItByItsAbsolutePath) {
  TTempFolder home;
  fs::create_directories(home.Path() / ".config/chromium");
  const fs::path helper = fs::path(TVX_BUILD_DIR) / kBarRegisterProgram;
  auto run = [&](const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.Path().string()));
    environment.insert("XDG_CONFIG_HOME",
                       QString::fromStdString((home.Path() / ".config").string()));
    process.setProcessEnvironment(environment);
    process.start(QString::fromStdString(helper.string()), arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    return process.exitCode();
  };
  TIniRegistryStore store(home.Path() / ".config/Orvel");

  EXPECT_EQ(run({"register"}), 0);
  const QJsonObject manifest = ReadJson(home.Path() / kChromium);
  EXPECT_EQ(manifest.value("path").toString().toStdString(),
            (fs::path(TVX_BUILD_DIR) / kHostProgram).string());
  EXPECT_TRUE(BarRegistered(store));

  EXPECT_EQ(run({"unregister"}), 0);
  EXPECT_FALSE(fs::exists(home.Path() / kChromium));
  EXPECT_FALSE(BarRegistered(store));
  EXPECT_EQ(run({}), 2);
  EXPECT_EQ(run({"--register"}), 2);
}

}  // namespace
