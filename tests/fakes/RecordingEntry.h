#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/JobOwner.h"

class TProgramOptions;
class TSitePasswordList;

// A list entry for job tests: it records everything the job reports, in order, and provides
// the settings, referer and file name a test gives it.
class TRecordingEntry : public TJobOwner {
 public:
  struct TStateReport {
    TDownloadState State;
    std::uint8_t SubState;
    int Attempt;
  };
  struct TProgressReport {
    std::int64_t FileSize;
    std::int64_t Downloaded;
    double TimeLeft;
    std::int64_t Speed;
  };

  explicit TRecordingEntry(TProgramOptions* options = nullptr) : Options(options) {}

  void SetState(TDownloadState state, std::uint8_t subState, int attempt) override;
  void SetProgress(std::int64_t fileSize, std::int64_t downloaded, double timeLeft,
                   std::int64_t speed) override;
  void AddLogLine(const std::string& line) override;
  void RefreshURL() override;
  void Complete() override;
  void EnsureFileName() override;
  void SetServerFileName(const std::string& name) override;
  void SetSize(std::int64_t size) override;
  void SetResumeMode(std::uint8_t mode) override;
  void ShowLoginDialog(const std::string& message) override;
  void RestartAfterDelay(const std::string& url) override;
  // Shown as the list entry shows it: the fake platform's main window gets the box.
  void ShowErrorMessage(const std::string& caption, int seconds, const std::string& text) override;

  TJobSettings JobSettings() override;
  // The login of SitePasswords by the list's rule.
  std::optional<TSiteLogin> SiteLogin(const TURL& address) override;
  // The site manager's sites; none unless a test's entry gives them.
  virtual TSitePasswordList* SitePasswords() { return nullptr; }
  std::string RefererText() const override { return Referer; }
  std::string LocalFileName() const override { return FileName; }
  TBrowserContext BrowserContext() const override { return Browser; }
  bool StartDialUp() override;

  // True when some log line contains `text`.
  bool Logged(const std::string& text) const;
  // The states of the state reports with attempt 0 (the job's own state changes).
  std::vector<TDownloadState> StateChanges() const;

  // What the entry provides.
  TProgramOptions* Options;  // not owned; may be null
  std::string Referer;
  std::string FileName;
  TBrowserContext Browser;
  bool DialUpSupported = false;  // answer of StartDialUp

  // What the job told it, in order.
  std::vector<TStateReport> States;
  std::vector<TProgressReport> Progress;
  std::vector<std::string> LogLines;
  std::vector<std::string> ServerFileNames;
  std::vector<std::int64_t> Sizes;
  std::vector<std::uint8_t> ResumeModes;
  std::vector<std::string> LoginDialogs;
  std::vector<std::string> RestartURLs;
  int RefreshURLCalls = 0;
  int CompleteCalls = 0;
  int EnsureFileNameCalls = 0;
  int DialUpRequests = 0;
};
