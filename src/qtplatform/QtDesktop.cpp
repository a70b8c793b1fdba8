/*
 * Wraps desktop services for a console program. It opens documents and starts programs as detached
 * processes with argument lists, and shows a file through the session bus's FileManager1 service,
 * falling back to opening its folder. It powers off or reboots through logind, then systemctl. It
 * judges connectivity from network interfaces or the kernel routing table, and measures free space
 * on a volume. DesktopPowerOff fills a TPowerOffRoutes with lambdas and hands it to
 * PowerOffThrough, so the order of routes and the logging sit in one function. NetworkConnected
 * reads /proc/net/route only when no interface qualifies, and passes its text to HasDefaultRoute.
 */
#include "qtplatform/QtDesktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <sys/statvfs.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Bounds each blocking D-Bus call to 5 s, so an unresponsive service holds up the calling thread
// no longer than that.
constexpr int kDBusTimeoutMs = 5000;

QStringList ToQStringList(const std::vector<std::string>& values) {
  QStringList list;
  for (const std::string& value : values)
    list << QString::fromStdString(value);
  return list;
}

// Only a ReplyMessage counts as success; an error reply or a timeout gives false. A bus that is
// not connected also gives false, checked first so no call is made on it.
bool CallSucceeded(const QDBusConnection& bus, const QDBusMessage& call) {
  if (!bus.isConnected()) return false;
  const QDBusMessage reply = bus.call(call, QDBus::Block, kDBusTimeoutMs);
  return reply.type() == QDBusMessage::ReplyMessage;
}

// Loopback and link-local addresses exist without any outside network, so they do not show a
// connection.
bool IsRoutable(const QHostAddress& address) {
  return !address.isNull() && !address.isLoopback() && !address.isLinkLocal();
}

// Returns true on the first routable address of an interface that is both up and running and not
// loopback. An up interface holding only a link-local address does not count.
bool InterfaceWithAddressUp() {
  const auto interfaces = QNetworkInterface::allInterfaces();
  for (const QNetworkInterface& interface : interfaces) {
    const auto flags = interface.flags();
    if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
        flags.testFlag(QNetworkInterface::IsLoopBack))
      continue;
    const auto entries = interface.addressEntries();
    for (const QNetworkAddressEntry& entry : entries)
      if (IsRoutable(entry.ip())) return true;
  }
  return false;
}

// Succeeds only if the whole text is hex digits: "0003" gives 3, while "1Z" or "0x1A" fail because
// parsing stops before the end of the text.
bool ParseHex(std::string_view text, unsigned long& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

// An empty argument is refused without starting anything.
bool DesktopOpen(const std::string& fileOrUrl) {
  if (fileOrUrl.empty()) return false;
  // xdg-open would take a leading "-" for one of its options.
  const std::string target = fileOrUrl.front() == '-' ? "./" + fileOrUrl : fileOrUrl;
  // startDetached reports only whether xdg-open could be started, not whether an application was
  // found for the target.
  return QProcess::startDetached("xdg-open", {QString::fromStdString(target)});
}

bool DesktopStartProgram(const std::string& program, const std::vector<std::string>& arguments) {
  if (program.empty()) return false;
  // The program gets its arguments as a list, so spaces or quotes in them need no escaping; true
  // means only that the process started.
  return QProcess::startDetached(QString::fromStdString(program), ToQStringList(arguments));
}

bool DesktopShowInFileManager(const std::string& path) {
  if (path.empty()) return false;
  // A relative path is resolved against the current working directory, since FileManager1 takes
  // file URLs.
  const QString absolute = QString::fromStdString(std::filesystem::absolute(path).string());
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1",
                                                     "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
  // ShowItems takes the list of URLs and a startup id, which is sent empty here.
  call << QStringList{QUrl::fromLocalFile(absolute).toString()} << QString();
  // If no service answers, or it replies with an error or times out, the parent folder is opened
  // instead: "/tmp/a.zip" opens "/tmp".
  if (CallSucceeded(QDBusConnection::sessionBus(), call)) return true;
  const std::filesystem::path folder = std::filesystem::path(absolute.toStdString()).parent_path();
  return DesktopOpen(folder.string());
}

// An unset AskLogind counts as a refusal with the reason "logind is not asked", so systemctl is
// still tried. An empty reason means logind accepted, and nothing else runs. An unset RunSystemctl
// gives false, and Log is optional.
bool PowerOffThrough(const TPowerOffRoutes& routes) {
  const std::string refusal = routes.AskLogind ? routes.AskLogind() : "logind is not asked";
  if (refusal.empty()) return true;
  if (routes.Log) routes.Log("logind refused to power off (" + refusal + "); trying systemctl");
  if (routes.RunSystemctl && routes.RunSystemctl()) return true;
  if (routes.Log) routes.Log("systemctl could not be started; the computer stays on");
  return false;
}

bool DesktopPowerOff(bool powerOff) {
  TPowerOffRoutes routes;
  // Returns "" for an accepted call, else the D-Bus error name and message joined by ": ".
  routes.AskLogind = [powerOff]() -> std::string {
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return "no system bus";
    QDBusMessage call = QDBusMessage::createMethodCall(
        "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
        powerOff ? "PowerOff" : "Reboot");
    call << false;  // not interactive: no password dialog from the system
    const QDBusMessage reply = bus.call(call, QDBus::Block, kDBusTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return {};
    const QString why = reply.errorName() + ": " + reply.errorMessage();
    return why.toStdString();
  };
  // True only means the systemctl process started, not that the machine will go down.
  routes.RunSystemctl = [powerOff] {
    return QProcess::startDetached("systemctl", {powerOff ? "poweroff" : "reboot"});
  };
  // Uses the same "Tarvex: " prefix on stderr as the platform's fallback error report.
  routes.Log = [](const std::string& line) { std::fprintf(stderr, "Tarvex: %s\n", line.c_str()); };
  return PowerOffThrough(routes);
}

// Skips the header row, then reads eight whitespace-separated fields per row; rows with fewer
// fields or with unparsable hex are skipped. A usable default route has destination 0 and mask 0,
// the up bit set, and an interface other than lo. For example, "eth0 00000000 01020304 0003 0 0
// 100 00000000" gives true, since flags 3 has bit 0x1.
bool HasDefaultRoute(std::string_view procNetRoute) {
  constexpr unsigned long kRouteUp = 0x1;
  std::istringstream lines{std::string(procNetRoute)};
  std::string line;
  std::getline(lines, line);  // the column header
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway, flags, refCount, use, metric, mask;
    if (!(fields >> iface >> destination >> gateway >> flags >> refCount >> use >> metric >> mask))
      continue;
    unsigned long destinationValue = 1, flagsValue = 0, maskValue = 1;
    if (!ParseHex(destination, destinationValue) || !ParseHex(flags, flagsValue) ||
        !ParseHex(mask, maskValue))
      continue;
    if (iface != "lo" && destinationValue == 0 && maskValue == 0 && (flagsValue & kRouteUp) != 0)
      return true;
  }
  return false;
}

bool NetworkConnected() {
  if (InterfaceWithAddressUp()) return true;
  // The route file is read only when no interface qualifies; if it cannot be opened, the answer is
  // false.
  std::ifstream file("/proc/net/route");
  if (!file) return false;
  std::ostringstream text;
  text << file.rdbuf();
  return HasDefaultRoute(text.str());
}

// Returns f_bavail (blocks free to unprivileged users) times f_frsize (fragment size). For
// example, 1000 blocks of 4096 bytes give 4,096,000.
std::int64_t FreeBytesOnVolume(const std::string& path) {
  if (path.empty()) return -1;
  std::error_code error;
  std::filesystem::path probe = std::filesystem::absolute(path, error);
  if (error) return -1;
  // A download's folder may not exist yet; its volume is that of the nearest parent.
  while (!std::filesystem::exists(probe, error)) {
    // The root has no relative path, so reaching it without finding an existing folder gives -1
    // instead of looping. An error from exists also reads as missing and climbs further.
    if (!probe.has_relative_path()) return -1;
    probe = probe.parent_path();
  }
  struct statvfs volume {};
  if (statvfs(probe.c_str(), &volume) != 0) return -1;
  return static_cast<std::int64_t>(volume.f_bavail) * static_cast<std::int64_t>(volume.f_frsize);
}
