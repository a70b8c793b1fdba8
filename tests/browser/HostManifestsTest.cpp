/*
 * Tests native-messaging host registration against a fake machine built in a temporary folder,
 * with its own home, PATH folder and installation root. RegisterHost finds browsers that are
 * installed (a runnable program on PATH, a snap or Flatpak root) or used (a profile folder under
 * home), writes a manifest naming the host for each, and marks the bar registered in a store.
 * UnregisterHost removes only manifests that name this host, along with the folders it created.
 * RenewHostManifests rewrites manifests that name another host, and HostManifest produces the
 * exact text each manifest holds. The last tests run the built helper program and read the
 * packaged manifests.
 */
#include "qtplatform/HostManifests.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "app/BrowserBar.h"
#include "base/IniRegistryStore.h"
#include "fakes/MemoryRegistryStore.h"
#include "fakes/TestPaths.h"
#include "fakes/WithoutFileModeOverride.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened yields an empty string, since the stream then gives nothing to
// copy.
std::string ReadText(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// An invalid file records a test failure without ending the test and returns the empty object Qt
// gives for a null document.
QJsonObject ReadJson(const fs::path& file) {
  QJsonParseError error;
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray::fromStdString(ReadText(file)), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << file;
  return document.object();
}

// Missing parent folders are created first, so a test can place a file anywhere below the fake
// home.
void WriteText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// With executable=false the script is only readable, which checks that the search of PATH looks at
// the mode and not just the name.
void MakeProgram(const fs::path& file, bool executable = true) {
  WriteText(file, "#!/bin/sh\n");
  fs::permissions(file, executable ? fs::perms::owner_all : fs::perms::owner_read);
}

// Every browser's manifest has this file name; the paths below are relative to home, which is how
// ManifestsBelowHome reports them.
const fs::path kManifest = "org.tarvex.browser_host.json";
const fs::path kChromium = ".config/chromium/NativeMessagingHosts" / kManifest;
const fs::path kChrome = ".config/google-chrome/NativeMessagingHosts" / kManifest;
const fs::path kBrave = ".config/BraveSoftware/Brave-Browser/NativeMessagingHosts" / kManifest;
const fs::path kVivaldi = ".config/vivaldi/NativeMessagingHosts" / kManifest;
const fs::path kEdge = ".config/microsoft-edge/NativeMessagingHosts" / kManifest;
const fs::path kFirefox = ".mozilla/native-messaging-hosts" / kManifest;
const fs::path kSnapChromium = "snap/chromium/common/chromium/NativeMessagingHosts" / kManifest;
const fs::path kSnapFirefox = "snap/firefox/common/.mozilla/native-messaging-hosts" / kManifest;
const fs::path kFlatpakChromium =
    ".var/app/org.chromium.Chromium/config/chromium/NativeMessagingHosts" / kManifest;
const fs::path kFlatpakFirefox =
    ".var/app/org.mozilla.firefox/.mozilla/native-messaging-hosts" / kManifest;

// A machine in a folder: the user's home, a folder on PATH and the root of the snap and
// Flatpak installations.
struct TMachine {
  TTempFolder Folder;
  fs::path Home = Folder.Path() / "home";
  fs::path Bin = Folder.Path() / "bin";
  fs::path Root = Folder.Path() / "root";
  // Members are initialised in declaration order, so Home, Bin and Root already hold their paths
  // when Places is built from them.
  TBrowserPlaces Places{Home, Home / ".config", {Bin}, Root};
  TMachine() {
    for (const fs::path& folder : {Home, Bin, Root})
      fs::create_directories(folder);
  }
  // Every manifest of ours below home, relative to it, is collected. Comparing the whole set
  // catches an extra file as well as a missing one, while other hosts' manifests are skipped by
  // their name.
  std::set<fs::path> ManifestsBelowHome() const {
    std::set<fs::path> found;
    for (const auto& item : fs::recursive_directory_iterator(Home))
      if (item.path().filename() == kManifest) found.insert(fs::relative(item.path(), Home));
    return found;
  }
};

// The space in the folder checks that the path reaches the manifest unbroken.
const fs::path kHost = "/opt/tarvex dir/bin/tvx-browser-host";

TEST(HostManifestsTest, EveryInstalledOrUsedBrowserGetsTheManifestAndUnregisterTakesOnlyOurs) {
  TMachine machine;
  const fs::path& home = machine.Home;
  fs::create_directories(home / ".config/chromium/Default");  // used
  MakeProgram(machine.Bin / "vivaldi");                       // installed, never started
  MakeProgram(machine.Bin / "brave-browser", false);          // not a program
  fs::create_directories(home / ".mozilla/firefox");          // used
  fs::create_directories(machine.Root / "snap/firefox");      // installed snap
  fs::create_directories(home / ".local/share/flatpak/app/org.chromium.Chromium");  // Flatpak
  // Another host in a folder we write to, and a manifest of ours from another installation.
  WriteText(home / ".config/chromium/NativeMessagingHosts/other.host.json", "{}");
  TMemoryRegistryStore store;

  // Brave is absent from the result because its file on PATH is not runnable; Vivaldi counts
  // although it has no profile.
  const TRegistrationResult registered = RegisterHost(machine.Places, kHost, store);
  ASSERT_TRUE(registered.Ok) << registered.Error;
  // The list is compared in order, so the order in which RegisterHost reports browsers is part of
  // what is tested.
  EXPECT_EQ(registered.Browsers,
            (std::vector<std::string>{"Chromium", "Vivaldi", "Firefox", "Firefox (snap)",
                                      "Chromium (Flatpak)"}));
  EXPECT_EQ(machine.ManifestsBelowHome(),
            (std::set<fs::path>{kChromium, kVivaldi, kFirefox, kSnapFirefox, kFlatpakChromium}));
  EXPECT_TRUE(BarRegistered(store));
  // Chromium-based manifests allow the extension by its chrome-extension origin; the Firefox ones
  // below list the extension id under allowed_extensions instead.
  for (const fs::path& file : {kChromium, kVivaldi, kFlatpakChromium}) {
    const QJsonObject manifest = ReadJson(home / file);
    EXPECT_EQ(manifest.value("name").toString(), kHostName) << file;
    EXPECT_EQ(manifest.value("path").toString().toStdString(), kHost.string()) << file;
    EXPECT_EQ(manifest.value("type").toString(), "stdio") << file;
    EXPECT_EQ(manifest.value("allowed_origins").toArray(),
              QJsonArray{QString("chrome-extension://") + kChromiumExtensionId + "/"})
        << file;
  }
  for (const fs::path& file : {kFirefox, kSnapFirefox}) {
    const QJsonObject manifest = ReadJson(home / file);
    EXPECT_EQ(manifest.value("path").toString().toStdString(), kHost.string()) << file;
    EXPECT_EQ(manifest.value("allowed_extensions").toArray(), QJsonArray{kFirefoxExtensionId})
        << file;
  }

  // Firefox's manifest now names another installation's host: it is not this one's to remove.
  WriteText(home / kFirefox, HostManifest("/usr/lib/tarvex/tvx-browser-host", true));
  // Firefox's manifest now names another path than kHost, so it stays and drops out of
  // removed.Browsers, while the bar's store entry is still cleared.
  const TRegistrationResult removed = UnregisterHost(machine.Places, kHost, store);
  ASSERT_TRUE(removed.Ok) << removed.Error;
  EXPECT_EQ(removed.Browsers, (std::vector<std::string>{"Chromium", "Vivaldi", "Firefox (snap)",
                                                        "Chromium (Flatpak)"}));
  EXPECT_EQ(machine.ManifestsBelowHome(), std::set<fs::path>{kFirefox});
  EXPECT_FALSE(BarRegistered(store));
  // What registration made for a browser never started is gone; what was there stays.
  EXPECT_FALSE(fs::exists(home / ".config/vivaldi"));
  EXPECT_FALSE(fs::exists(home / "snap/firefox/common/.mozilla"));
  EXPECT_FALSE(fs::exists(home / ".var/app/org.chromium.Chromium/config/chromium"));
  EXPECT_TRUE(fs::exists(home / ".config/chromium/Default"));
  EXPECT_EQ(ReadText(home / ".config/chromium/NativeMessagingHosts/other.host.json"), "{}");
  // Removing again finds nothing to do and still succeeds.
  EXPECT_TRUE(UnregisterHost(machine.Places, kHost, store).Ok);
}

TEST(HostManifestsTest, EachKindOfPresenceFindsItsBrowser) {
  const struct {
    const char* Case;
    std::function<void(TMachine&)> Make;
    fs::path Manifest;
  } cases[] = {
      {"chrome profile",
       [](TMachine& m) { fs::create_directories(m.Home / ".config/google-chrome"); }, kChrome},
      {"brave program", [](TMachine& m) { MakeProgram(m.Bin / "brave-browser"); }, kBrave},
      {"edge program", [](TMachine& m) { MakeProgram(m.Bin / "microsoft-edge-stable"); }, kEdge},
      {"firefox-esr program", [](TMachine& m) { MakeProgram(m.Bin / "firefox-esr"); }, kFirefox},
      {"chromium-browser program", [](TMachine& m) { MakeProgram(m.Bin / "chromium-browser"); },
       kChromium},
      {"chromium snap", [](TMachine& m) { fs::create_directories(m.Root / "snap/chromium"); },
       kSnapChromium},
      {"chromium snap used", [](TMachine& m) { fs::create_directories(m.Home / "snap/chromium"); },
       kSnapChromium},
      {"firefox flatpak",
       [](TMachine& m) {
         // The system Flatpak installation under the root counts, as well as the per-user one
         // under home used in the first test.
         fs::create_directories(m.Root / "var/lib/flatpak/app/org.mozilla.firefox");
       },
       kFlatpakFirefox},
  };
  // A fresh machine and store per case keep one case's files from making another browser appear;
  // expecting exactly one manifest checks that a sign of one browser enables no other.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    TMachine machine;
    c.Make(machine);
    TMemoryRegistryStore store;
    const TRegistrationResult registered = RegisterHost(machine.Places, kHost, store);
    ASSERT_TRUE(registered.Ok) << registered.Error;
    EXPECT_EQ(machine.ManifestsBelowHome(), std::set<fs::path>{c.Manifest});
  }
}

// Three failures in turn. With no browser, registration says "no browser" and writes nothing. A
// relative host path fails even with Chrome present. A read-only store fails too, so the store
// write is part of success.
TEST(HostManifestsTest, RegistrationNeedsABrowserAndAnAbsoluteHost) {
  TMachine machine;
  TMemoryRegistryStore store;
  const TRegistrationResult none = RegisterHost(machine.Places, "/opt/h", store);
  EXPECT_FALSE(none.Ok);
  EXPECT_NE(none.Error.find("no browser"), std::string::npos) << none.Error;
  EXPECT_FALSE(BarRegistered(store));
  EXPECT_EQ(machine.ManifestsBelowHome(), std::set<fs::path>{});
  fs::create_directories(machine.Home / ".config/google-chrome");
  EXPECT_FALSE(RegisterHost(machine.Places, "bin/h", store).Ok);
  EXPECT_FALSE(BarRegistered(store));
  store.ReadOnly = true;
  EXPECT_FALSE(RegisterHost(machine.Places, "/opt/h", store).Ok);
}

// After an upgrade or a move the program points the user's manifests at its own host again,
// and leaves browsers that had none without one.
TEST(HostManifestsTest, RenewalRewritesOnlyManifestsThatNameAnotherHost) {
  TMachine machine;
  const fs::path& home = machine.Home;
  fs::create_directories(home / ".config/google-chrome");  // used, never registered
  WriteText(home / kChromium, HostManifest("/old/place/tvx-browser-host", false));
  WriteText(home / kFirefox, HostManifest(kHost.string(), true));
  // Text that does not parse counts as naming another host: it is renewed, as the expected set of
  // renewed files shows.
  WriteText(home / kSnapFirefox, "{ half a manifest");
  // The timestamp proves that the manifest already naming kHost is left alone rather than
  // rewritten with the same text.
  const auto before = fs::last_write_time(home / kFirefox);

  // Only existing manifests are renewed: google-chrome has a profile but no manifest, and the
  // final set shows it still gets none.
  const TRenewalResult renewal = RenewHostManifests(machine.Places, kHost);
  const std::vector<fs::path>& renewed = renewal.Renewed;
  EXPECT_TRUE(renewal.Failed.empty());
  EXPECT_EQ(std::set<fs::path>(renewed.begin(), renewed.end()),
            (std::set<fs::path>{home / kChromium, home / kSnapFirefox}));
  EXPECT_EQ(ReadText(home / kChromium), HostManifest(kHost.string(), false));
  EXPECT_EQ(ReadText(home / kSnapFirefox), HostManifest(kHost.string(), true));
  EXPECT_EQ(fs::last_write_time(home / kFirefox), before);
  EXPECT_EQ(machine.ManifestsBelowHome(), (std::set<fs::path>{kChromium, kFirefox, kSnapFirefox}));
  // A second run renews nothing, because every manifest now names kHost.
  EXPECT_EQ(RenewHostManifests(machine.Places, kHost).Renewed, std::vector<fs::path>{});
}

// A manifest that cannot be written leaves the result saying which and why; the caller tells
// the user.
TEST(HostManifestsTest, AManifestThatCannotBeWrittenIsNamedWithItsReason) {
  {
    SCOPED_TRACE("registration, the manifests' folder is a file");
    TMachine machine;
    // A file where the folder should be makes the write fail with ENOTDIR. The error reads exactly
    // "cannot write <manifest>: <reason>", and the bar is not registered.
    WriteText(machine.Home / ".config/chromium/NativeMessagingHosts", "a file");
    TMemoryRegistryStore store;
    const TRegistrationResult registered = RegisterHost(machine.Places, kHost, store);
    EXPECT_FALSE(registered.Ok);
    EXPECT_EQ(registered.Error, "cannot write " + (machine.Home / kChromium).string() + ": " +
                                    std::strerror(ENOTDIR));
    EXPECT_FALSE(BarRegistered(store));
  }
  {
    SCOPED_TRACE("renewal, the manifest's folder is read-only");
    TMachine machine;
    WriteText(machine.Home / kChromium, HostManifest("/old/place/tvx-browser-host", false));
    WriteText(machine.Home / kFirefox, HostManifest("/old/place/tvx-browser-host", true));
    // Firefox's manifest can still be read, but the folder it is in cannot take a new file.
    const fs::path firefoxFolder = (machine.Home / kFirefox).parent_path();
    // The folder loses write permission only for the call and gets it back straight after, before
    // any expectation can end the test.
    const TRenewalResult renewal = [&] {
      TRenewalResult result;
      fs::permissions(firefoxFolder, fs::perms::owner_read | fs::perms::owner_exec);
      WithoutFileModeOverride([&] { result = RenewHostManifests(machine.Places, kHost); });
      fs::permissions(firefoxFolder, fs::perms::owner_all);
      return result;
    }();
    // Chromium is still renewed: one failure does not stop the others. Failed keeps the errno
    // value, not text.
    EXPECT_EQ(renewal.Renewed, std::vector<fs::path>{machine.Home / kChromium});
    ASSERT_EQ(renewal.Failed.size(), 1u);
    EXPECT_EQ(renewal.Failed[0].File, machine.Home / kFirefox);
    EXPECT_EQ(renewal.Failed[0].Error, EACCES);
    // The file itself stays writable, so the EACCES shows that renewal writes a new file in the
    // folder instead of overwriting in place; the old text survives whole.
    EXPECT_EQ(ReadText(machine.Home / kFirefox), HostManifest("/old/place/tvx-browser-host", true));
  }
}

// Quotes, a backslash and a newline in the path must be escaped, so the manifest parses back to
// the same path.
TEST(HostManifestsTest, PathsWithQuotesStayValidJson) {
  const QJsonDocument document = QJsonDocument::fromJson(
      QByteArray::fromStdString(HostManifest("/opt/a \"b\"\\c\n/host", false)));
  EXPECT_EQ(document.object().value("path").toString(), "/opt/a \"b\"\\c\n/host");
}

// The package's system-wide manifests are the ones registration writes, for the host where
// the package puts it.
TEST(HostManifestsTest, SystemWideManifestsNameThePackagedHost) {
  // The packaged manifests in the build tree must equal HostManifest byte for byte, in the
  // Chromium form (false) and the Firefox form (true).
  const fs::path folder = fs::path(TVX_BUILD_DIR) / "packaging/native-messaging-hosts";
  EXPECT_EQ(ReadText(folder / "chromium" / kManifest),
            HostManifest("/usr/lib/tarvex/tvx-browser-host", false));
  EXPECT_EQ(ReadText(folder / "firefox" / kManifest),
            HostManifest("/usr/lib/tarvex/tvx-browser-host", true));
}

// The helper program as the settings dialog runs it, for a user whose browser has never run.
TEST(HostManifestsTest, HelperNamesTheHostBesideItAndTheBrowsersItWroteFor) {
  TMachine machine;
  MakeProgram(machine.Bin / "chromium");
  const fs::path helper = fs::path(TVX_BUILD_DIR) / kBarRegisterProgram;
  // HOME, XDG_CONFIG_HOME and PATH point into the fake machine, so the helper finds only the
  // chromium script in Bin and writes only below the fake home. It waits up to 30 seconds and
  // returns the exit code.
  auto run = [&](const QStringList& arguments, QString* output = nullptr) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(machine.Home.string()));
    environment.insert("XDG_CONFIG_HOME",
                       QString::fromStdString((machine.Home / ".config").string()));
    environment.insert("PATH", QString::fromStdString(machine.Bin.string()));
    process.setProcessEnvironment(environment);
    process.start(QString::fromStdString(helper.string()), arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    if (output != nullptr) *output = QString::fromUtf8(process.readAllStandardOutput());
    return process.exitCode();
  };
  // This store reads the settings folder below the fake home's config folder, to see whether the
  // helper registered the bar.
  TIniRegistryStore store(machine.Home / ".config/Orvel");

  QString output;
  EXPECT_EQ(run({"register"}, &output), 0);
  EXPECT_EQ(output.toStdString(), "wrote " + (machine.Home / kChromium).string() +
                                      " (Chromium)\nregistered for Chromium\n");
  const QJsonObject manifest = ReadJson(machine.Home / kChromium);
  // The manifest names the host program beside the helper in the build folder, not kHost.
  EXPECT_EQ(manifest.value("path").toString().toStdString(),
            (fs::path(TVX_BUILD_DIR) / kHostProgram).string());
  EXPECT_TRUE(BarRegistered(store));

  EXPECT_EQ(run({"unregister"}), 0);
  EXPECT_FALSE(fs::exists(machine.Home / ".config/chromium"));
  EXPECT_FALSE(BarRegistered(store));
  // No argument, or an unknown one such as the dashed form, ends with exit code 2.
  EXPECT_EQ(run({}), 2);
  EXPECT_EQ(run({"--register"}), 2);
}

}  // namespace
