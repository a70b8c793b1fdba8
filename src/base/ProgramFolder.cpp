/*
 * Picks the folder where the program keeps its working files and fills it with the shipped data.
 * ChooseProgramFolder decides the place from the environment and the executable's folder,
 * ShippedDataFolder finds where the shipped items lie, and PrepareProgramFolder creates the
 * subfolders and copies those items in. A stamp file, .shipped, holds a hash of the shipped files'
 * names, sizes and times. Comparing it with a fresh hash decides whether existing copies are
 * replaced or only missing ones are added. ProgramFolder runs the three in that order for this
 * process.
 */
#include "base/ProgramFolder.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/AtomicFile.h"

namespace fs = std::filesystem;

namespace {

// Appends '/' only when it is missing, so "" becomes "/" and "/a/" stays "/a/"; callers append
// names right after the result.
std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// The path must be a directory and writable by the process's real ids, as access checks, so an
// existing but read-only executable folder falls through to the data home.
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
  // /proc/self/exe is the Linux link to the running executable; any error yields "", which the
  // callers treat as no folder.
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : executable.parent_path().string();
}

// Copies what the target lacks (or, with replace, everything), item by item, so that a
// user's own files beside the shipped ones survive.
bool CopyShipped(const fs::path& from, const fs::path& to, bool replace, std::string& failure) {
  std::error_code error;
  if (fs::is_directory(from, error)) {
    fs::create_directories(to, error);
    if (error) {
      failure = "cannot create " + to.string() + ": " + error.message();
      return false;
    }
    // Copies child by child rather than in one recursive copy, so each file gets the
    // replace-or-exists rule; the first failing child stops the walk with its message in failure.
    for (fs::directory_iterator item(from, error), end; !error && item != end;
         item.increment(error))
      if (!CopyShipped(item->path(), to / item->path().filename(), replace, failure)) return false;
    if (error) failure = "cannot read " + from.string() + ": " + error.message();
    return !error;
  }
  // Without replace, an existing target of any kind is kept as the user's.
  if (!replace && fs::exists(to, error)) return true;
  // overwrite_existing matters only in the replace case; otherwise the target is absent here.
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  if (error) {
    failure = "cannot copy " + from.string() + " to " + to.string() + ": " + error.message();
    return false;
  }
  return true;
}

// FNV-1a over the names, sizes and modification times of the shipped files: it changes when
// a new version is installed, and costs no reading of the files themselves.
void AddToStamp(std::uint64_t& hash, const std::string& text) {
  // One 64-bit FNV-1a step per byte: xor the byte, then multiply by the FNV prime, wrapping modulo
  // 2^64.
  for (const unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
}

void StampItem(const fs::path& path, const std::string& name, std::uint64_t& hash) {
  std::error_code error;
  if (fs::is_directory(path, error)) {
    std::vector<fs::path> children;
    for (fs::directory_iterator item(path, error), end; !error && item != end;
         item.increment(error))
      children.push_back(item->path());
    // Sorting makes the hash independent of the order in which the directory lists its entries.
    std::sort(children.begin(), children.end());
    for (const fs::path& child : children)
      StampItem(child, name + "/" + child.filename().string(), hash);
    return;
  }
  const auto size = fs::file_size(path, error);
  // An item that cannot be statted adds nothing to the hash instead of failing the whole stamp.
  if (error) return;
  const auto time = fs::last_write_time(path, error);
  if (error) return;
  AddToStamp(hash, name + "\n" + std::to_string(size) + "\n" +
                       std::to_string(time.time_since_epoch().count()) + "\n");
}

std::string ShippedStamp(const fs::path& shippedFrom) {
  // Starts from the FNV-1a 64-bit offset basis, feeds the items in ShippedData's fixed order and
  // prints the hash in hex as the stamp text.
  std::uint64_t hash = 14695981039346656037ULL;
  for (const std::string& item : ShippedData())
    StampItem(shippedFrom / item, item, hash);
  std::ostringstream text;
  text << std::hex << hash;
  return text.str();
}

std::string ReadStamp(const fs::path& file) {
  std::ifstream in(file);
  std::string stamp;
  // Only the first line counts; a missing or unreadable file reads as "", meaning no stamp.
  std::getline(in, stamp);
  return stamp;
}

bool HasShippedData(const fs::path& folder) {
  std::error_code error;
  // The Languages folder is the marker that a folder holds shipped data.
  return fs::is_directory(folder / "Languages", error);
}

}  // namespace

std::string ChooseProgramFolder(const TProgramFolderPlaces& places) {
  // A home folder set in the environment wins even when it does not exist yet, because
  // PrepareProgramFolder creates it.
  if (!places.TarvexHome.empty()) return WithSlash(places.TarvexHome);
  if (IsWritableFolder(places.ExecutableDir) && HasShippedData(places.ExecutableDir))
    return WithSlash(places.ExecutableDir);
  // E.g. DataHome "" and Home "/home/u" give /home/u/.local/share, and the result is that folder
  // plus the program's name and a trailing slash.
  const std::string dataHome =
      !places.DataHome.empty() ? places.DataHome : WithSlash(places.Home) + ".local/share";
  return WithSlash(WithSlash(dataHome) + "Tarvex");
}

std::string ShippedDataFolder(const std::string& executableDir) {
  if (executableDir.empty()) return {};
  const fs::path exe(executableDir);
  // Tries the executable's folder, then share/ one and two levels up for bin/ and lib/<name>/
  // layouts; lexically_normal turns e.g. /usr/bin/../share into /usr/share.
  for (const fs::path& candidate :
       {exe, exe / ".." / "share" / "tarvex", exe / ".." / ".." / "share" / "tarvex"}) {
    if (HasShippedData(candidate)) return candidate.lexically_normal().string();
  }
  return {};
}

bool IsInstalledProgram(const std::string& executableDir) {
  // True only when nothing lies beside the executable but a share folder was found; a build tree
  // with Languages beside the binary is not installed, nor is a program with no shipped data
  // anywhere.
  return !executableDir.empty() && !HasShippedData(executableDir) &&
         !ShippedDataFolder(executableDir).empty();
}

bool RunsInstalled() {
  return IsInstalledProgram(ExecutableFolder());
}

const std::vector<std::string>& ShippedData() {
  // This order is also the stamp's hash input, so reordering changes every stamp and makes one
  // full recopy.
  static const std::vector<std::string> items{"Languages", "help", "typeconn.cfg"};
  return items;
}

std::string PrepareProgramFolder(const std::string& folder, const std::string& shippedFrom) {
  const fs::path root(folder);
  std::error_code error;
  // The working subfolders come first, so they exist even when no shipped data is found.
  for (const char* sub : {"temp", "lists", "logs"}) {
    fs::create_directories(root / sub, error);
    if (error) return "cannot create " + (root / sub).string() + ": " + error.message();
  }
  // With no source, or when the program folder is the shipped folder itself, there is nothing to
  // copy and no stamp is kept.
  if (shippedFrom.empty() || fs::equivalent(root, shippedFrom, error)) return {};
  const fs::path stampFile = root / ".shipped";
  const std::string stored = ReadStamp(stampFile);
  // E.g. stored "" gives replace false, adding only missing items; a stored stamp that differs
  // from the new one gives replace true; equal stamps run the missing-only pass.
  const std::string stamp = ShippedStamp(shippedFrom);
  // A folder without a stamp was filled by an older version or by hand: only what it lacks
  // is added, since its files may be the user's own.
  const bool replace = !stored.empty() && stored != stamp;
  std::string failure;
  for (const std::string& item : ShippedData()) {
    const fs::path source = fs::path(shippedFrom) / item;
    // A shipped item absent at the source is skipped; a copy failure returns at once and leaves
    // the stamp unwritten, so the next start tries again.
    if (fs::exists(source, error) && !CopyShipped(source, root / item, replace, failure))
      return failure;
  }
  // The stamp is written the first time too, when stored is empty, so later starts can detect a
  // new installation.
  if (stored != stamp) {
    if (!WriteFileAtomically(stampFile, stamp + "\n")) return "cannot write " + stampFile.string();
  }
  return {};
}

std::string ProgramFolder() {
  // The environment is read on every call; unset variables become "".
  const TProgramFolderPlaces places{Environment("TARVEX_HOME"), ExecutableFolder(),
                                    Environment("XDG_DATA_HOME"), Environment("HOME")};
  const std::string folder = ChooseProgramFolder(places);
  const std::string failure = PrepareProgramFolder(folder, ShippedDataFolder(places.ExecutableDir));
  // A preparation failure is only reported, and the folder is still returned so the program can go
  // on.
  if (!failure.empty()) std::fprintf(stderr, "Tarvex: program folder: %s\n", failure.c_str());
  return folder;
}
