/*
 * Writes, removes and refreshes the per-user manifest files that tell each browser where the
 * native host program is and which add-on may start it. BrowserPlacesFromEnvironment gathers the
 * home, configuration and PATH folders; KnownBrowsers turns them into a fixed table of browser
 * folders, and BrowserPresent filters that table. HostManifest renders the JSON text, and
 * WriteManifestFile puts it in place whole. RegisterHost writes a manifest for each present
 * browser and then sets the toolbar value in the store. UnregisterHost removes only manifests that
 * name this host at hostPath, and RenewHostManifests rewrites existing ones whose text differs.
 */
#include "qtplatform/HostManifests.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "app/BrowserBar.h"
#include "base/AtomicFile.h"

namespace fs = std::filesystem;

namespace {

std::string JsonString(std::string_view text) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += hex[byte >> 4];
      out += hex[byte & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Whole or not at all: a browser must never read half a manifest.
// On failure `error` gets the errno of the step that failed.
bool WriteManifestFile(const fs::path& file, const std::string& text, int& error) {
  std::error_code folderError;
  // An existing folder is no error. When creation fails, `error` keeps its code and the
  // short-circuit skips the write; otherwise `error` starts at 0 and only WriteFileAtomically can
  // set it.
  fs::create_directories(file.parent_path(), folderError);
  error = folderError.value();
  return !folderError && WriteFileAtomically(file, text, TFileMode::KeepReplaced, &error);
}

// A failing step that left no errno (0) is shown as "?".
std::string Reason(int error) {
  return error != 0 ? std::string(std::strerror(error)) : std::string("?");
}

// Gives nullopt for a missing or non-regular file, one that cannot be opened, or a read error; an
// empty file gives "".
std::optional<std::string> ReadFile(const fs::path& file) {
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// Names the host at hostPath under our name; anything that is not such JSON is not.
bool NamesHost(const std::string& text, const fs::path& hostPath) {
  // Unparsable text, or JSON that is not an object, names no host. Both fields must match exactly,
  // and the path is compared as text, so another spelling of the same file does not match.
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return false;
  const QJsonObject manifest = document.object();
  return manifest.value("name").toString() == QLatin1String(kHostName) &&
         manifest.value("path").toString().toStdString() == hostPath.string();
}

// Any one execute bit (owner, group or others) counts; fs::status follows symlinks, so a link to a
// program counts too.
bool Executable(const fs::path& file) {
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  using P = fs::perms;
  return !error && fs::is_regular_file(status) &&
         (status.permissions() & (P::owner_exec | P::group_exec | P::others_exec)) != P::none;
}

// Removes the empty folders from `folder` up to `outermost`, which registration made; never
// one outside `outermost`.
void RemoveEmptyFolders(fs::path folder, const fs::path& outermost) {
  // lexically_relative gives an empty path when the two are unrelated, and ".." first when
  // `folder` lies outside. Example: folder A/B with outermost A removes B if empty, then A if
  // empty, then stops because folder == outermost.
  std::error_code error;
  while (true) {
    const fs::path inside = folder.lexically_relative(outermost);
    if (inside.empty() || *inside.begin() == "..") return;
    // Stops at the first folder that is missing, not a folder or not empty, or on any error.
    if (!fs::is_directory(folder, error) || !fs::is_empty(folder, error) || error) return;
    fs::remove(folder, error);
    if (error || folder == outermost || !folder.has_parent_path()) return;
    folder = folder.parent_path();
  }
}

// An unset variable reads as "".
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

// When HOME is unset or relative, every field except SystemRoot stays empty, so UsablePlaces
// rejects the result. A relative or unset XDG_CONFIG_HOME falls back to home/.config. PATH
// "/usr/bin::/bin" gives two folders, because empty entries are skipped.
TBrowserPlaces BrowserPlacesFromEnvironment() {
  TBrowserPlaces places;
  const fs::path home = Environment("HOME");
  if (home.empty() || !home.is_absolute()) return places;
  places.Home = home;
  const fs::path config = Environment("XDG_CONFIG_HOME");
  places.ConfigHome = config.is_absolute() ? config : home / ".config";
  std::stringstream path(Environment("PATH"));
  for (std::string folder; std::getline(path, folder, ':');)
    if (!folder.empty()) places.ProgramFolders.emplace_back(folder);
  return places;
}

// Ten entries in a fixed order; that order is the order of Changed and Browsers in every result.
std::vector<TBrowserFolder> KnownBrowsers(const TBrowserPlaces& places) {
  const fs::path& home = places.Home;
  const fs::path& config = places.ConfigHome;
  // A browser's program on PATH, or the user's folder of it, makes it present.
  auto native = [&](std::string name, const fs::path& folder, const fs::path& manifests,
                    const fs::path& createdFrom, bool firefox, std::vector<std::string> programs) {
    return TBrowserFolder{std::move(name),     folder, manifests, createdFrom, firefox,
                          std::move(programs), {}};
  };
  // A snap or Flatpak keeps each user's files in its own folder; its installed app makes it
  // present before it has run.
  auto boxed = [&](std::string name, const fs::path& folder, const fs::path& manifests,
                   const fs::path& createdFrom, bool firefox, std::vector<fs::path> apps) {
    return TBrowserFolder{std::move(name), folder, manifests,      createdFrom,
                          firefox,         {},     std::move(apps)};
  };
  // SystemRoot defaults to "/", so root / "var/lib/flatpak/app" is "/var/lib/flatpak/app".
  const fs::path root = places.SystemRoot;
  const fs::path userFlatpaks = home / ".local/share/flatpak/app";
  const fs::path flatpaks = root / "var/lib/flatpak/app";
  const fs::path chromiumBox = home / "snap/chromium/common/chromium";
  const fs::path firefoxBox = home / "snap/firefox/common/.mozilla";
  const fs::path chromiumPak = home / ".var/app/org.chromium.Chromium/config/chromium";
  const fs::path firefoxPak = home / ".var/app/org.mozilla.firefox/.mozilla";
  return {
      native("Chromium", config / "chromium", config / "chromium/NativeMessagingHosts",
             config / "chromium", false, {"chromium", "chromium-browser"}),
      native("Google Chrome", config / "google-chrome",
             config / "google-chrome/NativeMessagingHosts", config / "google-chrome", false,
             {"google-chrome", "google-chrome-stable"}),
      native("Brave", config / "BraveSoftware/Brave-Browser",
             config / "BraveSoftware/Brave-Browser/NativeMessagingHosts", config / "BraveSoftware",
             false, {"brave-browser", "brave"}),
      native("Vivaldi", config / "vivaldi", config / "vivaldi/NativeMessagingHosts",
             config / "vivaldi", false, {"vivaldi", "vivaldi-stable"}),
      native("Microsoft Edge", config / "microsoft-edge",
             config / "microsoft-edge/NativeMessagingHosts", config / "microsoft-edge", false,
             {"microsoft-edge", "microsoft-edge-stable"}),
      native("Firefox", home / ".mozilla", home / ".mozilla/native-messaging-hosts",
             home / ".mozilla", true, {"firefox", "firefox-esr"}),
      boxed("Chromium (snap)", home / "snap/chromium", chromiumBox / "NativeMessagingHosts",
            chromiumBox, false, {root / "snap/chromium"}),
      boxed("Firefox (snap)", home / "snap/firefox", firefoxBox / "native-messaging-hosts",
            firefoxBox, true, {root / "snap/firefox"}),
      boxed("Chromium (Flatpak)", home / ".var/app/org.chromium.Chromium",
            chromiumPak / "NativeMessagingHosts", chromiumPak, false,
            {flatpaks / "org.chromium.Chromium", userFlatpaks / "org.chromium.Chromium"}),
      boxed("Firefox (Flatpak)", home / ".var/app/org.mozilla.firefox",
            firefoxPak / "native-messaging-hosts", firefoxPak, true,
            {flatpaks / "org.mozilla.firefox", userFlatpaks / "org.mozilla.firefox"}),
  };
}

// Checks from cheapest to dearest, and the first match is enough: the user folder, then any
// installed app folder, then each program name in each PATH folder.
bool BrowserPresent(const TBrowserFolder& browser, const TBrowserPlaces& places) {
  std::error_code error;
  if (fs::is_directory(browser.UserFolder, error)) return true;
  for (const fs::path& app : browser.AppFolders)
    if (fs::is_directory(app, error)) return true;
  for (const fs::path& folder : places.ProgramFolders)
    for (const std::string& program : browser.Programs)
      if (Executable(folder / program)) return true;
  return false;
}

fs::path ManifestFile(const TBrowserFolder& browser) {
  return browser.ManifestFolder / (std::string(kHostName) + ".json");
}

std::string HostManifest(const std::string& hostPath, bool firefox) {
  std::string text =
      "{\n  \"name\": " + JsonString(kHostName) +
      ",\n  \"description\": \"Tarvex download manager\",\n  \"path\": " + JsonString(hostPath) +
      ",\n  \"type\": \"stdio\",\n";
  if (firefox)
    text += "  \"allowed_extensions\": [" + JsonString(kFirefoxExtensionId) + "]\n}\n";
  else
    text += "  \"allowed_origins\": [" +
            JsonString(std::string("chrome-extension://") + kChromiumExtensionId + "/") + "]\n}\n";
  return text;
}

namespace {

const char* const kNoBrowser =
    "no browser found for this user: none of Chromium, Google Chrome, Brave, Vivaldi, "
    "Microsoft Edge or Firefox (nor their snap or Flatpak) is installed or has been used";

// Both folders must be absolute; a caller-built TBrowserPlaces may not meet this even when Home is
// set.
bool UsablePlaces(const TBrowserPlaces& places) {
  return places.Home.is_absolute() && places.ConfigHome.is_absolute();
}

}  // namespace

TRegistrationResult RegisterHost(const TBrowserPlaces& places, const fs::path& hostPath,
                                 TRegistryStore& store) {
  TRegistrationResult result;
  // The manifest records hostPath exactly as given, so a relative path is refused before anything
  // is written.
  if (!hostPath.is_absolute()) {
    result.Error = "the host's path is not absolute: " + hostPath.string();
    return result;
  }
  if (!UsablePlaces(places)) {
    result.Error = "the home folder is not an absolute path";
    return result;
  }
  for (const TBrowserFolder& browser : KnownBrowsers(places)) {
    if (!BrowserPresent(browser, places)) continue;
    const fs::path file = ManifestFile(browser);
    int error = 0;
    // The first failed write ends registration with Ok false and the store untouched. Manifests
    // written before it stay on disk and remain listed in Changed.
    if (!WriteManifestFile(file, HostManifest(hostPath.string(), browser.Firefox), error)) {
      result.Error = "cannot write " + file.string() + ": " + Reason(error);
      return result;
    }
    result.Changed.push_back(file);
    result.Browsers.push_back(browser.Name);
  }
  // When no browser is present, nothing is written and the toolbar value is not set.
  if (result.Changed.empty()) {
    result.Error = kNoBrowser;
    return result;
  }
  if (!SetBarRegistered(store, true)) {
    result.Error = "cannot store the registration in the settings";
    return result;
  }
  result.Ok = true;
  return result;
}

TRegistrationResult UnregisterHost(const TBrowserPlaces& places, const fs::path& hostPath,
                                   TRegistryStore& store) {
  TRegistrationResult result;
  // Unusable places skip the file work, yet the toolbar value is still cleared and the result is
  // Ok.
  if (UsablePlaces(places)) {
    for (const TBrowserFolder& browser : KnownBrowsers(places)) {
      const fs::path file = ManifestFile(browser);
      const std::optional<std::string> text = ReadFile(file);
      // Missing files, unparsable ones and manifests naming a different host path are all left
      // alone.
      if (!text || !NamesHost(*text, hostPath)) continue;
      std::error_code error;
      // A file that vanished after it was read makes remove return false with no error code, so it
      // fails with reason "?".
      if (!fs::remove(file, error) || error) {
        result.Error = "cannot remove " + file.string() + ": " + Reason(error.value());
        return result;
      }
      result.Changed.push_back(file);
      result.Browsers.push_back(browser.Name);
      // Prunes only the folders that registration could have made, never past CreatedFrom.
      RemoveEmptyFolders(browser.ManifestFolder, browser.CreatedFrom);
    }
  }
  if (!SetBarRegistered(store, false)) {
    result.Error = "cannot store the registration in the settings";
    return result;
  }
  result.Ok = true;
  return result;
}

TRenewalResult RenewHostManifests(const TBrowserPlaces& places, const fs::path& hostPath) {
  TRenewalResult result;
  // With unusable places or a relative host path, nothing is checked and the result is empty.
  if (!UsablePlaces(places) || !hostPath.is_absolute()) return result;
  for (const TBrowserFolder& browser : KnownBrowsers(places)) {
    const fs::path file = ManifestFile(browser);
    const std::optional<std::string> text = ReadFile(file);
    // Only files that already exist are rewritten; a browser without one gets none.
    if (!text) continue;
    const std::string wanted = HostManifest(hostPath.string(), browser.Firefox);
    if (*text == wanted) continue;
    int error = 0;
    // A failed write is recorded, and the loop goes on to the remaining browsers.
    if (WriteManifestFile(file, wanted, error))
      result.Renewed.push_back(file);
    else
      result.Failed.push_back({file, error});
  }
  return result;
}
