#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/BrowserContext.h"
#include "engine/DownloadState.h"
#include "engine/JobSettings.h"

class TURL;

// A login the site manager gives for an address.
struct TSiteLogin {
  std::string User;
  std::string Password;
};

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

  // Shows an error message box with its caption, its text and one button, OK, which answers
  // by itself after `seconds`. The job calls it from inside its handlers: the owner shows
  // the box once the current event is over (the box runs an event loop of its own, in which
  // the job may be paused or dropped), and the box holds its texts, not the job or the owner.
  virtual void ShowErrorMessage(const std::string& caption, int seconds,
                                const std::string& text) = 0;

  // What the entry provides. The settings as they are now: the job asks whenever it reads
  // one, so that a changed setting reaches it as soon as it reads it again. A default value
  // when the program has none.
  virtual TJobSettings JobSettings() = 0;
  // The login the site manager gives for `address`, which answers a server that asks for
  // one; nothing when it gives none (or there are no sites).
  virtual std::optional<TSiteLogin> SiteLogin(const TURL& address) { return std::nullopt; }
  // The entry's referring page ("" when none) and its local file path ("" until chosen).
  virtual std::string RefererText() const = 0;
  virtual std::string LocalFileName() const = 0;
  // What the browser that handed the download over sends with it; none by default.
  virtual TBrowserContext BrowserContext() const { return {}; }
  // Asks the main window to dial the dial-up connection; false when the program has no
  // dial-up support, in which case nothing was started. When dialling ends the list calls
  // the job's DialUpConnected or CancelDialUpWait.
  virtual bool StartDialUp() = 0;
};
