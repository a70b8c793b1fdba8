/*
 * Finds or creates a folder private to the current user for runtime files and builds file names in
 * it. ChooseRuntimeFolder prefers XDG_RUNTIME_DIR, then a per-uid folder under a shared parent,
 * then one under a parent of the user's own; MakePrivateFolder creates or checks each per-uid
 * folder. RuntimeFolder feeds it this process's environment, and RuntimeFile appends a reduced
 * name to the result.
 */
#include "base/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/ProgramTitle.h"

namespace {

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A shared parent like /tmp lets anybody create our folder's name first: accept only a folder
// we own, and take group and others out of it.
bool MakePrivateFolder(const std::string& path) {
  // EEXIST is accepted so that an existing folder goes through the same checks as a new one.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  // lstat, not stat: a symbolic link placed under the name is seen as a link and refused by the
  // S_ISDIR test.
  if (::lstat(path.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
  // E.g. an owned folder at 0755 is narrowed to 0700; if chmod fails, the folder is refused.
  if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

std::string SafeFileName(const std::string& title) {
  std::string name = title.empty() ? std::string(kProgramTitle) : title;
  for (char& c : name) {
    // Each byte outside A-Z, a-z, 0-9, '-', '_' and '.' becomes '_', e.g. "My App" gives "My_App";
    // every byte of a non-ASCII letter is replaced as well.
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
    if (!safe) c = '_';
  }
  return name;
}

}  // namespace

std::string ChooseRuntimeFolder(const std::string& xdgRuntimeDir, const std::string& sharedParent,
                                const std::string& ownParent) {
  if (!xdgRuntimeDir.empty() && xdgRuntimeDir.front() == '/' && IsFolder(xdgRuntimeDir))
    return xdgRuntimeDir;
  const std::string name = "/tarvex-" + std::to_string(::geteuid());
  if (MakePrivateFolder(sharedParent + name)) return sharedParent + name;
  // Somebody else took the shared name first; starting must not depend on them.
  if (ownParent.empty() || ownParent.front() != '/') return {};
  ::mkdir(ownParent.c_str(), 0700);
  // The parent's mkdir result is not checked, since this call decides by creating and checking the
  // per-uid folder itself.
  return MakePrivateFolder(ownParent + name) ? ownParent + name : std::string();
}

std::string RuntimeFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  // XDG_CACHE_HOME is used only when absolute, else $HOME/.cache; otherwise "" makes the
  // own-parent step return "".
  const std::string own = cache != nullptr && cache[0] == '/' ? std::string(cache)
                          : home != nullptr && home[0] == '/' ? std::string(home) + "/.cache"
                                                              : std::string();
  const std::string folder = ChooseRuntimeFolder(xdg ? xdg : "", "/tmp", own);
  if (folder.empty())
    std::fprintf(stderr,
                 "Tarvex: no private runtime folder (XDG_RUNTIME_DIR, /tmp/tarvex-%u or the "
                 "cache folder)\n",
                 static_cast<unsigned>(::geteuid()));
  return folder;
}

std::string RuntimeFile(const std::string& title, const std::string& suffix) {
  const std::string folder = RuntimeFolder();
  if (folder.empty()) return {};
  // E.g. title "My App", uid 1000 and suffix ".lock" give <folder>/My_App-1000.lock.
  return folder + "/" + SafeFileName(title) + "-" + std::to_string(::geteuid()) + suffix;
}
