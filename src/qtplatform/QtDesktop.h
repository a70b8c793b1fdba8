#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Desktop services on QtCore, QtNetwork and QtDBus alone (the console tool has no GUI).
// Programs are started with an argument list, never through a shell.

// Opens a file, folder or URL with the desktop's default application (xdg-open).
bool DesktopOpen(const std::string& fileOrUrl);
bool DesktopStartProgram(const std::string& program, const std::vector<std::string>& arguments);
// Shows the item selected in the file manager (FileManager1 over the session bus), else
// opens the folder that holds it.
bool DesktopShowInFileManager(const std::string& path);
// Asks logind to power off (or restart), else systemctl; false when neither was accepted.
// logind goes first because it honours what other programs inhibit; its refusal is logged.
bool DesktopPowerOff(bool powerOff);

// The ways a power-off request can take, so that the order and the log can be checked
// without touching the machine.
struct TPowerOffRoutes {
  // Asks logind; "" when it accepted, else why it refused.
  std::function<std::string()> AskLogind;
  // Starts systemctl; false when it could not be started.
  std::function<bool()> RunSystemctl;
  std::function<void(const std::string& line)> Log;
};
bool PowerOffThrough(const TPowerOffRoutes& routes);

// Some interface other than loopback is up and running with a routable address, or the
// routing table has a default route.
bool NetworkConnected();
// Whether the text of /proc/net/route holds a usable default route.
bool HasDefaultRoute(std::string_view procNetRoute);

// Free bytes for an unprivileged user on the volume that holds the path (or its nearest
// existing parent folder); -1 when unknown.
std::int64_t FreeBytesOnVolume(const std::string& path);
