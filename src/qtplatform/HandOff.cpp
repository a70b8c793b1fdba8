#include "qtplatform/HandOff.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "base/ProgramRegistry.h"
#include "base/ProgramTitle.h"
#include "base/RuntimeFolder.h"
#include "base/SingleInstance.h"
#include "engine/BrowserContext.h"
#include "engine/URL.h"

namespace {

constexpr std::string_view kHandledAnswer = "handled\n";
// Room for the longest message name and its line end; a peer that sends more without a line
// end is not one of ours.
constexpr qint64 kMaxLineLength = 64;
// How often a sender looks again at a lock or a socket that is not there yet.
constexpr auto kRetryPause = std::chrono::milliseconds(10);

using TClock = std::chrono::steady_clock;

TClock::time_point DeadlineAfter(int timeoutMs) {
  return TClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
}

int MillisecondsLeft(TClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 24 * 60 * 60 * 1000));
}

void PauseBeforeRetry(TClock::time_point deadline) {
  std::this_thread::sleep_for(
      std::min<TClock::duration>(kRetryPause, std::max(deadline - TClock::now(), {})));
}

class TDescriptor {
 public:
  explicit TDescriptor(int fd) : fd_(fd) {}
  ~TDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

enum class TWait { Ready, TimedOut, Failed };

TWait WaitFor(int fd, short events, TClock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int result = ::poll(&entry, 1, MillisecondsLeft(deadline));
    if (result > 0) return TWait::Ready;
    if (result == 0) return TWait::TimedOut;
    if (errno != EINTR) return TWait::Failed;
  }
}

// Connects with the wait bounded: the queue of a hung listener fills up, and a plain connect
// would then block for as long as the listener hangs.
THandOffResult Connect(int fd, const sockaddr_un& address, TClock::time_point deadline) {
  const int left = MillisecondsLeft(deadline);
  if (left <= 0) return THandOffResult::TimedOut;
  // A zero time-out would mean "wait for ever".
  timeval limit{left / 1000, (left % 1000) * 1000};
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0)
    return THandOffResult::Failed;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
    return THandOffResult::Handled;
  switch (errno) {
    case ENOENT:
    case ECONNREFUSED:
      return THandOffResult::NoReceiver;
    case EAGAIN:
    case EINPROGRESS:
    case ETIMEDOUT:
    case EINTR:
      return THandOffResult::TimedOut;
    default:
      return THandOffResult::Failed;
  }
}

THandOffResult WriteAll(int fd, std::string_view data, TClock::time_point deadline) {
  while (!data.empty()) {
    const TWait wait = WaitFor(fd, POLLOUT, deadline);
    if (wait != TWait::Ready)
      return wait == TWait::TimedOut ? THandOffResult::TimedOut : THandOffResult::Failed;
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return THandOffResult::Failed;
    }
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return THandOffResult::Handled;
}

THandOffResult ReadAnswer(int fd, TClock::time_point deadline) {
  std::string answer;
  while (answer.size() < kHandledAnswer.size()) {
    const TWait wait = WaitFor(fd, POLLIN, deadline);
    if (wait != TWait::Ready)
      return wait == TWait::TimedOut ? THandOffResult::TimedOut : THandOffResult::Failed;
    char buffer[16];
    const ssize_t got =
        ::recv(fd, buffer, std::min(sizeof buffer, kHandledAnswer.size() - answer.size()), 0);
    if (got == 0) return THandOffResult::Failed;  // the receiver dropped the message
    if (got < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return THandOffResult::Failed;
    }
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  return answer == kHandledAnswer ? THandOffResult::Handled : THandOffResult::Failed;
}

bool IsKnownMessage(std::string_view message) {
  return message == kAddUrlMessage || message == kAddUrlsMessage || message == kShowOnTopMessage;
}

// How many bytes may follow the message's line: a batch must bring some, and only an address
// hand-off may bring a context.
std::size_t MaxFollowingBytes(std::string_view message) {
  if (message == kAddUrlsMessage) return kMaxAddressBatchBytes;
  return message == kAddUrlMessage ? kMaxBrowserContextBytes : 0;
}

// The line a message travels as: its name, and the size of the context that follows it.
std::string MessageLine(const std::string& message, const std::string& context) {
  if (context.empty()) return message + "\n";
  return message + " " + std::to_string(context.size()) + "\n" + context;
}

// A message line without its line end: the name, and how many context bytes follow (0 for
// none). Only an address hand-off carries a context.
bool ParseMessageLine(std::string_view line, std::string& message, qint64& contextBytes) {
  contextBytes = 0;
  const std::size_t blank = line.find(' ');
  message = std::string(line.substr(0, blank));
  if (!IsKnownMessage(message)) return false;
  if (blank == std::string_view::npos) return message != kAddUrlsMessage;
  const std::string_view size = line.substr(blank + 1);
  if (size.empty() || size.size() > 8 || size.front() == '0' ||
      !std::all_of(size.begin(), size.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  contextBytes = std::stoll(std::string(size));
  return contextBytes <= static_cast<qint64>(MaxFollowingBytes(message));
}

std::vector<std::string> SplitAddresses(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    if (end > begin) lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

// The addresses as batch messages' bodies, each within kMaxAddressBatchBytes. An address
// that would not fit even alone (no valid one is that long) is left out.
std::vector<std::string> BatchBodies(const std::vector<std::string>& urls) {
  std::vector<std::string> bodies(1);
  for (const std::string& url : urls) {
    if (url.empty() || url.find('\n') != std::string::npos || url.size() >= kMaxAddressBatchBytes)
      continue;
    if (bodies.back().size() + url.size() + 1 > kMaxAddressBatchBytes) bodies.emplace_back();
    bodies.back() += url + "\n";
  }
  if (bodies.back().empty()) bodies.pop_back();
  return bodies;
}

THandOffResult SendBefore(const std::string& message, TClock::time_point deadline,
                          const std::string& context = {}) {
  if (!IsKnownMessage(message)) return THandOffResult::Failed;
  sockaddr_un address;
  if (!FillAddress(HandOffSocketPath(), address)) return THandOffResult::Failed;
  const TDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.Get() < 0) return THandOffResult::Failed;
  if (const THandOffResult connected = Connect(socket.Get(), address, deadline);
      connected != THandOffResult::Handled)
    return connected;
  if (::fcntl(socket.Get(), F_SETFL, ::fcntl(socket.Get(), F_GETFL) | O_NONBLOCK) != 0)
    return THandOffResult::Failed;
  if (const THandOffResult written =
          WriteAll(socket.Get(), MessageLine(message, context), deadline);
      written != THandOffResult::Handled)
    return written;
  return ReadAnswer(socket.Get(), deadline);
}

bool ReceiverListening() {
  sockaddr_un address;
  if (!FillAddress(HandOffSocketPath(), address)) return false;
  const TDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  constexpr int kConnectMs = 200;
  return socket.Get() >= 0 &&
         Connect(socket.Get(), address, DeadlineAfter(kConnectMs)) == THandOffResult::Handled;
}

// Whom a sender that finds nobody listening waits for.
enum class TAwait {
  Starting,  // the caller found the instance lock taken: a first instance is starting
  IfLocked,  // only an instance that holds the lock (one that is starting) is waited for
  Started,   // the caller started one: it has a while to take the lock, then as IfLocked
};

// A first instance holds the instance lock from its first moment but listens only once it has
// started (its list may take a while to load); a sender waits for it rather than report that
// nobody is there, which would lose the address or start a second program.
THandOffResult SendWaitingForReceiver(const std::string& message, TClock::time_point deadline,
                                      TAwait await, const std::string& context = {}) {
  // A program just started is still loading before it takes the lock; one that has not taken
  // it by then did not come up (or ended), and waiting longer would only delay the failure.
  const TClock::time_point lockDeadline = std::min(deadline, DeadlineAfter(kHandOffTimeoutMs));
  for (;;) {
    // The long wait is for a listener to appear; one that listens answers in the usual time.
    const THandOffResult result =
        SendBefore(message, std::min(deadline, DeadlineAfter(kHandOffTimeoutMs)), context);
    if (result != THandOffResult::NoReceiver || MillisecondsLeft(deadline) == 0) return result;
    const bool waitForLock = await == TAwait::Started && MillisecondsLeft(lockDeadline) > 0;
    if (await != TAwait::Starting && !waitForLock && !InstanceLockHeld(kProgramTitle))
      return result;
    PauseBeforeRetry(deadline);
  }
}

// Held by a sender from writing the AddingURL slot until the receiver answered, so that the
// next sender cannot overwrite a URL that has not been taken yet.
class TSenderLock {
 public:
  TSenderLock() : file_(OpenLockFile()) {}

  // Handled when the lock is ours; TimedOut when another sender kept it past the deadline.
  THandOffResult AcquireBefore(TClock::time_point deadline) {
    if (file_.Get() < 0) return THandOffResult::Failed;
    for (;;) {
      if (::flock(file_.Get(), LOCK_EX | LOCK_NB) == 0) return THandOffResult::Handled;
      if (errno != EWOULDBLOCK && errno != EINTR) return THandOffResult::Failed;
      if (MillisecondsLeft(deadline) == 0) return THandOffResult::TimedOut;
      PauseBeforeRetry(deadline);
    }
  }

 private:
  static int OpenLockFile() {
    const std::string path = RuntimeFile(kProgramTitle, ".handoff.lock");
    if (path.empty()) return -1;
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  }

  TDescriptor file_;  // closing it frees the lock
};

// What a sender put into the slot, to take it back when the message was not answered.
struct TWrittenSlot {
  bool UrlWritten = false;
  std::string Url;
  bool RefWritten = false;
};

bool Write(TProgramRegistry& registry, TWrittenSlot& slot, const std::string& url,
           const std::string* referer) {
  slot.Url = url;
  slot.UrlWritten = registry.WriteValue("AddingURL", url);
  if (referer != nullptr) slot.RefWritten = registry.WriteValue("AddingREF", *referer);
  return slot.UrlWritten && (referer == nullptr || slot.RefWritten);
}

// Called with the sender lock held; only the receiver touches the slot meanwhile, and what it
// took is no longer there.
void TakeBack(TProgramRegistry& registry, const TWrittenSlot& slot) {
  if (!slot.UrlWritten) return;
  try {
    if (registry.ReadValue("AddingURL") != slot.Url) return;
  } catch (const ERegistryError&) {
    return;
  }
  registry.WriteValue("AddingURL", "");
  if (slot.RefWritten) registry.WriteValue("AddingREF", "");
}

THandOffResult SendSlot(TProgramRegistry& registry, TWrittenSlot& slot, TClock::time_point deadline,
                        TAwait await, const std::string& context = {}) {
  const THandOffResult result = SendWaitingForReceiver(kAddUrlMessage, deadline, await, context);
  if (result != THandOffResult::Handled) TakeBack(registry, slot);
  return result;
}

bool SameUser(qintptr descriptor) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
         peer.uid == ::geteuid();
}

// Something accepts at the path: a live instance owns it.
bool SomebodyListens(const std::string& path) {
  sockaddr_un address;
  if (!FillAddress(path, address)) return false;
  const TDescriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return probe.Get() >= 0 &&
         ::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

std::string HandOffSocketPath() {
  return RuntimeFile(kProgramTitle, ".socket");
}

const char* HandOffResultName(THandOffResult result) {
  switch (result) {
    case THandOffResult::Handled:
      return "Handled";
    case THandOffResult::NoReceiver:
      return "NoReceiver";
    case THandOffResult::TimedOut:
      return "TimedOut";
    case THandOffResult::Failed:
      break;
  }
  return "Failed";
}

THandOffResult SendHandOffMessage(const std::string& message, int timeoutMs) {
  return SendBefore(message, DeadlineAfter(timeoutMs));
}

THandOffResult HandOffURL(TProgramRegistry& registry, const std::string& url,
                          const std::string& referer, int timeoutMs,
                          const std::string& browserContext, THandOffReceiver receiver) {
  const TClock::time_point deadline = DeadlineAfter(timeoutMs);
  TSenderLock lock;
  if (const THandOffResult locked = lock.AcquireBefore(deadline); locked != THandOffResult::Handled)
    return locked;
  TWrittenSlot slot;
  if (!Write(registry, slot, url, &referer)) {
    TakeBack(registry, slot);
    return THandOffResult::Failed;
  }
  const bool fits = browserContext.size() <= kMaxBrowserContextBytes;
  const TAwait await =
      receiver == THandOffReceiver::JustStarted ? TAwait::Started : TAwait::IfLocked;
  return SendSlot(registry, slot, deadline, await, fits ? browserContext : std::string());
}

THandOffResult HandOffURLs(TProgramRegistry& registry, const std::vector<std::string>& urls,
                           int timeoutMs) {
  const TClock::time_point deadline = DeadlineAfter(timeoutMs);
  const std::vector<std::string> bodies = BatchBodies(urls);
  if (bodies.empty()) return THandOffResult::Failed;
  THandOffResult result = THandOffResult::Handled;
  for (const std::string& body : bodies) {
    result = SendWaitingForReceiver(kAddUrlsMessage, deadline, TAwait::Starting, body);
    if (result != THandOffResult::Handled) break;
  }
  // Dropped unanswered: perhaps a receiver from before batches. They go one by one through
  // the slot; what an earlier batch delivered meets its entry in the list again.
  if (result != THandOffResult::Failed) return result;
  for (const std::string& url : urls) {
    if (!TURL(url).Valid) continue;
    result =
        HandOffURL(registry, url, "", MillisecondsLeft(deadline), {}, THandOffReceiver::Running);
    if (result != THandOffResult::Handled) return result;
  }
  return result;
}

bool RunningInstanceListens() {
  // The lock first: a socket file of a killed instance can still be there, but nobody
  // listens on it and its lock is free.
  return InstanceLockHeld() && ReceiverListening();
}

THandOffResult HandToRunningInstance(TProgramRegistry& registry,
                                     const std::vector<std::string>& args, int timeoutMs) {
  const TClock::time_point deadline = DeadlineAfter(timeoutMs);
  if (args.empty()) return SendWaitingForReceiver(kShowOnTopMessage, deadline, TAwait::Starting);
  if (args.size() > 2 && args[0] != "-autorun" && args[0] != "-addurl") {
    std::vector<std::string> urls;
    std::copy_if(args.begin(), args.end(), std::back_inserter(urls),
                 [](const std::string& arg) { return TURL(arg).Valid; });
    if (!urls.empty()) return HandOffURLs(registry, urls, MillisecondsLeft(deadline));
  }
  // "-autorun" and text that is no URL write nothing, but the message still goes out; the
  // lock keeps it from taking a slot another sender is filling.
  TSenderLock lock;
  if (const THandOffResult locked = lock.AcquireBefore(deadline); locked != THandOffResult::Handled)
    return locked;
  const std::string& first = args[0];
  TWrittenSlot slot;
  if (first != "-autorun" && (first == "-addurl" || TURL(first).Valid) &&
      !Write(registry, slot, first, args.size() > 1 ? &args[1] : nullptr)) {
    TakeBack(registry, slot);
    return THandOffResult::Failed;
  }
  return SendSlot(registry, slot, deadline, TAwait::Starting);
}

THandOffServer::THandOffServer(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
  connect(server_, &QLocalServer::newConnection, this, &THandOffServer::AcceptPeers);
}

THandOffServer::~THandOffServer() = default;

bool THandOffServer::Listen() {
  const std::string path = HandOffSocketPath();
  if (path.empty() || SomebodyListens(path)) return false;
  // What is left at the path belongs to an instance that died without cleaning up.
  const QString name = QString::fromStdString(path);
  QLocalServer::removeServer(name);
  // Qt binds in a private folder and moves the socket into place, so it is never reachable
  // with looser rights; its user-only mode is 0700, and a socket needs no execute bit.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name)) return false;
  if (::chmod(path.c_str(), 0600) != 0) {
    server_->close();
    return false;
  }
  return true;
}

void THandOffServer::AcceptPeers() {
  while (QLocalSocket* peer = server_->nextPendingConnection()) {
    if (!SameUser(peer->socketDescriptor())) {
      peer->abort();
      peer->deleteLater();
      continue;
    }
    // Bounded: a peer that floods us fills this much and is then dropped.
    peer->setReadBufferSize(kMaxLineLength);
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    auto read = std::make_shared<TPeerRead>();
    connect(peer, &QLocalSocket::readyRead, this, [this, peer, read] { ReadMessage(peer, *read); });
  }
}

void THandOffServer::ReadMessage(QLocalSocket* peer, TPeerRead& read) {
  if (read.ContextBytes == 0) {
    if (!peer->canReadLine()) {
      if (peer->bytesAvailable() >= kMaxLineLength) peer->abort();
      return;
    }
    const QByteArray line = peer->readLine(kMaxLineLength + 1);
    std::string message;
    qint64 contextBytes = 0;
    if (!line.endsWith('\n') ||
        !ParseMessageLine(line.chopped(1).toStdString(), message, contextBytes)) {
      peer->abort();
      return;
    }
    if (contextBytes == 0) {
      Deliver(peer, message, {});
      return;
    }
    read.Message = message;
    read.ContextBytes = contextBytes;
    // The announced size, and no more, may wait in the buffer.
    peer->setReadBufferSize(contextBytes);
  }
  if (peer->bytesAvailable() < read.ContextBytes) return;
  const QByteArray context = peer->read(read.ContextBytes);
  Deliver(peer, read.Message, context.toStdString());
}

void THandOffServer::Deliver(QLocalSocket* peer, const std::string& message,
                             const std::string& context) {
  // One message per connection.
  disconnect(peer, &QLocalSocket::readyRead, this, nullptr);
  // The handler may run a nested event loop (a modal window), in which the peer can go away.
  const QPointer<QLocalSocket> guard(peer);
  if (message == kAddUrlsMessage) {
    if (OnAddresses) OnAddresses(SplitAddresses(context));
  } else {
    if (!context.empty() && OnBrowserContext) OnBrowserContext(context);
    if (OnMessage) OnMessage(message);
  }
  if (!guard) return;
  guard->write(kHandledAnswer.data(), static_cast<qint64>(kHandledAnswer.size()));
  guard->disconnectFromServer();
}
