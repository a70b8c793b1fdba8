// The browser add-on's native messaging host. The browser starts it for each message and
// talks to it over standard input and output; nothing else may be written to stdout.
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <csignal>
#include <iostream>

#include "base/IniRegistryStore.h"
#include "programs/browserhost/BrowserHost.h"
#include "programs/browserhost/NativeMessaging.h"

namespace {

// The started program must not inherit the browser's pipes: the browser would keep
// waiting on them, and the program's output would corrupt the message stream.
bool StartDetached(const std::string& program, const std::vector<std::string>& arguments) {
  QProcess process;
  process.setProgram(QString::fromStdString(program));
  QStringList list;
  for (const std::string& argument : arguments)
    list << QString::fromStdString(argument);
  process.setArguments(list);
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  return process.startDetached();
}

}  // namespace

int main(int argc, char* argv[]) {
  // A browser that goes away closes our stdout; a failed write then ends the loop.
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);
  QCoreApplication application(argc, argv);
  TIniRegistryStore store(TIniRegistryStore::DefaultFolder());
  THostServices services;
  services.HandOff = [](TProgramRegistry& registry, const std::string& url,
                        const std::string& referer, const std::string& browserContext) {
    return HandOffURL(registry, url, referer, kStartingInstanceWaitMs, browserContext);
  };
  services.StartProgram = StartDetached;
  TBrowserHost host(store, services);
  return ServeNativeMessages(std::cin, std::cout,
                             [&](std::string_view message) { return host.HandleMessage(message); });
}
