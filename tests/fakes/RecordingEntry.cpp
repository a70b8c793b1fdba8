/*
 * Keeps a record of every report a job makes: each report method appends its arguments to its own
 * vector, or counts the call, in call order, so a test can check the sequence afterwards. The
 * query methods hand back what the test put into the public fields. Logged and StateChanges search
 * and filter what was recorded.
 */
#include "fakes/RecordingEntry.h"

#include <algorithm>

#include "downloads/DownloadEntry.h"
#include "downloads/ProgramOptions.h"
#include "downloads/SiteLogin.h"

void TRecordingEntry::SetState(TDownloadState state, std::uint8_t subState, int attempt) {
  States.push_back({state, subState, attempt});
}

void TRecordingEntry::SetProgress(std::int64_t fileSize, std::int64_t downloaded, double timeLeft,
                                  std::int64_t speed) {
  Progress.push_back({fileSize, downloaded, timeLeft, speed});
}

void TRecordingEntry::AddLogLine(const std::string& line) {
  LogLines.push_back(line);
}
void TRecordingEntry::RefreshURL() {
  ++RefreshURLCalls;
}
void TRecordingEntry::Complete() {
  ++CompleteCalls;
}
void TRecordingEntry::EnsureFileName() {
  ++EnsureFileNameCalls;
}
void TRecordingEntry::SetServerFileName(const std::string& name) {
  ServerFileNames.push_back(name);
}
void TRecordingEntry::SetSize(std::int64_t size) {
  Sizes.push_back(size);
}
void TRecordingEntry::SetResumeMode(std::uint8_t mode) {
  ResumeModes.push_back(mode);
}
void TRecordingEntry::ShowLoginDialog(const std::string& message) {
  LoginDialogs.push_back(message);
}
void TRecordingEntry::RestartAfterDelay(const std::string& url) {
  RestartURLs.push_back(url);
}

void TRecordingEntry::ShowErrorMessage(const std::string& caption, int seconds,
                                       const std::string& text) {
  // Nothing is recorded here; the message goes on to ShowJobMessageLater.
  ShowJobMessageLater(caption, seconds, text);
}

TJobSettings TRecordingEntry::JobSettings() {
  // With no options given, the job gets a default-constructed TJobSettings.
  return Options != nullptr ? Options->JobSettings() : TJobSettings{};
}

std::optional<TSiteLogin> TRecordingEntry::SiteLogin(const TURL& address) {
  return SiteLoginFor(SitePasswords(), address);
}

// Counts each request and answers with DialUpSupported, so a test can check that the job asked and
// also choose whether dialing works.
bool TRecordingEntry::StartDialUp() {
  ++DialUpRequests;
  return DialUpSupported;
}

bool TRecordingEntry::Logged(const std::string& text) const {
  // Matches substrings. An empty `text` matches as soon as one line exists, and with no log lines
  // at all the result is false.
  return std::any_of(LogLines.begin(), LogLines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

std::vector<TDownloadState> TRecordingEntry::StateChanges() const {
  std::vector<TDownloadState> result;
  // Reports with a nonzero attempt are left out. For example, the reports (A,0,0), (A,0,2),
  // (B,0,0) give [A, B].
  for (const TStateReport& report : States)
    if (report.Attempt == 0) result.push_back(report.State);
  return result;
}
