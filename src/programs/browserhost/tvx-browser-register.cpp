// Adds or removes the browser add-on's native host for this user: "register" writes the
// host's manifest for every browser the user has installed or used, "unregister" removes them.
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/BrowserBar.h"
#include "base/IniRegistryStore.h"
#include "qtplatform/HostManifests.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names)
    text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string command = argc == 2 ? argv[1] : "";
  const bool registering = command == kBarRegisterArgument;
  if (!registering && command != kBarUnregisterArgument) {
    std::fprintf(stderr, "usage: %s register|unregister\n", kBarRegisterProgram);
    return kExitUsage;
  }
  const TBrowserPlaces places = BrowserPlacesFromEnvironment();
  if (places.Home.empty()) {
    std::fprintf(stderr, "%s: HOME is not set to an absolute path\n", kBarRegisterProgram);
    return kExitFailed;
  }
  TIniRegistryStore store(TIniRegistryStore::DefaultFolder());

  // The host is installed beside this helper; browsers need its absolute path, and only the
  // manifests naming it are this installation's to remove.
  std::error_code error;
  const fs::path host = fs::read_symlink("/proc/self/exe", error).parent_path() / kHostProgram;
  if (registering && (error || !fs::is_regular_file(host, error))) {
    std::fprintf(stderr, "%s: %s not found beside this program\n", kBarRegisterProgram,
                 kHostProgram);
    return kExitFailed;
  }
  const TRegistrationResult result =
      registering ? RegisterHost(places, host, store) : UnregisterHost(places, host, store);
  for (std::size_t i = 0; i < result.Changed.size(); ++i)
    std::printf("%s %s (%s)\n", registering ? "wrote" : "removed",
                result.Changed[i].string().c_str(), result.Browsers[i].c_str());
  if (!result.Ok) {
    std::fprintf(stderr, "%s: %s\n", kBarRegisterProgram, result.Error.c_str());
    return kExitFailed;
  }
  if (registering) std::printf("registered for %s\n", Joined(result.Browsers).c_str());
  return 0;
}
