#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TDownloadEntry;
class TDownloadQueue;
class TProgramRegistry;
class TProgramOptions;
class TTimer;

// What a countdown notice does when it runs out or its first button is pressed.
enum TNoticeAction { naPowerOff = 0, naHangUp = 1, naExit = 2, naHangUpAndExit = 12 };

struct TNotice {
  int TextNumber = 0;  // of section UserMessages
  std::string Caption;
  std::string Text;
  int Action = naExit;
  int Seconds = 0;
};

// The notices the queue's end or the end of a scheduled run arms.
TNotice PowerOffNotice(bool bySchedule);
TNotice HangUpNotice(bool bySchedule, bool scheduledQuit);
TNotice QuitNotice(bool bySchedule);

// Runs a notice's action: power off and hang up through the platform; exitProgram ends the
// program (alone, or after the hang-up).
void RunNoticeAction(int action, const std::function<void()>& exitProgram);

// The main window's one-second loop and the end-of-queue chain, without a screen: the window
// supplies what the loop shows through the hooks, and a test drives the loop's timer on the
// platform's clock.
class TMainLoop {
 public:
  static constexpr int kFirstTickMs = 200;
  static constexpr int kAutorunFirstTickMs = 2;
  static constexpr int kTickMs = 1000;

  // The timer comes from the platform, which must be installed first.
  TMainLoop();
  ~TMainLoop();
  TMainLoop(const TMainLoop&) = delete;
  TMainLoop& operator=(const TMainLoop&) = delete;

  // The last step of start-up: the first tick comes after 200 ms, or 2 ms after "-autorun".
  void Start(bool autorun);
  // The first step of the end: no more ticks.
  void Stop();
  bool Running() const;
  int TickCount() const;

  void Tick();
  void QueueFinished();
  void RequestEntryRemoval(int index);
  // A socket error that escaped the download code.
  void SocketError(const std::string& message);
  // Whoever arms a notice makes sure a tick will show it.
  void EnsureRunning();

  // --- State (fields of the main window) ---
  TDownloadQueue* List = nullptr;        // not owned
  TProgramOptions* Options = nullptr;    // not owned
  TProgramRegistry* Registry = nullptr;  // not owned
  bool Autorun = false;                  // the first argument was "-autorun"
  bool AutorunPending = false;
  bool ShutDownPending = false;
  bool HangUpPending = false;
  bool QuitPending = false;
  bool PendingBySchedule = false;
  bool SheduledRun = false;
  int EntryToRemove = -1;
  // The entry the request named and its file name then: the list may change before the
  // tick, and the removal follows the entry, not the row.
  const TDownloadEntry* EntryToRemoveData = nullptr;
  std::string EntryToRemoveName;
  std::int64_t TotalSpeed = 0;
  int GraphWidth = 120;
  // Check marks of the automation commands.
  bool AutoShutDown = false;
  bool AutoHangUp = false;

  // --- What the window does for the loop; any may be empty ---
  std::function<void(const TNotice&)> ShowNotice;
  std::function<void()> AllowShowMainForm;
  std::function<void()> ShowMinimize;
  std::function<void()> StopAllUpdate;
  std::function<void(std::int64_t value, int position)> AddSample;
  std::function<bool()> TrayAnimating;
  std::function<void(bool on)> SetTrayAnimating;
  std::function<void()> CheckScheduleStart;
  std::function<void()> CheckScheduleStop;
  std::function<void()> StopScheduledDownloads;
  // 0 normal, 1 minimised, 2 maximised.
  std::function<void(int state)> ApplyWindowState;

 private:
  void ShowPendingNotices();
  void RemoveRequestedEntry();
  void RestoreWindowState();

  std::unique_ptr<TTimer> timer_;
};
