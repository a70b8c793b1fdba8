#pragma once
#include <QObject>
#include <functional>
#include <string>
#include <vector>

class TOrvelRegistry;

inline constexpr const char* kAddUrlMessage = "TVXAddUrlMessage";
inline constexpr const char* kShowOnTopMessage = "ShowTVXOnTop";
// How long a sender waits for the running instance's "handled" answer.
inline constexpr int kHandOffTimeoutMs = 5000;

enum class THandOffResult { Handled, NoReceiver, TimedOut, Failed };

// Sends one message name to the running instance over the per-user local socket and waits at
// most timeoutMs for its "handled" answer.
THandOffResult SendHandOffMessage(const std::string& message, int timeoutMs = kHandOffTimeoutMs);

// What the browser add-on's host does: writes AddingURL and AddingREF, sends
// "TVXAddUrlMessage" and waits. Senders are serialised between processes, so the single
// AddingURL slot never loses a URL.
THandOffResult HandOffURL(TOrvelRegistry& registry, const std::string& url,
                          const std::string& referer, int timeoutMs = kHandOffTimeoutMs);

// A second instance's part of start-up; args are argv[1..]. Writes what it must, sends
// "TVXAddUrlMessage" or "ShowTVXOnTop", and returns what happened.
THandOffResult HandToRunningInstance(TOrvelRegistry& registry,
                                     const std::vector<std::string>& args,
                                     int timeoutMs = kHandOffTimeoutMs);

// The running instance's end of the socket (mode 0600, same user only). For each message it
// calls OnMessage with the name, then answers "handled". Garbage, oversized messages and
// peers of another user are dropped without effect.
class THandOffServer : public QObject {
  Q_OBJECT
 public:
  explicit THandOffServer(QObject* parent = nullptr);
  ~THandOffServer() override;
  bool Listen();
  std::function<void(const std::string& message)> OnMessage;
};
