#include "downloads/DownloadEntry.h"

#include <filesystem>
#include <system_error>

#include "base/Language.h"
#include "base/Platform.h"
#include "base/Text.h"
#include "base/TextFormat.h"
#include "downloads/DownloadQueue.h"
#include "downloads/ListObserver.h"
#include "downloads/ProgramOptions.h"
#include "downloads/SessionServices.h"
#include "downloads/SiteLogin.h"
#include "downloads/SitePasswordList.h"
#include "downloads/UserPrompts.h"
#include "engine/DownloadJob.h"
#include "engine/FTPDownloadJob.h"
#include "engine/HTTPDownloadJob.h"
#include "engine/URL.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRestartDelayMs = 500;

bool FileExists(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::exists(path, error);
}

std::string WithFinalSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::unique_ptr<TDownloadJob> CreateProtocolJob(TJobOwner& entry, const TURL& url) {
  if (url.Protocol == "ftp") return std::make_unique<TFTPDownloadJob>(&entry);
  return std::make_unique<THTTPDownloadJob>(&entry);
}

std::string StateCaption(TDownloadState state) {
  return Text(lsGeneralMessages, 13021 + static_cast<int>(state));
}

std::string PhaseCaption(std::uint8_t subState) {
  return Text(lsGeneralMessages, 13031 + static_cast<int>(subState));
}

std::string ResumeModeCaption(std::uint8_t mode) {
  return Text(lsGeneralMessages, 13041 + static_cast<int>(mode));
}

std::string NumberedFileName(const std::string& name, int number) {
  const std::size_t point = name.rfind('.');
  if (point == std::string::npos) return name + std::to_string(number);
  return name.substr(0, point) + std::to_string(number) + name.substr(point);
}

bool IsStorableAddress(std::string_view url) {
  return !url.empty() && !HoldsNonAddressCharacter(Trim(url));
}

TDownloadEntry::TDownloadEntry(std::int32_t rowIndex, bool isUpdateCheck, TProgramOptions* options,
                               TDownloadQueue* owner)
    : Owner(owner), Options(options), RowIndex(rowIndex), IsUpdateCheck(isUpdateCheck) {}

TDownloadEntry::~TDownloadEntry() {
  if (RestartTimer) {
    RestartTimer->SetEnabled(false);
    RestartTimer->OnTimer = nullptr;
  }
  RestartTimer.reset();
  // The job reports to us and refers to our proxy settings: it goes first.
  Job.reset();
  try {
    ListObserver().EntryDestroyed(*this);
  } catch (...) {
    // Freeing the windows must not keep the entry from going.
  }
  ProxySettings.reset();
  ParsedURL.reset();
}

// ---------------------------------------------------------------------------------------
// Identity

void TDownloadEntry::SetURL(const std::string& url) {
  // A text no address can be is not taken: it could only bring markup into the list file.
  if (url != URL && IsStorableAddress(url)) {
    URL = url;
    ParsedURL = std::make_unique<TURL>(url);
  }
  if (!ParsedURL) return;
  ParsedURL->User = User;
  ParsedURL->Password = Password;
  ParsedURL->UseLogin = UseLogin >= 1;
}

void TDownloadEntry::SetProperties(const std::string& url, const std::string& saveDir,
                                   const std::string& comment, const std::string& saveAs,
                                   bool useLogin, const std::string& user,
                                   const std::string& password) {
  if (!saveDir.empty()) SaveDir = WithFinalSlash(saveDir);
  if (!comment.empty()) Comment = comment;
  const bool saveAsChanged = !saveAs.empty() && saveAs != SaveAs;
  if (!saveAs.empty()) SaveAs = saveAs;

  if (useLogin)
    UseLogin = kEntryUsesLogin;
  else if (UseLogin == kEntryUsesLogin)
    UseLogin = 0;  // a value from a hand-made file stays: only our own mark is switched off
  User = user;
  Password = password;

  const bool urlChanged = url != URL;
  SetURL(url);

  RefreshRow();
  if (ProgressVisible())
    ListObserver().UpdateProgressForm(*this, TListObserver::ppAll, StatusText(0));
  SaveList();

  if ((urlChanged || saveAsChanged) && !IsUpdateCheck) CheckNameCollision();
}

std::string TDownloadEntry::GetFileName() {
  if (!SaveAs.empty()) return SafeFileName(SaveAs);
  // A settled name stays what the list holds, through restarts, whatever rule chose it.
  if (!FileName.empty()) return fs::path(FileName).filename().string();
  if (!ServerFileName.empty()) return ServerFileName;
  if (!ParsedURL) {
    ServerFileName = "unknown";
    return ServerFileName;
  }
  return CleanServerFileName(ParsedURL->UrlFileName, ParsedURL->Host);
}

std::string TDownloadEntry::GetFullPath() {
  return SaveDir + GetFileName();
}

std::string TDownloadEntry::GetURLText() const {
  if (Job && Job->Address) return Job->Address->FullURL;
  return ParsedURL ? ParsedURL->FullURL : URL;
}

std::string TDownloadEntry::PartialFileName() const {
  if (!FileName.empty()) return FileName + kPartialSuffix;
  return Job ? Job->PartFileName : std::string();
}

// ---------------------------------------------------------------------------------------
// Reports from the job

std::string TDownloadEntry::StatusText(int attempt) const {
  if (Verification) return VerificationStatus();
  if (State != dsDownloading) return StateCaption(State);
  std::string text = PhaseCaption(SubState);
  if (SubState != dssReceiving) text += " [" + std::to_string(attempt) + "]";
  return text;
}

void TDownloadEntry::SetState(TDownloadState state, std::uint8_t subState, int attempt) {
  // A failing window or save must not disturb the job that reports.
  try {
    // All bytes are in, but the download is not done before its checksum has matched.
    if (state == dsDownloaded && !Checksum.empty() && !ChecksumConfirmed) {
      state = dsDownloading;
      subState = dssReceiving;
    }
    const bool changed = state != State;
    State = state;
    SubState = subState;
    if (ProgressVisible())
      ListObserver().UpdateProgressForm(*this, TListObserver::ppStatus, StatusText(attempt));

    // A finished download is no longer the scheduler's; cleared before the save so that
    // the file never holds the mark on a finished entry.
    if (state == dsDownloaded) Sheduled = false;
    // A started download is resumed by the next run as a waiting one would be: the start
    // need not reach the file at once. Every other state is the outcome of something that
    // must survive a kill.
    if (changed)
      SaveList(state == dsDownloading ? TListSaves::TUrgency::Soon : TListSaves::TUrgency::AtOnce);

    if (Owner != nullptr && changed) {
      if (state == dsPause) Owner->DownloadRan = false;
      if (state == dsDownloading) Owner->DownloadRan = true;
    }
    if (state == dsDownloading && subState == dssReceiving) ListObserver().DownloadReceiving();

    // Queued after the job's own call has returned: the job is still inside its stop.
    if ((state == dsPause || state == dsError) && QueueWhenStopped)
      Platform().Post([this, alive = std::weak_ptr<char>(Alive)] {
        if (!alive.expired() && QueueWhenStopped) Queue();
      });
    if (state == dsPause || state == dsError || state == dsDownloaded) {
      ResetSpeed();
      if (Owner != nullptr) Owner->ProcessQueue(false);
      if (IsUpdateCheck) SessionServices().HideUpdateWindow();
    } else if ((state == dsPausing || state == dsErroring) && changed && Owner != nullptr) {
      // A stopping download no longer counts as active: the next waiting one starts now,
      // not once the connections are closed a job tick or two later.
      Owner->ProcessQueue(false);
    }
    if (state == dsDownloading && !ListObserver().TrayAnimating())
      ListObserver().SetTrayAnimating(true);
    RefreshRow();
  } catch (...) {
  }
}

void TDownloadEntry::EnsureFileName() {
  if (!FileName.empty()) return;
  FileName = GetFullPath();
  if (ProgressVisible()) ListObserver().UpdateProgressForm(*this, TListObserver::ppFileName, {});
  // A name from the address or the user comes out the same in the next run; the server's
  // proposal is not kept, and the partial file could not be found again without FileName.
  SaveList(ServerFileName.empty() || !SaveAs.empty() ? TListSaves::TUrgency::Soon
                                                     : TListSaves::TUrgency::AtOnce);
}

void TDownloadEntry::SetServerFileName(const std::string& name) {
  if (!FileName.empty() || !SaveAs.empty()) return;
  ServerFileName = CleanServerFileName(name, ParsedURL ? ParsedURL->Host : std::string());
  CheckNameCollision();
  if (ProgressVisible()) ListObserver().UpdateProgressForm(*this, TListObserver::ppFileName, {});
  RefreshRow();
}

void TDownloadEntry::SetSize(std::int64_t size) {
  if (size == Size) return;
  Size = size;
  SaveList(TListSaves::TUrgency::Soon);  // the next reply tells it again
  RefreshRow();
}

void TDownloadEntry::SetProgress(std::int64_t size, std::int64_t downloadedSize, double timeLeft,
                                 std::int64_t speed) {
  Size = size;
  DownloadedSize = downloadedSize;
  const TShownPace::TFigures shown =
      Pace.Update(Platform().Now(), size, downloadedSize, speed, timeLeft);
  TimeLeft = shown.TimeLeft;
  Speed = shown.Speed;
  if (Owner != nullptr) ListObserver().SetTotalSpeed(Owner->TotalSpeed());
  if (ProgressVisible()) ListObserver().UpdateProgressForm(*this, TListObserver::ppProgress, {});
  RefreshRow();
}

void TDownloadEntry::ResetSpeed() {
  SetProgress(Size, DownloadedSize, 0, 0);
}

void TDownloadEntry::SetResumeMode(std::uint8_t mode) {
  ResumeMode = mode;
  if (ProgressVisible()) ListObserver().UpdateProgressForm(*this, TListObserver::ppResumeMode, {});
  RefreshRow();
}

void TDownloadEntry::AddLogLine(const std::string& line) {
  ListObserver().AddProgressLogLine(*this, line);
}

void TDownloadEntry::RefreshURL() {
  if (ProgressVisible()) ListObserver().UpdateProgressForm(*this, TListObserver::ppURL, {});
}

void TDownloadEntry::ShowLoginDialog(const std::string& message) {
  UserPrompts().ShowLoginDialog(*this, message);
}

void TDownloadEntry::Complete() {
  if (VerifyBeforeCompleting()) return;
  FinishComplete();
}

void TDownloadEntry::FinishComplete() {
  std::string target = GetFullPath();
  const std::string partial = PartialFileName();
  if (ListObserver().TrayAnimating() && Owner != nullptr && Owner->CountActive() == 0)
    ListObserver().SetTrayAnimating(false);

  bool success = true;
  if (FileExists(target)) {
    const std::string aside = FreeFileName();
    TUserPrompts::TExistingFileChoice choice =
        UserPrompts().SettleExistingFile(*this, target, aside);
    // The question's default and its answer when nobody is there keep the user's file: the
    // server, not the user, chose this name.
    if (choice == TUserPrompts::efAsk)
      choice = UserPrompts().ShowMessageBox(
                   miQuestion, Text(lsGeneralMessages, 13054), "NO", "YES NO", 30,
                   FillPlaceholders(Text(lsDownloadMessages, 20110), target)) == mrYes
                   ? TUserPrompts::efReplace
                   : TUserPrompts::efSaveAside;
    if (choice == TUserPrompts::efSaveAside && aside.empty()) choice = TUserPrompts::efKeep;
    if (choice == TUserPrompts::efSaveAside) {
      // As a rename in the name-collision dialog: the existing file stays as it is.
      const std::string existing = target;
      SetSaveAs(aside);
      target = GetFullPath();
      const std::string line = "The file " + existing +
                               " already exists and is kept; the download is saved as " + target +
                               ".";
      if (Job)
        Job->Log(line);
      else
        AddLogLine(line);
    } else {
      std::error_code error;
      // A target that would not go keeps the download unfinished in name: no success.
      if (choice != TUserPrompts::efReplace || !fs::remove(target, error)) success = false;
    }
  }
  if (!FileExists(target)) {
    std::error_code error;
    fs::rename(partial, target, error);
    if (error) {
      success = false;
      UserPrompts().ShowMessageBox(
          miError, Text(lsDownloadMessages, 20111), "OK", "OK", 30,
          FillPlaceholders(Text(lsDownloadMessages, 20112), partial, target));
    }
  }

  Size = DownloadedSize;
  FileName = target;
  SaveList();
  RefreshRow();

  if (IsUpdateCheck) {
    SessionServices().UpdateCheckDownloaded(*this);
    return;
  }
  if (Options != nullptr && Options->UseAntivirusCheckingWhenDownload)
    SessionServices().RunVirusScan(FileName);
  if (ProgressVisible()) ListObserver().CloseProgressForm(*this);
  if (success && Options != nullptr && Options->ShowDownloadCompleteDialog &&
      !SessionServices().ScheduledRunInProgress())
    ShowCompleteDialog(GetFileName(), target, Size, GetURLText());
}

void TDownloadEntry::RestartAfterDelay(const std::string& url) {
  SetURL(url);
  if (!RestartTimer) {
    RestartTimer = Platform().CreateTimer();
    RestartTimer->OnTimer = [this] { RestartTimerTimer(); };
  }
  RestartTimer->SetInterval(kRestartDelayMs);
  RestartTimer->SetEnabled(true);
}

void TDownloadEntry::RestartTimerTimer() {
  RestartTimer->SetEnabled(false);
  // The old job may be of the wrong kind for the new address.
  Job.reset();
  StartJob();
}

TBrowserContext TDownloadEntry::BrowserContext() const {
  TBrowserContext context = Browser;
  context.CookiesLost = BrowserCookies && Browser.Cookies.empty();
  return context;
}

void TDownloadEntry::TakeBrowserContext(TBrowserContext context) {
  Browser = std::move(context);
  Browser.CookiesLost = false;
  if (!Browser.Cookies.empty()) BrowserCookies = true;
}

bool TDownloadEntry::StartDialUp() {
  return SessionServices().StartDialUp();
}

TJobSettings TDownloadEntry::JobSettings() {
  TJobSettings settings = Options != nullptr ? Options->JobSettings() : TJobSettings{};
  if (RateLimit > 0) settings.JobRateLimit = RateLimit;
  return settings;
}

std::optional<TSiteLogin> TDownloadEntry::SiteLogin(const TURL& address) {
  return SiteLoginFor(SessionServices().SiteList(), address);
}

void TDownloadEntry::ShowErrorMessage(const std::string& caption, int seconds,
                                      const std::string& text) {
  ShowJobMessageLater(caption, seconds, text);
}

void ShowJobMessageLater(const std::string& caption, int seconds, const std::string& text) {
  // The box runs its own event loop, in which sockets and timers go on and the user may pause
  // or drop the job that asked for it, or this entry: it is shown once the handler that asked
  // has returned, and it carries its texts, not the job or the entry.
  Platform().Post([caption, seconds, text] {
    try {
      UserPrompts().ShowMessageBox(miError, caption, "OK", "OK", seconds, text);
    } catch (...) {
      // A box that cannot be shown must not end the event loop that delivered it.
    }
  });
}

// ---------------------------------------------------------------------------------------
// Commands

void TDownloadEntry::StartJob() {
  Speed = 0;
  TimeLeft = 0;
  Pace.Start(Platform().Now());
  ChecksumConfirmed = false;
  if (!ParsedURL) {
    SetState(dsError, 0, 0);
    return;
  }
  if (AwaitsVerification()) {
    // The file arrived whole before; only its check is missing.
    Job.reset();
    SetState(dsDownloading, dssReceiving, 0);
    Complete();
    // The check of gigabytes takes a while: its progress shows as a download's would.
    if (Verification) ShowProgressOnBegin();
    return;
  }
  if (!Job) {
    Job = JobFactory ? JobFactory(*this, *ParsedURL) : CreateProtocolJob(*this, *ParsedURL);
    if (!Job) {
      SetState(dsError, 0, 0);
      return;
    }
  }

  // The job still points at the old settings until SetParams below replaces them.
  ProxySettings.reset();
  if (Options != nullptr) {
    const std::string& scheme = ParsedURL->Protocol;
    // An "https" download goes through the HTTP proxy too, in a tunnel.
    if ((scheme == "http" || scheme == "https") && Options->UseHTTPProxy) {
      ProxySettings = std::make_unique<TProxySettings>();
      ProxySettings->Init(Options->HTTPProxyServer,
                          static_cast<std::uint32_t>(Options->HTTPProxyPort),
                          Options->HTTPProxyUser, Options->HTTPProxyPassword, false);
    } else if (scheme == "ftp" && Options->UseFTPProxy) {
      ProxySettings = std::make_unique<TProxySettings>();
      ProxySettings->Init(Options->FTPProxyServer,
                          static_cast<std::uint32_t>(Options->FTPProxyPort), Options->FTPProxyUser,
                          Options->FTPProxyPassword, false);
    }
  }

  std::string path;
  if (!FileName.empty() && FileExists(FileName + kPartialSuffix)) {
    path = FileName;
  } else if (AdoptLegacyPartialFile()) {
    path = FileName;
  } else {
    if (!FileName.empty()) {
      // The partial file vanished since the last run: start over at the current name.
      FileName.clear();
      SaveList(TListSaves::TUrgency::Soon);
    }
    path = GetFullPath();
  }

  Job->SetParams(*ParsedURL, ProxySettings.get(), Size, path);
  Job->Start();

  ShowProgressOnBegin();
}

void TDownloadEntry::ShowProgressOnBegin() {
  if (Options != nullptr && Options->IShowProgressWindowOnBegin && !IsUpdateCheck &&
      !SessionServices().ScheduledRunInProgress())
    ShowProgressForm();
}

bool TDownloadEntry::AdoptLegacyPartialFile() {
  // The older rule kept a decoded address's bytes as they were; the list file cannot hold
  // bytes that are not UTF-8, so FileName no longer named the partial file after a restart.
  if (!ParsedURL || !SaveAs.empty()) return false;
  const std::string legacy = LegacyServerFileName(ParsedURL->UrlFileName);
  const std::string current = CleanServerFileName(ParsedURL->UrlFileName, ParsedURL->Host);
  if (legacy.empty() || legacy == current) return false;
  const std::string from = SaveDir + legacy + kPartialSuffix;
  const std::string to = SaveDir + current + kPartialSuffix;
  if (!FileExists(from) || FileExists(to)) return false;
  std::error_code error;
  fs::rename(from, to, error);
  if (error) return false;
  FileName = SaveDir + current;
  SaveList(TListSaves::TUrgency::Soon);  // the current rule finds the renamed file again
  return true;
}

void TDownloadEntry::Stop() {
  QueueWhenStopped = false;
  if (Verification) {
    CancelVerification();
    SetState(dsPause, 0, 0);
  } else if (Job)
    Job->Pause();
  else
    SetState(dsPause, 0, 0);
}

void TDownloadEntry::Queue() {
  if (State == dsPausing || State == dsErroring) {
    QueueWhenStopped = true;
    return;
  }
  QueueWhenStopped = false;
  if (CheckNameCollision()) return;
  if (Job)
    Job->SetState(dsWaiting);
  else
    SetState(dsWaiting, 0, 0);
  if (Owner != nullptr) Owner->ProcessQueue(false);
}

void TDownloadEntry::Toggle() {
  if (State == dsDownloading || State == dsWaiting)
    Stop();
  else if (State == dsPause || State == dsError)
    Queue();
}

std::string TDownloadEntry::FreeFileName() {
  const std::string name = GetFileName();
  // Far more than any folder holds of one name; the bound keeps a strange folder from
  // keeping the program busy.
  constexpr int kMaxNumber = 100000;
  for (int number = 1; number <= kMaxNumber; ++number) {
    const std::string candidate = NumberedFileName(name, number);
    const bool listed = Owner != nullptr && Owner->FindByFileName(candidate, this) >= 0;
    if (!listed && !FileExists(SaveDir + candidate) &&
        !FileExists(SaveDir + candidate + kPartialSuffix))
      return candidate;
  }
  return {};
}

void TDownloadEntry::SetSaveAs(const std::string& name) {
  SaveAs = name;
  if (ProgressVisible()) ListObserver().UpdateProgressForm(*this, TListObserver::ppFileName, {});
  RefreshRow();
}

void TDownloadEntry::SetLogin(const std::string& user, const std::string& password,
                              bool forWholeServer) {
  TSitePasswordList* sites = SessionServices().SiteList();
  const bool siteAdded = forWholeServer && !user.empty() && sites != nullptr && ParsedURL &&
                         sites->AddSite(ParsedURL->Host, user, 0, "", password);
  if (!siteAdded) {
    // The site manager does not supply it: the entry carries the login itself.
    User = user;
    Password = password;
    UseLogin = user.empty() ? 0 : kEntryUsesLogin;
    if (ParsedURL) {
      ParsedURL->User = user;
      ParsedURL->Password = password;
      ParsedURL->UseLogin = !user.empty();
    }
    SaveList();
  }
  Queue();
}

bool TDownloadEntry::CheckNameCollision() {
  if (Owner == nullptr) return false;
  const int other = Owner->FindByFileName(GetFileName(), this);
  if (other < 0) return false;
  if (State != dsPause && State != dsError) Stop();
  ShowFileExistsDialog(RowIndex, other, true);
  return true;
}

void TDownloadEntry::ShowProgressForm() {
  ListObserver().ShowProgressForm(*this);
}

void TDownloadEntry::ShowCompleteDialog(const std::string& name, const std::string& path,
                                        std::int64_t size, const std::string& url) {
  UserPrompts().ShowCompleteDialog(*this, name, path, size, url);
}

void TDownloadEntry::ShowFileExistsDialog(int row, int otherIndex, bool startAfter) {
  UserPrompts().ShowFileExistsDialog(*this, row, otherIndex, startAfter);
}

void TDownloadEntry::ShowPropertiesDialog() {
  UserPrompts().ShowPropertiesDialog(*this);
}

void TDownloadEntry::ApplyLanguage() {
  ListObserver().ApplyEntryLanguage(*this);
  if (ProgressVisible())
    ListObserver().UpdateProgressForm(*this, TListObserver::ppAll, StatusText(0));
}

// ---------------------------------------------------------------------------------------

void TDownloadEntry::SaveList(TListSaves::TUrgency urgency) {
  // A save that fails keeps the previous file; the entry carries on either way.
  if (Owner != nullptr) Owner->Changed(urgency);
}

void TDownloadEntry::RefreshRow() {
  if (Owner != nullptr && RowIndex >= 0) ListObserver().RefreshRow(RowIndex);
}

bool TDownloadEntry::ProgressVisible() {
  return ListObserver().ProgressFormVisible(*this);
}
