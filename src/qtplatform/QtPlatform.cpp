/*
 * Implements TPlatform by forwarding each call to a Qt-based helper class or free function for
 * timers, main-thread posting, sockets, digests, desktop services, connectivity and dial-up. The
 * class itself keeps only the registry store built on first use, the dial-up helper, the optional
 * system-event watcher and the error handler. Sockets send their unhandled errors back through
 * ReportUnhandledError, which goes to the handler once one is set and to stderr before that.
 */
#include "qtplatform/QtPlatform.h"

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <utility>

#include "base/IniRegistryStore.h"
#include "qtplatform/DBusSystemEvents.h"
#include "qtplatform/MainThreadQueue.h"
#include "qtplatform/NmcliDialUp.h"
#include "qtplatform/QtClientSocket.h"
#include "qtplatform/QtDesktop.h"
#include "qtplatform/QtDigestRun.h"
#include "qtplatform/QtServerSocket.h"
#include "qtplatform/QtTimer.h"

// The setting is process-wide for glibc's malloc. At 8 MiB, many freed 64 KiB read chunks can sit
// at the heap's top before any memory is handed back.
void KeepHeapForSocketReads() {
  ::mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
}

// The dial-up helper is built at once, so the dial-up methods never meet a null pointer; the
// registry and system events are created on demand.
TQtPlatform::TQtPlatform() : dialUp_(std::make_unique<TNmcliDialUp>()) {}

TQtPlatform::~TQtPlatform() = default;

TDateTime TQtPlatform::Now() {
  return DateTimeFromSystemClock(std::chrono::system_clock::now());
}

std::unique_ptr<TTimer> TQtPlatform::CreateTimer() {
  return std::make_unique<TQtTimer>();
}

void TQtPlatform::Post(std::function<void()> work) {
  PostToMainThread(std::move(work));
}

std::unique_ptr<TClientSocket> TQtPlatform::CreateClientSocket() {
  // The report lambda captures this, so every socket created here must be freed before the
  // platform.
  return std::make_unique<TQtClientSocket>(
      [this](const std::string& message) { ReportUnhandledError(message); });
}

std::unique_ptr<TServerSocket> TQtPlatform::CreateServerSocket() {
  return std::make_unique<TQtServerSocket>(
      [this](const std::string& message) { ReportUnhandledError(message); });
}

TRegistryStore& TQtPlatform::Registry() {
  // Built on the first call and kept, so every later call returns the same store and references
  // stay valid while the platform lives.
  if (!registry_)
    registry_ = std::make_unique<TIniRegistryStore>(TIniRegistryStore::DefaultFolder());
  return *registry_;
}

std::int64_t TQtPlatform::FreeDiskSpace(const std::string& path) {
  return FreeBytesOnVolume(path);
}

std::unique_ptr<TDigestRun> TQtPlatform::StartDigest(const std::string& path,
                                                     TDigestAlgorithm algorithm,
                                                     TDigestProgress progress, TDigestDone done) {
  // The returned run holds the cancel flag; freeing it cancels the hashing and silences any
  // callbacks still queued.
  return std::make_unique<TQtDigestRun>(path, algorithm, std::move(progress), std::move(done));
}

bool TQtPlatform::OpenDocument(const std::string& fileOrUrl) {
  return DesktopOpen(fileOrUrl);
}

bool TQtPlatform::StartProgram(const std::string& program,
                               const std::vector<std::string>& arguments) {
  return DesktopStartProgram(program, arguments);
}

bool TQtPlatform::ShowInFileManager(const std::string& path) {
  return DesktopShowInFileManager(path);
}

bool TQtPlatform::PowerOff(bool powerOff) {
  return DesktopPowerOff(powerOff);
}

bool TQtPlatform::InternetConnected() {
  return NetworkConnected();
}

bool TQtPlatform::DialUpAvailable() {
  return dialUp_->Available();
}

std::vector<std::string> TQtPlatform::DialUpEntries() {
  return dialUp_->Entries();
}

std::vector<std::string> TQtPlatform::ActiveDialUpConnections() {
  return dialUp_->ActiveConnections();
}

bool TQtPlatform::Dial(const std::string& entry, const std::string& user,
                       const std::string& password,
                       std::function<void(const TDialUpProgress&)> progress) {
  return dialUp_->Dial(entry, user, password, std::move(progress));
}

bool TQtPlatform::HangUp(const std::string& connection) {
  return dialUp_->HangUp(connection);
}

void TQtPlatform::WatchSystemEvents() {
  // Only the first call creates the watcher; later calls change nothing.
  if (!systemEvents_) systemEvents_ = std::make_unique<TDBusSystemEvents>(SystemEvents());
}

void TQtPlatform::ReportUnhandledError(const std::string& message) {
  // A set handler replaces stderr output entirely. Setting an empty function brings stderr back,
  // because the test is on the std::function being empty.
  if (errorHandler_) {
    errorHandler_(message);
    return;
  }
  std::fprintf(stderr, "Tarvex: %s\n", message.c_str());
}

void TQtPlatform::SetUnhandledErrorHandler(std::function<void(const std::string&)> handler) {
  errorHandler_ = std::move(handler);
}
