#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/RegistryStore.h"

// The native host's manifests, which tell each browser where the host is and which add-on
// may start it.
inline constexpr const char* kHostName = "org.tarvex.browser_host";
inline constexpr const char* kHostProgram = "tvx-browser-host";
// Derived from the public key in the add-on's manifest, so it is the same on every machine.
inline constexpr const char* kChromiumExtensionId = "hogdpfohkpdikacdmbfpnbmhlmkihehh";
inline constexpr const char* kFirefoxExtensionId = "browser@tarvex.org";

// Where a user's browsers live: the home and configuration folders, the folders of PATH where
// their programs are, and the root below which snap and Flatpak keep installed applications.
struct TBrowserPlaces {
  std::filesystem::path Home;
  std::filesystem::path ConfigHome;
  std::vector<std::filesystem::path> ProgramFolders;
  std::filesystem::path SystemRoot = "/";
};

// HOME, XDG_CONFIG_HOME (else ~/.config) and PATH of this process; Home stays empty when
// HOME is not an absolute path.
TBrowserPlaces BrowserPlacesFromEnvironment();

struct TBrowserFolder {
  std::string Name;                      // as the user knows it: "Chromium", "Firefox (snap)"
  std::filesystem::path UserFolder;      // the browser's own folder, there once it has run
  std::filesystem::path ManifestFolder;  // where the browser looks for host manifests
  // The outermost folder registration may create; unregistration removes the empty ones up to
  // it again.
  std::filesystem::path CreatedFrom;
  bool Firefox = false;
  std::vector<std::string> Programs;              // program names on PATH
  std::vector<std::filesystem::path> AppFolders;  // a snap's or Flatpak's installed app
};

// Every browser we know, whether this user has it or not.
std::vector<TBrowserFolder> KnownBrowsers(const TBrowserPlaces& places);
// The browser is installed (its program on PATH, its snap or Flatpak app) or has a folder.
bool BrowserPresent(const TBrowserFolder& browser, const TBrowserPlaces& places);
std::filesystem::path ManifestFile(const TBrowserFolder& browser);

// The manifest's JSON text for the host at hostPath (absolute).
std::string HostManifest(const std::string& hostPath, bool firefox);

struct TRegistrationResult {
  bool Ok = false;
  std::vector<std::filesystem::path> Changed;  // manifests written or removed
  std::vector<std::string> Browsers;           // the browser of each, in the same order
  std::string Error;  // with the reason a manifest could not be written or removed
};

// Writes a manifest for every browser present for this user, creating the folder where the
// browser has not run yet, and sets the toolbar value. Fails when no browser is present or a
// manifest could not be written (the value is then left off).
TRegistrationResult RegisterHost(const TBrowserPlaces& places,
                                 const std::filesystem::path& hostPath, TRegistryStore& store);
// Removes the manifests that name the host at hostPath, and the folders registration made
// for them when they are left empty, and clears the toolbar value. A manifest naming another
// host of ours (another installation) stays.
TRegistrationResult UnregisterHost(const TBrowserPlaces& places,
                                   const std::filesystem::path& hostPath, TRegistryStore& store);
// A manifest that could not be written, with the errno of the step that failed (0 when not
// known).
struct TManifestFailure {
  std::filesystem::path File;
  int Error = 0;
};

struct TRenewalResult {
  std::vector<std::filesystem::path> Renewed;
  // Left naming the old host; this layer cannot tell the user, the caller reports them.
  std::vector<TManifestFailure> Failed;
};

// Rewrites each of the user's manifests of our host that no longer is the one for hostPath
// (the program was upgraded or moved); writes no new ones.
TRenewalResult RenewHostManifests(const TBrowserPlaces& places,
                                  const std::filesystem::path& hostPath);
