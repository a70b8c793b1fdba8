#include "platform/qt/ProgramFolder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

bool IsWritableFolder(const std::string& folder) {
  std::error_code error;
  return !folder.empty() && fs::is_directory(folder, error) && access(folder.c_str(), W_OK) == 0;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string ExecutableFolder() {
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : executable.parent_path().string();
}

// Copies what the target lacks, item by item, so that a user's edited files survive.
bool CopyMissing(const fs::path& from, const fs::path& to, std::string& failure) {
  std::error_code error;
  if (fs::is_directory(from, error)) {
    fs::create_directories(to, error);
    if (error) {
      failure = "cannot create " + to.string() + ": " + error.message();
      return false;
    }
    for (fs::directory_iterator item(from, error), end; !error && item != end;
         item.increment(error))
      if (!CopyMissing(item->path(), to / item->path().filename(), failure)) return false;
    if (error) failure = "cannot read " + from.string() + ": " + error.message();
    return !error;
  }
  if (fs::exists(to, error)) return true;
  if (!fs::copy_file(from, to, error)) {
    failure = "cannot copy " + from.string() + " to " + to.string() + ": " + error.message();
    return false;
  }
  return true;
}

}  // namespace

std::string ChooseProgramFolder(const TProgramFolderPlaces& places) {
  if (!places.TarvexHome.empty()) return WithSlash(places.TarvexHome);
  if (IsWritableFolder(places.ExecutableDir)) return WithSlash(places.ExecutableDir);
  const std::string dataHome =
      !places.DataHome.empty() ? places.DataHome : WithSlash(places.Home) + ".local/share";
  return WithSlash(WithSlash(dataHome) + "Tarvex");
}

const std::vector<std::string>& ShippedData() {
  static const std::vector<std::string> items{"Languages", "help", "typeconn.cfg"};
  return items;
}

std::string PrepareProgramFolder(const std::string& folder, const std::string& shippedFrom) {
  const fs::path root(folder);
  std::error_code error;
  for (const char* sub : {"temp", "lists", "logs"}) {
    fs::create_directories(root / sub, error);
    if (error) return "cannot create " + (root / sub).string() + ": " + error.message();
  }
  if (shippedFrom.empty() || fs::equivalent(root, shippedFrom, error)) return {};
  std::string failure;
  for (const std::string& item : ShippedData()) {
    const fs::path source = fs::path(shippedFrom) / item;
    if (fs::exists(source, error) && !CopyMissing(source, root / item, failure)) return failure;
  }
  return {};
}

std::string ProgramFolder() {
  const TProgramFolderPlaces places{Environment("TARVEX_HOME"), ExecutableFolder(),
                                    Environment("XDG_DATA_HOME"), Environment("HOME")};
  const std::string folder = ChooseProgramFolder(places);
  const std::string failure = PrepareProgramFolder(folder, places.ExecutableDir);
  if (!failure.empty()) std::fprintf(stderr, "Tarvex: program folder: %s\n", failure.c_str());
  return folder;
}
