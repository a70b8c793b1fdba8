#pragma once

#include <cstdint>
#include <string>

#include "engine/DownloadState.h"

class TProgramOptions;
class TSitePasswordList;

// What a download job knows of the list entry that owns it: the operations it reports
// through, and the few things the entry provides. The list entry implements it; tests use
// a recording implementation. The job never owns its entry.
class TJobOwner {
 public:
  virtual ~TJobOwner() = default;

  // Every state change of the job (attempt = 0) and every phase report of a section
  // (attempt = SID + 1).
  virtual void SetState(TDownloadState state, std::uint8_t subState, int attempt) = 0;
  // Sizes in bytes, timeLeft as a fraction of a day, speed in bytes per second.
  virtual void SetProgress(std::int64_t fileSize, std::int64_t downloaded, double timeLeft,
                           std::int64_t speed) = 0;
  // One line of the job's log, without its line end.
  virtual void AddLogLine(const std::string& line) = 0;
  // The job's address changed (it shows the job's own address from now on).
  virtual void RefreshURL() = 0;
  // The partial file holds the whole file and has lost its trailer; the entry renames it.
  virtual void Complete() = 0;

  // Reports of the protocol jobs.
  virtual void EnsureFileName() = 0;
  virtual void SetServerFileName(const std::string& name) = 0;
  virtual void SetSize(std::int64_t size) = 0;
  // 0 unknown, 1 not supported, 2 supported.
  virtual void SetResumeMode(std::uint8_t mode) = 0;
  // Asks the user for a login; message is the server's refusal, or empty.
  virtual void ShowLoginDialog(const std::string& message) = 0;
  // The download moves to another address that needs another kind of job.
  virtual void RestartAfterDelay(const std::string& url) = 0;

  // What the entry provides. The program settings, or null when there are none.
  virtual TProgramOptions* ProgramOptions() = 0;
  // The site manager's sites, whose logins answer a server that asks for one; null when
  // there are none.
  virtual TSitePasswordList* SitePasswords() { return nullptr; }
  // The entry's referring page ("" when none) and its local file path ("" until chosen).
  virtual std::string RefererText() const = 0;
  virtual std::string LocalFileName() const = 0;
  // Asks the main window to dial the dial-up connection; false when the program has no
  // dial-up support, in which case nothing was started. When dialling ends the list calls
  // the job's DialUpConnected or CancelDialUpWait.
  virtual bool StartDialUp() = 0;
};
