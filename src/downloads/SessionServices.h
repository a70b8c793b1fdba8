#pragma once

#include <string>

class TDownloadEntry;
class TSitePasswordList;

// What the running program provides to its downloads beyond the list: the site list,
// dial-up, the virus scanner, start with the session, the scheduler's run, the update check
// and the main timer's deferred work.
class TSessionServices {
 public:
  virtual ~TSessionServices() = default;

  // The site manager's list, or null when there is none.
  virtual TSitePasswordList* SiteList() = 0;
  // Dials the dial-up connection for a job that needs it; false when there is no dial-up.
  virtual bool StartDialUp() = 0;
  // Runs the virus scanner on a finished file.
  virtual void RunVirusScan(const std::string& fileName) = 0;
  // Registers or unregisters the program to start with the desktop session.
  virtual void SetAutoStart(bool on) = 0;
  // A scheduled run is in progress (no progress or completion windows then).
  virtual bool ScheduledRunInProgress() = 0;
  // Drops the list entry at index on the next tick of the main timer, so that the entry is
  // freed only after the code that asked for it has returned.
  virtual void RequestEntryRemoval(int index) = 0;

  // --- The update check's download ---
  // True when url is the new version that the last update check offered.
  virtual bool IsOfferedUpdate(const std::string& url) = 0;
  // The version file is complete; the main window reads it.
  virtual void UpdateCheckDownloaded(TDownloadEntry& entry) = 0;
  virtual void HideUpdateWindow() = 0;
};

// The session services of the main window in use (see SetMainWindow).
TSessionServices& SessionServices();
