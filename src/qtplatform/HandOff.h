#pragma once
#include <QObject>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;
class TProgramRegistry;

inline constexpr const char* kAddUrlMessage = "TVXAddUrlMessage";
inline constexpr const char* kShowOnTopMessage = "ShowTVXOnTop";
// Several addresses at once: "TVXAddUrlsMessage <bytes>", a line end, and that many bytes of
// addresses, each ended by a line end. They travel over the socket, never through the
// settings' slot, so that a batch costs one connection and no settings write.
inline constexpr const char* kAddUrlsMessage = "TVXAddUrlsMessage";
// The most bytes of addresses one message carries; more go as several messages.
inline constexpr std::size_t kMaxAddressBatchBytes = 1024 * 1024;
// How long a sender waits for the running instance's "handled" answer.
inline constexpr int kHandOffTimeoutMs = 5000;
// How long a sender waits, all told, when the instance lock is held but nobody listens yet: a
// first instance is still starting (loading a long list on a busy machine).
inline constexpr int kStartingInstanceWaitMs = 20000;

enum class THandOffResult { Handled, NoReceiver, TimedOut, Failed };

// Whom a hand-off of an address is for.
enum class THandOffReceiver {
  // An instance that may be running: NoReceiver at once when none holds the instance lock.
  Running,
  // One the caller has just started: it is waited for while it comes up to take the lock
  // (at most kHandOffTimeoutMs) and then while it holds it without listening yet.
  JustStarted,
};
// The result's name, as the browser host reports it and the test peer prints it.
const char* HandOffResultName(THandOffResult result);

// Sends one message name to the running instance over the per-user local socket and waits at
// most timeoutMs for its "handled" answer.
THandOffResult SendHandOffMessage(const std::string& message, int timeoutMs = kHandOffTimeoutMs);

// What the browser add-on's host does: writes AddingURL and AddingREF, sends
// "TVXAddUrlMessage" and waits. Senders are serialised between processes, so the single
// AddingURL slot never loses a URL.
// A hand-off that is not answered takes back what it wrote, so that a later message does not
// find a URL its sender reported as not delivered. Never call it from the receiving process:
// the receiver could not answer while the sender blocks its thread.
// browserContext (FormatBrowserContext's text, "" for none) travels with the message over the
// socket itself, never through a file: it holds the browser's cookies. A context larger than
// kMaxBrowserContextBytes is left behind and the address goes without it.
// NoReceiver only when no instance holds the instance lock (for a receiver JustStarted: when
// none has taken it in time); one that holds it but does not listen yet is waited for until
// the time-out.
THandOffResult HandOffURL(TProgramRegistry& registry, const std::string& url,
                          const std::string& referer, int timeoutMs = kStartingInstanceWaitMs,
                          const std::string& browserContext = {},
                          THandOffReceiver receiver = THandOffReceiver::Running);

// Hands the addresses to the running instance in as few messages as kMaxAddressBatchBytes
// allows (one for any usual command line), waiting as HandToRunningInstance does for a first
// instance that is still starting. A receiver that drops the message unanswered (one from
// before batches) gets the addresses one by one through the slot instead.
THandOffResult HandOffURLs(TProgramRegistry& registry, const std::vector<std::string>& urls,
                           int timeoutMs = kStartingInstanceWaitMs);

// True when a running instance holds the instance lock and takes connections on its socket
// now: a second start can hand over at once, without trying for the lock first. (A peer that
// connects and sends nothing is dropped without effect.)
bool RunningInstanceListens();

// A second instance's part of start-up; args are argv[1..]. Writes what it must, sends
// "TVXAddUrlMessage" or "ShowTVXOnTop", and returns what happened. Three or more arguments
// are all addresses and go as one batch (HandOffURLs); two are an address and its referrer.
// The caller found the instance lock taken, so a first instance exists that may not listen yet
// (it is still starting): until the time-out, a missing receiver is waited for.
THandOffResult HandToRunningInstance(TProgramRegistry& registry,
                                     const std::vector<std::string>& args,
                                     int timeoutMs = kStartingInstanceWaitMs);

// The per-user socket's path; "" when there is no private runtime folder.
std::string HandOffSocketPath();

// The running instance's end of the socket (mode 0600, same user only). For each message it
// calls OnMessage with the name, then answers "handled"; a message that carries a browser
// context ("TVXAddUrlMessage <bytes>" and that many bytes) first gives them to
// OnBrowserContext, and a batch of addresses goes to OnAddresses alone, in one call.
// Garbage, oversized messages and peers of another user are dropped without effect.
class THandOffServer : public QObject {
  Q_OBJECT
 public:
  explicit THandOffServer(QObject* parent = nullptr);
  ~THandOffServer() override;
  bool Listen();
  std::function<void(const std::string& message)> OnMessage;
  std::function<void(const std::string& browserContext)> OnBrowserContext;
  // The batch's lines as sent, empty ones left out; the receiver checks each address.
  std::function<void(const std::vector<std::string>& addresses)> OnAddresses;

 private:
  // What a peer has sent so far: nothing, or a message line that announced a context.
  struct TPeerRead {
    std::string Message;
    qint64 ContextBytes = 0;
  };
  void AcceptPeers();
  void ReadMessage(QLocalSocket* peer, TPeerRead& read);
  void Deliver(QLocalSocket* peer, const std::string& message, const std::string& context);

  QLocalServer* server_;  // child
};
