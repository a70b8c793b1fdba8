#include "browser/host/HostManifests.h"

#include <fstream>
#include <system_error>

#include "catalogue/BrowserBar.h"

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

fs::path ManifestFile(const TBrowserFolder& browser) {
  return browser.ManifestFolder / (std::string(kHostName) + ".json");
}

// Whole or not at all: a browser must never read half a manifest.
bool WriteFileAtomically(const fs::path& file, const std::string& text) {
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error) return false;
  const fs::path temporary = file.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      fs::remove(temporary, error);
      return false;
    }
  }
  fs::rename(temporary, file, error);
  if (error) fs::remove(temporary, error);
  return !error;
}

}  // namespace

std::vector<TBrowserFolder> KnownBrowsers(const fs::path& home, const fs::path& configHome) {
  return {
      {"chromium", configHome / "chromium", configHome / "chromium" / "NativeMessagingHosts",
       false},
      {"google-chrome", configHome / "google-chrome",
       configHome / "google-chrome" / "NativeMessagingHosts", false},
      {"firefox", home / ".mozilla", home / ".mozilla" / "native-messaging-hosts", true},
  };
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

TRegistrationResult RegisterHost(const fs::path& home, const fs::path& configHome,
                                 const fs::path& hostPath, TRegistryStore& store) {
  TRegistrationResult result;
  if (!hostPath.is_absolute()) {
    result.Error = "the host's path is not absolute: " + hostPath.string();
    return result;
  }
  for (const TBrowserFolder& browser : KnownBrowsers(home, configHome)) {
    std::error_code error;
    if (!fs::is_directory(browser.Profile, error)) continue;
    const fs::path file = ManifestFile(browser);
    if (!WriteFileAtomically(file, HostManifest(hostPath.string(), browser.Firefox))) {
      result.Error = "cannot write " + file.string();
      return result;
    }
    result.Changed.push_back(file);
  }
  if (result.Changed.empty()) {
    result.Error = "no Chromium, Chrome or Firefox profile found for this user";
    return result;
  }
  if (!SetBarRegistered(store, true)) {
    result.Error = "cannot store the registration in the settings";
    return result;
  }
  result.Ok = true;
  return result;
}

TRegistrationResult UnregisterHost(const fs::path& home, const fs::path& configHome,
                                   TRegistryStore& store) {
  TRegistrationResult result;
  for (const TBrowserFolder& browser : KnownBrowsers(home, configHome)) {
    const fs::path file = ManifestFile(browser);
    std::error_code error;
    if (!fs::exists(fs::symlink_status(file, error))) continue;
    if (!fs::remove(file, error) || error) {
      result.Error = "cannot remove " + file.string();
      return result;
    }
    result.Changed.push_back(file);
  }
  if (!SetBarRegistered(store, false)) {
    result.Error = "cannot store the registration in the settings";
    return result;
  }
  result.Ok = true;
  return result;
}
