// Adds or removes the browser add-on's native host for this user: "register" writes the
// host's manifest for each browser the user has, "unregister" removes them.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "browser/host/HostManifests.h"
#include "catalogue/BrowserBar.h"
#include "platform/IniRegistryStore.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string command = argc == 2 ? argv[1] : "";
  if (command != kBarRegisterArgument && command != kBarUnregisterArgument) {
    std::fprintf(stderr, "usage: %s register|unregister\n", kBarRegisterProgram);
    return kExitUsage;
  }
  const fs::path home = Environment("HOME");
  if (home.empty() || !home.is_absolute()) {
    std::fprintf(stderr, "%s: HOME is not set to an absolute path\n", kBarRegisterProgram);
    return kExitFailed;
  }
  const std::string config = Environment("XDG_CONFIG_HOME");
  const fs::path configHome =
      config.empty() || !fs::path(config).is_absolute() ? home / ".config" : fs::path(config);
  TIniRegistryStore store(TIniRegistryStore::DefaultFolder());

  TRegistrationResult result;
  if (command == kBarRegisterArgument) {
    std::error_code error;
    // The host is installed beside this helper; browsers need its absolute path.
    const fs::path host = fs::read_symlink("/proc/self/exe", error).parent_path() / kHostProgram;
    if (error || !fs::is_regular_file(host, error)) {
      std::fprintf(stderr, "%s: %s not found beside this program\n", kBarRegisterProgram,
                   kHostProgram);
      return kExitFailed;
    }
    result = RegisterHost(home, configHome, host, store);
  } else {
    result = UnregisterHost(home, configHome, store);
  }
  for (const fs::path& file : result.Changed)
    std::printf("%s %s\n", command == kBarRegisterArgument ? "wrote" : "removed",
                file.string().c_str());
  if (!result.Ok) {
    std::fprintf(stderr, "%s: %s\n", kBarRegisterProgram, result.Error.c_str());
    return kExitFailed;
  }
  return 0;
}
