#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/DateTime.h"
#include "base/FileNameCleaning.h"
#include "engine/DownloadState.h"
#include "engine/JobOwner.h"

class TDigestRun;
struct TDigestOutcome;
class TDownloadJob;
class TDownloadQueue;
class TProgramOptions;
class TProxySettings;
class TTimer;
class TURL;

// Makes the job for an entry's address. The list hands its factory to its entries, so that
// tests can run entries with jobs that speak no protocol.
using TJobFactory = std::function<std::unique_ptr<TDownloadJob>(TJobOwner& entry, const TURL& url)>;

// The job of the address's kind: FTP for "ftp", HTTP for everything else.
std::unique_ptr<TDownloadJob> CreateProtocolJob(TJobOwner& entry, const TURL& url);

// Shows a job's error message (TJobOwner::ShowErrorMessage) in the main window's message box
// once the current event is over (see TPlatform::Post). The box holds its texts only.
void ShowJobMessageLater(const std::string& caption, int seconds, const std::string& text);

// The value of UseLogin for an entry that carries its own login.
constexpr std::int32_t kEntryUsesLogin = 999999;

// The partial file of a download: the target path with this appended.
inline constexpr const char* kPartialSuffix = ".TVXf";

// Captions of the states, the phases of dsDownloading and the resume modes, in the current
// language.
std::string StateCaption(TDownloadState state);
std::string PhaseCaption(std::uint8_t subState);
std::string ResumeModeCaption(std::uint8_t mode);

// An address text an entry takes and the list file stores: not empty, and no "<", ">" or
// control character inside (blanks and line breaks around it do not count).
bool IsStorableAddress(std::string_view url);

// The name with the number before its last point, or at its end when it has none
// ("a.tar.gz", 1: "a.tar1.gz"), as renames of clashing names propose it.
std::string NumberedFileName(const std::string& name, int number);

// One download as the user sees it: a row of the download list. It holds what the list file
// stores, owns the running job, and is the point the job reports through: each report
// updates the entry, saves the list when something stored changed, refreshes the row and
// the progress window, and lets the list start the next queued download.
class TDownloadEntry : public TJobOwner {
 public:
  // options and owner are not owned; owner is null for the update check's entry.
  TDownloadEntry(std::int32_t rowIndex, bool isUpdateCheck, TProgramOptions* options,
                 TDownloadQueue* owner);
  ~TDownloadEntry() override;
  TDownloadEntry(const TDownloadEntry&) = delete;
  TDownloadEntry& operator=(const TDownloadEntry&) = delete;

  // --- Identity ---
  // A new text that IsStorableAddress accepts replaces URL and its parsed form; the entry's
  // login always goes into the parsed form.
  void SetURL(const std::string& url);
  // Empty saveDir, comment and saveAs keep the old values; user and password always replace.
  void SetProperties(const std::string& url, const std::string& saveDir, const std::string& comment,
                     const std::string& saveAs, bool useLogin, const std::string& user,
                     const std::string& password);
  // SaveAs, else the name of the settled FileName, else the server's proposal, else the
  // URL's (cleaned); "unknown" when there is no parsed URL.
  std::string GetFileName();
  std::string GetFullPath();
  // The job's own address when there is a job (it follows redirections), else ours.
  std::string GetURLText() const;
  // FileName with the partial suffix; the job's partial file while FileName is not set.
  std::string PartialFileName() const;

  // --- Reports from the job ---
  void SetState(TDownloadState state, std::uint8_t subState, int attempt) override;
  void SetProgress(std::int64_t size, std::int64_t downloadedSize, double timeLeft,
                   std::int64_t speed) override;
  void AddLogLine(const std::string& line) override;
  void RefreshURL() override;
  void Complete() override;
  void EnsureFileName() override;
  // A server's proposal (a redirection's or a Content-Disposition name), taken while the name
  // is not settled and the user chose none; EnsureFileName settles it.
  void SetServerFileName(const std::string& name) override;
  void SetSize(std::int64_t size) override;
  void SetResumeMode(std::uint8_t mode) override;
  void ShowLoginDialog(const std::string& message) override;
  void RestartAfterDelay(const std::string& url) override;
  void ShowErrorMessage(const std::string& caption, int seconds, const std::string& text) override;
  void ResetSpeed();

  // --- What the entry provides to its job ---
  TJobSettings JobSettings() override;
  // The site manager's login for the address (SiteLoginFor with the main window's sites).
  std::optional<TSiteLogin> SiteLogin(const TURL& address) override;
  std::string RefererText() const override { return Referer; }
  std::string LocalFileName() const override { return FileName; }
  // Browser, marked CookiesLost when the entry came with cookies that a restart took away.
  TBrowserContext BrowserContext() const override;
  bool StartDialUp() override;
  // What the browser sent with the address it handed over; replaces what came before.
  void TakeBrowserContext(TBrowserContext context);

  // --- Commands ---
  void StartJob();
  void Stop();
  void Queue();
  void Toggle();
  void SetSaveAs(const std::string& name);
  void SetLogin(const std::string& user, const std::string& password, bool forWholeServer);
  // The first numbered form of the file name (from 1 on) that neither a file in SaveDir nor
  // another entry of the list has; "" when none is found.
  std::string FreeFileName();
  // True when another entry of the list has the same file name; the entry is then stopped
  // and the name-collision dialog asked.
  bool CheckNameCollision();
  void ShowProgressForm();
  void ShowCompleteDialog(const std::string& name, const std::string& path, std::int64_t size,
                          const std::string& url);
  void ShowFileExistsDialog(int row, int otherIndex, bool startAfter);
  void ShowPropertiesDialog();
  void ApplyLanguage();

  // --- Stored in the list file ---
  std::int32_t ID = 0;
  std::string URL;
  std::string FileName;  // full local path; "" until the job first needs it
  TDownloadState State = dsPause;
  std::string Comment;
  std::int64_t Size = 0;
  std::int64_t DownloadedSize = 0;
  std::string LastModified;
  std::string SaveDir;  // ends with "/" whenever it is not empty
  std::string SaveAs;
  std::string Referer;
  std::int32_t UseLogin = 0;  // 1 or more counts as on
  std::string User;
  std::string Password;
  std::int32_t UseProxy = 0;
  std::uint8_t ResumeMode = 0;  // 0 unknown, 1 not supported, 2 supported
  bool Sheduled = false;
  // The download's own speed limit in bytes per second; 0 = the settings' per-download one.
  std::int32_t RateLimit = 0;
  TDateTime Date = 0;
  // The download came with the browser's cookies; only this mark is stored, never them.
  bool BrowserCookies = false;
  // The expected checksum as TChecksum::Stored writes it ("sha256:…"); "" = none. A download
  // that has one is reported downloaded only after its file has been hashed and matches.
  std::string Checksum;

  // --- Runtime ---
  TDownloadQueue* Owner;     // not owned
  TProgramOptions* Options;  // not owned
  std::int32_t RowIndex;
  std::unique_ptr<TURL> ParsedURL;
  std::string ServerFileName;
  std::uint8_t SubState = 0;
  std::int64_t Speed = 0;
  double TimeLeft = 0;
  const bool IsUpdateCheck;
  // Queued while its job was still stopping (a login answered right after the refusal): the
  // job takes no new state then, so the entry queues itself once the stop is done.
  bool QueueWhenStopped = false;
  std::shared_ptr<char> Alive = std::make_shared<char>();  // for work the entry posts
  // The job refers to ProxySettings, so it is declared after it and goes first.
  std::unique_ptr<TProxySettings> ProxySettings;
  std::unique_ptr<TDownloadJob> Job;
  std::unique_ptr<TTimer> RestartTimer;
  TJobFactory JobFactory;  // empty: CreateProtocolJob
  // In memory only, for this run of the program.
  TBrowserContext Browser;
  // The finished file is being hashed: the entry stays dsDownloading meanwhile.
  std::unique_ptr<TDigestRun> Verification;
  // The hashed file matched Checksum: the job's dsDownloaded now stands.
  bool ChecksumConfirmed = false;
  // The last check's finding in a line for the list and the dialogs; "" when none.
  std::string ChecksumNote;

  // --- Checksum (DownloadEntryChecksum.cpp) ---
  // Hashes the finished partial file before Complete renames it; true when that started (or
  // failed at once), so that Complete waits for its outcome.
  bool VerifyBeforeCompleting();
  // Stops a hashing under way; the partial file stays whole for a later check.
  void CancelVerification();
  // The partial file holds all Size bytes and no section table: a check was cut short.
  bool AwaitsVerification() const;
  // The status line while hashing ("" when not hashing).
  std::string VerificationStatus() const;
  // What the list and the dialogs say of the checksum: the last check's finding, and for a
  // downloaded entry of an older run its match (it would not be downloaded otherwise).
  std::string ChecksumFinding() const;

 private:
  void SaveList();
  void RefreshRow();
  bool ProgressVisible();
  std::string StatusText(int attempt) const;
  // A partial file an older build left under the address's name by its rule: renamed to
  // the current rule's name, which FileName then holds. False when there is none.
  bool AdoptLegacyPartialFile();
  void RestartTimerTimer();
  // What Complete does once the file is known good: the rename and the notices.
  void FinishComplete();
  void VerificationProgress(std::int64_t done, std::int64_t total);
  void VerificationDone(const TDigestOutcome& outcome);
  void OfferDownloadAgain(const std::string& caption, const std::string& text,
                          const std::string& partial);
  std::int64_t VerifiedBytes = 0;
  std::int64_t VerifyTotal = 0;
};
