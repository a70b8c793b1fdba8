#pragma once

#include <string>

// The per-user folder for the program's lock files and its local socket. It must be private
// to the user: other users could otherwise take the instance lock or plant a socket.
//
// xdgRuntimeDir: the value of $XDG_RUNTIME_DIR ("" when unset), trusted as the session's
// private folder when it is an absolute path to a folder. Otherwise sharedParent/tarvex-<uid>
// is created 0700; an existing one is used only when it is a real folder (not a link) that
// belongs to this user, and is made 0700 when it was not. When another user took that name
// first, ownParent/tarvex-<uid> is used under the same rules: a folder of the user's own
// (the cache folder in the home) that nobody else can take. "" when none can be used.
std::string ChooseRuntimeFolder(const std::string& xdgRuntimeDir, const std::string& sharedParent,
                                const std::string& ownParent);

// ChooseRuntimeFolder for this process: $XDG_RUNTIME_DIR, else /tmp, else the user's cache
// folder ($XDG_CACHE_HOME, else ~/.cache).
std::string RuntimeFolder();

// "<title>-<uid><suffix>" in the runtime folder, the title reduced to characters that are safe
// in a file name; "" when there is no runtime folder.
std::string RuntimeFile(const std::string& title, const std::string& suffix);
