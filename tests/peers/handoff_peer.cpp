// A second process for the hand-off tests: it plays the running instance or a sender.
//
//   handoff_peer receiver             takes the instance lock, listens, and for each message
//                                     prints "took <message>" (with the taken AddingURL and
//                                     AddingREF, which it clears, for "TVXAddUrlMessage"),
//                                     after "context <bytes> <hash>" for a browser context,
//                                     and "took TVXAddUrlsMessage" with the addresses of a batch
//   handoff_peer receiver-hang        the same, but a message's handler never returns
//   handoff_peer send MESSAGE MS      sends a message name
//   handoff_peer handoff URL REF MS   a browser's hand-off of URL and referrer
//   handoff_peer raw PATH KIND UID    connects to the socket at PATH as user UID and sends
//                                     "line:TEXT" (TEXT and a line end), "unended:TEXT" (TEXT,
//                                     then it stops writing), "megabyte" (1 MiB of "x") or
//                                     "announce:N:BODY" ("TVXAddUrlMessage N", a line end,
//                                     BODY) or "batch:N:BODY" (the same for "TVXAddUrlsMessage");
//                                     prints "answered" or "dropped"
//
// Senders print "sending" before they start and the result's name after; the exit status is 0
// only when the message was handled. Settings come from $XDG_CONFIG_HOME, the lock and the
// socket from $XDG_RUNTIME_DIR, as in the program.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/IniRegistryStore.h"
#include "base/ProgramRegistry.h"
#include "base/SingleInstance.h"
#include "qtplatform/HandOff.h"

namespace {

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

int Report(THandOffResult result) {
  Say(HandOffResultName(result));
  return result == THandOffResult::Handled ? 0 : 1;
}

int Receive(int argc, char** argv, bool hang) {
  QCoreApplication application(argc, argv);
  TSingleInstance instance;
  if (!instance.Acquire()) {
    Say("busy");
    return 3;
  }
  TIniRegistryStore store(TIniRegistryStore::DefaultFolder());
  TProgramRegistry registry("Tarvex", &store);
  THandOffServer server;
  server.OnBrowserContext = [](const std::string& context) {
    Say("context " + std::to_string(context.size()) + " " +
        std::to_string(std::hash<std::string>{}(context)));
  };
  server.OnAddresses = [](const std::vector<std::string>& urls) {
    std::string line = std::string("took ") + kAddUrlsMessage;
    for (const std::string& url : urls)
      line += " " + url;
    Say(line);
  };
  server.OnMessage = [&](const std::string& message) {
    if (hang)
      for (;;)
        ::pause();
    std::string line = "took " + message;
    if (message == kAddUrlMessage) {
      const std::string url = registry.ReadValue("AddingURL");
      registry.WriteValue("AddingURL", "");
      const std::string referer = registry.ReadValue("AddingREF");
      registry.WriteValue("AddingREF", "");
      line += " " + url + " " + referer;
    }
    Say(line);
  };
  if (!server.Listen()) {
    Say("cannot listen");
    return 4;
  }
  Say("listening");
  return application.exec();
}

std::string Payload(const std::string& kind) {
  if (kind == "megabyte") return std::string(1 << 20, 'x');
  if (kind.rfind("line:", 0) == 0) return kind.substr(5) + "\n";
  if (kind.rfind("unended:", 0) == 0) return kind.substr(8);
  for (const auto& [prefix, message] :
       {std::pair{"announce:", kAddUrlMessage}, std::pair{"batch:", kAddUrlsMessage}}) {
    const std::size_t at = std::strlen(prefix);
    if (kind.rfind(prefix, 0) != 0) continue;
    const std::size_t colon = kind.find(':', at);
    if (colon == std::string::npos) return {};
    return std::string(message) + " " + kind.substr(at, colon - at) + "\n" + kind.substr(colon + 1);
  }
  return {};
}

// Writes what it is told, whatever the receiver makes of it, and reads until the receiver
// answers or closes the connection.
int SendRaw(const std::string& path, const std::string& kind, uid_t user) {
  if (::setgid(user) != 0 || ::setuid(user) != 0) {
    Say("cannot become that user");
    return 5;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    Say("cannot connect");
    return 6;
  }
  const std::string payload = Payload(kind);
  for (std::size_t sent = 0; sent < payload.size();) {
    const ssize_t n = ::send(fd, payload.data() + sent, payload.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the receiver has had enough
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[64];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
    answer.append(buffer, n);
  ::close(fd);
  Say(answer == "handled\n" ? "answered" : "dropped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "receiver" || mode == "receiver-hang") return Receive(argc, argv, mode != "receiver");
  if (mode == "send" && argc == 4) {
    Say("sending");
    return Report(SendHandOffMessage(argv[2], std::atoi(argv[3])));
  }
  if (mode == "raw" && argc == 5)
    return SendRaw(argv[2], argv[3], static_cast<uid_t>(std::atoi(argv[4])));
  if (mode == "handoff" && argc == 5) {
    TIniRegistryStore store(TIniRegistryStore::DefaultFolder());
    TProgramRegistry registry("Tarvex", &store);
    Say("sending");
    return Report(HandOffURL(registry, argv[2], argv[3], std::atoi(argv[4])));
  }
  std::fprintf(stderr, "usage: see the head of handoff_peer.cpp\n");
  return 2;
}
