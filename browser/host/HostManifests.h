#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/RegistryStore.h"

// The native host's manifests, which tell each browser where the host is and which add-on
// may start it.
inline constexpr const char* kHostName = "org.tarvex.browser_host";
inline constexpr const char* kHostProgram = "tvx-browser-host";
// Derived from the public key in the add-on's manifest, so it is the same on every machine.
inline constexpr const char* kChromiumExtensionId = "hogdpfohkpdikacdmbfpnbmhlmkihehh";
inline constexpr const char* kFirefoxExtensionId = "browser@tarvex.org";

struct TBrowserFolder {
  std::string Browser;                   // "chromium", "google-chrome", "firefox"
  std::filesystem::path Profile;         // present when the user has this browser
  std::filesystem::path ManifestFolder;  // where the browser looks for host manifests
  bool Firefox = false;
};

// The browsers we know, below the user's home and configuration folder.
std::vector<TBrowserFolder> KnownBrowsers(const std::filesystem::path& home,
                                          const std::filesystem::path& configHome);

// The manifest's JSON text for the host at hostPath (absolute).
std::string HostManifest(const std::string& hostPath, bool firefox);

struct TRegistrationResult {
  bool Ok = false;
  std::vector<std::filesystem::path> Changed;  // manifests written or removed
  std::string Error;
};

// Writes a manifest for each browser the user has and sets the toolbar value. Fails when
// the user has none of them or a manifest could not be written (the value is then left off).
TRegistrationResult RegisterHost(const std::filesystem::path& home,
                                 const std::filesystem::path& configHome,
                                 const std::filesystem::path& hostPath, TRegistryStore& store);
// Removes our manifests wherever they are and clears the toolbar value.
TRegistrationResult UnregisterHost(const std::filesystem::path& home,
                                   const std::filesystem::path& configHome, TRegistryStore& store);
