#include "programs/tvxget/GetSession.h"

#include <filesystem>
#include <system_error>

#include "app/NetworkReaction.h"
#include "app/ProgramSession.h"
#include "base/Platform.h"
#include "base/ProgramFolder.h"
#include "base/Text.h"
#include "downloads/DownloadEntry.h"
#include "downloads/DownloadQueue.h"
#include "downloads/ProgramOptions.h"
#include "engine/DownloadJob.h"
#include "engine/URL.h"
#include "programs/tvxget/Console.h"
#include "programs/tvxget/ConsoleWindow.h"

namespace fs = std::filesystem;

namespace {

// How long paused downloads may take to close their connections before the run ends anyway.
constexpr std::chrono::seconds kStopGrace{10};

bool Busy(TDownloadState state) {
  return state == dsPausing || state == dsDownloading || state == dsErroring || state == dsWaiting;
}

}  // namespace

TGetSession::TGetSession(TGetArguments arguments, TConsole& console, TConsoleWindow& window)
    : arguments_(std::move(arguments)), console_(console), window_(window) {}

TGetSession::~TGetSession() {
  window_.OnEntryRemoval = nullptr;
  network_.reset();
  list_.reset();
  window_.Sites = nullptr;
  session_.reset();
}

int TGetSession::Fail(const std::string& message) {
  console_.Print("tvxget: " + message);
  return kExitUsage;
}

int TGetSession::Start() {
  // The addresses first: a mistake on the command line touches nothing.
  std::vector<TAddressLogin> addresses;
  for (const std::string& text : arguments_.URLs) {
    if (AddressTooLong(text))
      return Fail("the address is " + std::to_string(Trim(text).size()) +
                  " characters long; at most " + std::to_string(kMaxAddressLength) +
                  " are taken: " + text.substr(0, 80) + "...");
    const std::optional<TAddressLogin> address = SplitAddressLogin(text);
    if (!address) return Fail("not a valid http, https or ftp address: " + text);
    addresses.push_back(*address);
  }

  // As the desktop program starts, except that nothing is told of a new user's settings (a
  // console run does not register the program with the desktop session), nothing is made on
  // disk that the user did not ask for, and an unreadable list ends the run.
  TSessionRules rules;
  rules.Folder = ProgramFolder();
  rules.ListFile = arguments_.ListFile;
  session_ = std::make_unique<TProgramSession>(std::move(rules));
  session_->LoadOptions();
  TProgramOptions& options = *session_->Options();
  if (arguments_.Sections > 0) options.MaxNumberSections = arguments_.Sections;
  if (arguments_.RateLimit) options.MaxDownloadRate = *arguments_.RateLimit;

  // Before anything is made on disk: a list that another run or the program works on is
  // left to it, as both would save their own version over the other's.
  const std::string listFile = session_->ChooseListFile();
  std::error_code error;
  if (!fs::is_directory(fs::path(listFile).parent_path(), error))
    return Fail("the folder of the download list " + listFile + " does not exist");
  TListFileLock& lock = session_->ListLock();
  switch (session_->LockList(listFile)) {
    case TListFileLock::TStatus::Locked:
      break;
    case TListFileLock::TStatus::Busy:
      return Fail(lock.Message() +
                  " (tvx or another tvxget); wait for it to end, or use another list with -l FILE");
    case TListFileLock::TStatus::Failed:
      return Fail("cannot lock the download list " + lock.Message());
  }

  std::string saveDir = arguments_.SaveFolder;
  if (saveDir.empty()) saveDir = options.DefaultSaveFolder;
  if (saveDir.empty()) saveDir = ".";
  const fs::path dir = fs::absolute(saveDir, error).lexically_normal();
  if (!error) fs::create_directories(dir, error);
  if (error || !fs::is_directory(dir))
    return Fail("cannot create the save folder " + saveDir +
                (error ? ": " + error.message() : ": not a folder"));

  std::string text;
  const TListFileResult readable = LoadListFileBytes(listFile, text);
  if (readable.Status == TListFileStatus::Unreadable)
    return Fail("cannot read the download list " + readable.Message);

  session_->LoadLanguage();
  session_->LoadSites();
  window_.Sites = session_->Sites();
  list_ = std::make_unique<TDownloadQueue>(&options);
  window_.OnEntryRemoval = [this](int index) {
    if (TDownloadEntry* entry = list_->At(index)) removals_.push_back(entry);
  };
  const TListFileResult loaded = session_->LoadList(*list_, listFile);
  if (!loaded.Ok()) {
    // The file changed since it was checked. A list that goes saves itself, which must not
    // happen to a list that was never read: this one is left to the end of the process.
    (void)list_.release();
    return Fail("cannot read the download list " + loaded.Message);
  }

  network_ = std::make_unique<TNetworkReaction>(*list_, options, Platform().SystemEvents());
  network_->ApplySettings();
  // As the program does at the end of its start: downloads left running go on.
  list_->ProcessQueue(true);
  std::string folderText = dir.string();
  if (folderText.back() != '/') folderText += '/';
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const TAddressLogin& a = addresses[i];
    TDownloadEntry* entry = list_->Add(a.URL, folderText, "", arguments_.SaveAs, a.UseLogin, a.User,
                                       a.Password, "", false);
    if (entry == nullptr) console_.Print("tvxget: " + arguments_.URLs[i] + ": cannot be added");
    if (entry != nullptr && !arguments_.Checksum.empty()) entry->Checksum = arguments_.Checksum;
    given_.push_back({arguments_.URLs[i], entry});
  }
  return 0;
}

bool TGetSession::Settled(const TDownloadEntry& entry) const {
  // A finished job renames its file on its next tick; until then it is not over.
  return !Busy(entry.State) && !(entry.Job && entry.Job->CompletePending);
}

bool TGetSession::AllSettled() const {
  for (const TGiven& given : given_)
    if (given.Entry != nullptr && !Settled(*given.Entry)) return false;
  return true;
}

void TGetSession::Tick() {
  if (ended_ || !list_) return;
  // Entries a dialog dropped go here, outside the code that asked.
  for (TDownloadEntry* entry : removals_) {
    const int index = list_->IndexOf(entry);
    if (index < 0) continue;
    for (TGiven& given : given_)
      if (given.Entry == entry) given.Entry = nullptr;
    list_->DeleteAt(index);
  }
  removals_.clear();

  if (!stopping_) {
    ShowProgress();
    if (AllSettled()) BeginStopping();
  }
  if (!stopping_) return;
  bool over = list_->CountBusy() == 0;
  for (const auto& entry : list_->Entries)
    over = over && Settled(*entry);
  if (over || std::chrono::steady_clock::now() > stopDeadline_) End();
}

void TGetSession::BeginStopping() {
  if (stopping_) return;
  stopping_ = true;
  console_.EndProgress();
  stopDeadline_ = std::chrono::steady_clock::now() + kStopGrace;
  // Whatever else the run started (downloads left over from the last run) is paused again.
  if (list_->CountBusy() > 0) list_->StopAll(false);
}

void TGetSession::Interrupt() {
  if (ended_ || !list_) return;
  if (interrupted_) {
    End();  // a second signal does not wait for the connections to close
    return;
  }
  interrupted_ = true;
  console_.Print("tvxget: interrupted; pausing the downloads");
  // Everything is stopped (again), with the full grace to close the connections.
  stopping_ = false;
  BeginStopping();
}

void TGetSession::End() {
  ended_ = true;
  Report();
  const TListFileResult saved = list_->SaveToFile();
  int status = Status();
  if (!saved.Ok()) {
    console_.Print("tvxget: the download list was not saved: " + saved.Message);
    if (status == kExitDownloaded) status = kExitFailed;
  }
  if (Finished) Finished(status);
}

int TGetSession::Status() const {
  if (interrupted_) return kExitInterrupted;
  for (const TGiven& given : given_)
    if (given.Entry == nullptr || given.Entry->State != dsDownloaded) return kExitFailed;
  return kExitDownloaded;
}

void TGetSession::ShowProgress() {
  if (!console_.ProgressShown()) return;
  std::vector<TProgressLine> lines;
  for (const TGiven& given : given_) {
    TDownloadEntry* e = given.Entry;
    if (e == nullptr || e->State != dsDownloading) continue;
    lines.push_back({e->GetFileName(), e->Size, e->DownloadedSize, e->Speed, e->TimeLeft,
                     e->Job ? e->Job->ActiveSections : 0});
  }
  console_.ShowProgress(lines);
}

void TGetSession::Report() {
  for (const TGiven& given : given_) {
    TDownloadEntry* e = given.Entry;
    if (e == nullptr) {
      console_.Print("tvxget: " + given.Text + ": dropped");
    } else if (e->State == dsDownloaded) {
      if (!arguments_.Quiet)
        console_.Print("tvxget: " + given.Text + ": saved as " + e->FileName + " (" +
                       std::to_string(e->Size) + " bytes)");
    } else {
      console_.Print("tvxget: " + given.Text + ": not downloaded (" +
                     (e->ChecksumNote.empty() ? StateCaption(e->State) : e->ChecksumNote) + ")");
    }
  }
}
