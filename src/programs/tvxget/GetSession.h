#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "programs/tvxget/CommandLine.h"

class TConsole;
class TConsoleWindow;
class TDownloadEntry;
class TDownloadQueue;
class TNetworkReaction;
class TProgramSession;

constexpr int kExitDownloaded = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

// One run of tvxget on the program's real list and engine: it adds the given addresses to
// the list, runs the queue until none of them is busy, stops what else it started, saves the
// list and ends. The platform and the main window must be installed first.
class TGetSession {
 public:
  TGetSession(TGetArguments arguments, TConsole& console, TConsoleWindow& window);
  ~TGetSession();
  TGetSession(const TGetSession&) = delete;
  TGetSession& operator=(const TGetSession&) = delete;

  // Settings, folders, language and list, then the given addresses are added. 0 when the
  // run goes on; else the exit status (nothing was touched).
  int Start();
  // Called a few times a second: the progress display, and the end of the run when the
  // given downloads are over. Calls Finished once with the exit status.
  void Tick();
  // A signal to end: every download is paused, then the run ends with kExitInterrupted.
  void Interrupt();

  std::function<void(int status)> Finished;

 private:
  struct TGiven {
    std::string Text;       // as given
    TDownloadEntry* Entry;  // null once dropped
  };

  int Fail(const std::string& message);
  bool Settled(const TDownloadEntry& entry) const;
  bool AllSettled() const;
  void BeginStopping();
  void End();
  int Status() const;
  void ShowProgress();
  void Report();

  TGetArguments arguments_;
  TConsole& console_;
  TConsoleWindow& window_;
  // Settings, language, site list and the list file's lock; the list goes before them (its
  // destruction saves it, reading the settings).
  std::unique_ptr<TProgramSession> session_;
  std::unique_ptr<TDownloadQueue> list_;
  // Reconnects after a wake-up or the network's return; goes before the list.
  std::unique_ptr<TNetworkReaction> network_;
  std::vector<TGiven> given_;
  std::vector<TDownloadEntry*> removals_;  // entries to drop at the next tick
  bool stopping_ = false;
  bool interrupted_ = false;
  bool ended_ = false;
  std::chrono::steady_clock::time_point stopDeadline_{};
};
