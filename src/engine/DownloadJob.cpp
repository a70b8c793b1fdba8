// The job's state machine: start, the once-a-second tick, retries, the sections' lives, stop
// and completion. It stays one file past the usual size because its transitions call one
// another and read best side by side; the section table's arithmetic, the partial file, the
// speed and the stall watchdog are units of their own.
#include "engine/DownloadJob.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include "base/ClientSocket.h"
#include "base/Language.h"
#include "base/Platform.h"
#include "base/Rounding.h"
#include "base/TextFormat.h"
#include "engine/JobOwner.h"
#include "engine/ProxySettings.h"
#include "engine/SectionPlanner.h"
#include "engine/URL.h"

namespace {

// Message texts of the DownloadMessages section.
constexpr int kOpenErrorCaption = 20010;
constexpr int kOpenErrorText = 20011;
constexpr int kWriteErrorCaption = 20012;
constexpr int kWriteErrorText = 20013;
constexpr int kInUseText = 20014;
constexpr int kLinkText = 20015;
constexpr int kServerErrorCaption = 20050;
constexpr int kNoAnswerText = 20071;
constexpr int kUnavailableCaption = 20054;
constexpr int kTooLargeText = 20116;

}  // namespace

TDownloadJob::TDownloadJob(TJobOwner* entry, TJobTexts texts)
    : Entry(entry), Texts(std::move(texts)) {
  NoReplyYet = true;
  ResetRanges();
  DeleteQueue.fill(-1);
  NextRequestQueue.fill(-1);

  Timer = Platform().CreateTimer();
  Timer->SetInterval(250);
  Timer->SetEnabled(false);
  Timer->OnTimer = [this] { Guarded(Texts.TimerTimer, [this] { TimerTimer(); }); };

  RestartTimer = Platform().CreateTimer();
  RestartTimer->SetInterval(500);
  RestartTimer->SetEnabled(false);
  RestartTimer->OnTimer = [this] {
    Guarded(Texts.RestartTimerTimer, [this] { RestartTimerTimer(); });
  };
  RestartTicks = 10;

  CompletionTimer = Platform().CreateTimer();
  CompletionTimer->SetInterval(10);
  CompletionTimer->SetEnabled(false);
  CompletionTimer->OnTimer = [this] {
    Guarded(Texts.TimerTimer, [this] {
      if (TellCompleteWhenFlushed()) CompletionTimer->SetEnabled(false);
    });
  };

  Watchdog = TStallWatchdog(Settings().AntiFreezeTimerInterval);
  AntiFreezeTimer = Platform().CreateTimer();
  AntiFreezeTimer->SetInterval(Watchdog.TimerInterval());
  AntiFreezeTimer->SetEnabled(false);
  AntiFreezeTimer->OnTimer = [this] {
    Guarded("TDownloadFile.AntiFreezeTimerTimer(Sender: TObject)",
            [this] { AntiFreezeTimerTimer(); });
  };
}

TDownloadJob::~TDownloadJob() {
  Entry = nullptr;
  // Sections refer to the job; they go before anything else of it.
  DestroySections();
  for (TTimer* timer :
       {Timer.get(), RestartTimer.get(), AntiFreezeTimer.get(), CompletionTimer.get()}) {
    timer->SetEnabled(false);
    timer->OnTimer = nullptr;
  }
  PartWriter.Close();
}

// ---------------------------------------------------------------------------------------
// Parameters, log, entry reports

TJobSettings TDownloadJob::Settings() const {
  return Entry != nullptr ? Entry->JobSettings() : TJobSettings{};
}

void TDownloadJob::RefreshRateLimits() {
  const TJobSettings settings = Settings();
  OwnRateLimiter.SetRate(settings.JobRateLimit);
  if (SharedRateLimiter != settings.SharedRateLimiter) {
    // Sections waiting in the old bucket would never be woken by the new one.
    for (const auto& section : Sections) {
      if (section && SharedRateLimiter) SharedRateLimiter->Forget(section.get());
    }
    SharedRateLimiter = settings.SharedRateLimiter;
  }
  if (SharedRateLimiter) SharedRateLimiter->SetRate(settings.SharedRateLimit);
}

std::int32_t TDownloadJob::MaxNumberSections() const {
  return std::min<std::int32_t>(Settings().MaxNumberSections, ServerSectionLimit);
}

void TDownloadJob::SetParams(const TURL& url, TProxySettings* proxy, std::int64_t size,
                             const std::string& targetPath) {
  // `url` may be our own Address: build the new one before the old one goes.
  auto address = std::make_unique<TURL>(url.FullURL);
  if (url.UseLogin) {
    address->User = url.User;
    address->Password = url.Password;
    address->UseLogin = true;
  }
  Address = std::move(address);
  if (Entry != nullptr) Entry->RefreshURL();

  if (proxy == nullptr) {
    Proxy = nullptr;
    OwnProxy.reset();
  } else if (proxy->JobOwned) {
    auto copy = std::make_unique<TProxySettings>();
    copy->Assign(*proxy);
    OwnProxy = std::move(copy);  // `proxy` may have been the previous own copy
    Proxy = OwnProxy.get();
  } else {
    Proxy = proxy;
    if (proxy != OwnProxy.get()) OwnProxy.reset();
  }

  TargetPath = targetPath;
  PartFileName = targetPath + ".TVXf";
  // A size from outside that the table cannot hold counts as not known yet.
  FileSize = (size < 0 || size > kLargestSize) ? 0 : size;
  KnownEmpty = false;
  ResetRanges();
  LoadRanges();
}

void TDownloadJob::Log(const std::string& line) {
  try {
    LogText += line;
    LogText += "\r\n";
    if (Entry != nullptr) Entry->AddLogLine(line);
  } catch (...) {
    // A log line that cannot be kept or shown must not disturb the download.
  }
}

void TDownloadJob::SetSubState(std::uint8_t subState, int sid) {
  SubState = subState;
  if (Entry != nullptr) Entry->SetState(State, SubState, sid + 1);
}

void TDownloadJob::QueueSectionDelete(int sid) {
  Log("Start delete section. SID:" + std::to_string(sid));
  for (std::int32_t& slot : DeleteQueue) {
    if (slot == -1) {
      slot = sid;
      DeletePending = true;
      break;
    }
  }
  WorkSoon();
}

void TDownloadJob::RequestRestart(bool fromScratch) {
  DeleteAllDSections(-1);
  RestartPending = true;
  RestartFromScratch = fromScratch;
  Timer->SetEnabled(true);
}

void TDownloadJob::CancelDialUpWait() {
  WaitingForDialUp = false;
}

void TDownloadJob::DialUpConnected() {
  if (!WaitingForDialUp) return;
  WaitingForDialUp = false;
  RequestSection();
}

void TDownloadJob::ShowMessage(const std::string& caption, int seconds, const std::string& text) {
  // The box runs its own event loop, in which sockets and timers go on and the user may pause
  // or drop this very job: the entry shows it once the handler that asked for it has
  // returned, with nothing of the job or its sections waiting below it.
  if (Entry != nullptr) Entry->ShowErrorMessage(caption, seconds, text);
}

void TDownloadJob::ShowDownloadMessage(int caption, int text, const std::string& argument,
                                       const std::string& second) {
  ShowMessage(Text(lsDownloadMessages, caption), 30,
              FillPlaceholders(Text(lsDownloadMessages, text), argument, second));
}

bool TDownloadJob::AcceptSize(std::int64_t size) {
  // The partial file holds the table behind the data: both must fit.
  if (size >= 0 && size <= LargestFileSize(PartFileName) - kLargeTrailerSize) return true;
  Log("File too large: " + std::to_string(size));
  StopWithError();
  ShowDownloadMessage(kUnavailableCaption, kTooLargeText, std::to_string(size));
  return false;
}

void TDownloadJob::Guarded(const std::string& handlerName, const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    try {
      ShowMessage("", 30, handlerName);
    } catch (...) {
      // Nothing more can be reported; the job carries on.
    }
  }
}

std::string TDownloadJob::TimeText(TDateTime now) {
  const TCalendarFields f = DecodeDateTime(now);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", f.Hour, f.Minute, f.Second);
  return text;
}

// ---------------------------------------------------------------------------------------
// Section table

void TDownloadJob::ResetRanges() {
  SpeedMeter.Reset(Platform().Now());
  Attempts = 0;
  Ranges = FreshTable();
}

void TDownloadJob::SetOpenEnds(std::int64_t size) {
  if (size <= 0) return;
  if (!AcceptSize(size)) return;
  CloseOpenEnds(Ranges, size);
}

void TDownloadJob::CountAttempt() {
  if (!Platform().SystemEvents().Offline()) ++Attempts;
}

void TDownloadJob::BackOffRange(int ftaIndex) {
  if (ftaIndex < 0 || ftaIndex >= kSectionRecords) return;
  // The bytes stepped back over are no longer counted as present.
  if (BackOffProxyBytes(Ranges[ftaIndex])) UpdateProgress(0);
}

void TDownloadJob::ReadOnIntoIdleRange(int ftaIndex) {
  TSectionRange& a = Ranges[ftaIndex];
  const bool readsOn = std::any_of(Sections.begin(), Sections.end(), [ftaIndex](const auto& s) {
    return s && s->FTAIndex == ftaIndex && s->ReadsPastItsEnd();
  });
  if (!readsOn) return;
  for (int i = 0; i < kSectionRecords; ++i) {
    TSectionRange& next = Ranges[i];
    if (i == ftaIndex || next.StartPos != a.EndPos || next.Position != next.StartPos ||
        next.EndPos <= next.StartPos)
      continue;
    // The range that follows has no byte yet and no connection that brings one (its section
    // waits for a retry, or the server refused it): the bytes are already on their way here.
    const bool connected = std::any_of(Sections.begin(), Sections.end(), [i](const auto& s) {
      return s && s->FTAIndex == i && s->IsActive();
    });
    if (connected) return;
    Log("Range " + std::to_string(i) + " taken over by the range before it.");
    a.EndPos = next.EndPos;
    next = TSectionRange{};
    DeleteSectionOfRange(i);
    return;
  }
}

bool TDownloadJob::AdvanceRange(int ftaIndex, std::int64_t count) {
  if (ftaIndex < 0 || ftaIndex >= kSectionRecords) return false;
  AdvanceRecord(Ranges, ftaIndex, count, [this](int absorbed) { DeleteSectionOfRange(absorbed); });

  bool finished = false;
  if (Ranges[ftaIndex].Position >= Ranges[ftaIndex].EndPos) ReadOnIntoIdleRange(ftaIndex);
  if (Ranges[ftaIndex].Position < Ranges[ftaIndex].EndPos) {
    UpdateProgress(count);
  } else {
    JoinFinished(Ranges, ftaIndex);
    UpdateProgress(0);
    finished = true;
  }

  if (ResumeSupported && count > 0 && ftaIndex == AwaitedRange) {
    AwaitedRange = -1;
    RequestSection();
  }
  return finished;
}

bool TDownloadJob::CheckComplete(int ftaIndex) {
  if (ftaIndex >= 0 && ftaIndex < kSectionRecords) {
    for (int i = 0; i < kSectionRecords; ++i) {
      if (!EndsWithFinished(Ranges, ftaIndex, i)) continue;
      Log("Section hanging. FTAIndex=" + std::to_string(i) +
          " Time: " + TimeText(Platform().Now()));
      Ranges[i] = TSectionRange{};
      RestartSectionOfRange(i);
    }
  }

  if (State != dsDownloading) return State == dsDownloaded;

  const int complete = CompleteRecord(Ranges, FileSize);
  // A file a server stated to be empty is whole while the table claims no byte of it.
  const bool empty = complete < 0 && KnownEmpty && FileSize == 0 && ClaimsNoByte(Ranges);
  if (complete < 0 && !empty) return false;

  if (!PartWriter.IsOpen()) {
    if (empty) {
      // Nothing was ever written, so the file may not exist yet: the entry renames it all
      // the same.
      OpenPartFile();
      if (!PartWriter.IsOpen()) return false;  // the job has stopped with its message
    } else if (!PartWriter.OpenExisting(PartFileName)) {
      // A resume whose table already holds every byte finds the file closed: it is opened
      // to lose its trailer all the same, so that the entry can rename it.
      StopOnOpenFailure();
      return false;
    }
  }
  // Cutting must never add bytes: a file shorter than the table claims is not complete.
  if (!PartWriter.CutToComplete(empty ? 0 : Ranges[complete].Position)) {
    PartWriter.Close();
    StopWithError();
    return false;
  }
  CompletePending = true;
  SetState(dsDownloaded);
  // The entry hears of it once the event is over and the flush begun here has ended.
  WorkSoon();
  Log("DOWNLOAD FILE COMPLETE: " + TargetPath);
  return true;
}

void TDownloadJob::CompletionNotFlushed() {
  Log("Cannot flush the partial file " + PartFileName);
  // The table goes back behind the data, so that a later start finds the file it left.
  if (PartWriter.OpenExisting(PartFileName)) {
    const std::int64_t length = PartWriter.WrittenLength();
    if (length <= kLargestSize) {
      DataEnd = length;
      if (!PartWriter.WriteTrailer(Ranges, DataEnd)) Log("Cannot rewrite the section table.");
    }
  }
  // The job had reached dsDownloaded; it stops as any job whose file cannot be written.
  State = dsErroring;
  SetState(dsError);
  ShowDownloadMessage(kWriteErrorCaption, kWriteErrorText, PartFileName);
}

// ---------------------------------------------------------------------------------------
// State machine

void TDownloadJob::CloseParts(bool clearProxyMarks) {
  ClearUnstarted(Ranges);
  // After a pause the bytes are trusted: a resume need not step back behind a proxy.
  if (clearProxyMarks && ClearProxyMarks(Ranges) && PartWriter.IsOpen() &&
      !PartWriter.WriteTrailer(Ranges, DataEnd))
    Log("Cannot rewrite the section table.");
  PartWriter.Close();
}

void TDownloadJob::SetState(TDownloadState target) {
  const auto stopTimers = [this](bool all) {
    for (TTimer* timer : {AntiFreezeTimer.get(), RestartTimer.get()}) {
      timer->SetEnabled(false);
      if (all) timer->Tag = 0;
    }
    if (all) {
      Timer->SetEnabled(false);
      Timer->Tag = 0;
    }
  };

  if (State == dsPausing && target == dsPause) {
    CloseParts(true);
    State = dsPause;
    Log("Set state dsPause");
  } else if (State == dsErroring && target == dsError) {
    CloseParts(false);
    State = dsError;
    Log("Set state dsError");
  } else if (State == dsDownloading && (target == dsPause || target == dsPausing ||
                                        target == dsError || target == dsErroring)) {
    stopTimers(true);
    StartSectionPending = false;
    RestartPending = false;
    if (target == dsError || target == dsErroring) {
      State = dsErroring;
      Log("Set state dsErroring");
    } else {
      State = dsPausing;
      Log("Set state dsPausing");
    }
    DeleteAllDSections(-1);
  } else if ((State == dsPause || State == dsError || State == dsWaiting) &&
             target == dsDownloading) {
    State = dsDownloading;
    AntiFreezeTimer->SetEnabled(true);
    RestartTimer->SetEnabled(true);
    NoReplyYet = true;
    Log("Set state dsDownloading");
  } else if ((State == dsPause || State == dsDownloaded || State == dsError) &&
             target == dsWaiting) {
    State = dsWaiting;
  } else if (State == dsWaiting && target == dsPause) {
    State = dsPause;
    stopTimers(false);
  } else if (State == dsDownloading && target == dsDownloaded) {
    State = dsDownloaded;
    stopTimers(false);
    Log("Set state dsDownloaded");
  }
  if (Entry != nullptr) Entry->SetState(State, SubState, 0);
}

void TDownloadJob::Start() {
  Attempts = 0;
  ServerSectionLimit = kMaxSections;
  IdlePlans = 0;
  Watchdog.StallAll();
}

void TDownloadJob::BeginDownloading() {
  if (ActiveSections != 0) return;
  TDownloadJob::Start();
  RefreshRateLimits();
  SetState(dsDownloading);
  RequestSection();
}

void TDownloadJob::Pause() {
  SetState(dsPause);
}

void TDownloadJob::StopWithError() {
  SetState(dsError);
}

// ---------------------------------------------------------------------------------------
// Sections

int TDownloadJob::ExistingSections() const {
  return static_cast<int>(
      std::count_if(Sections.begin(), Sections.end(), [](const auto& s) { return s != nullptr; }));
}

bool TDownloadJob::Filled(int ftaIndex) const {
  return std::any_of(Sections.begin(), Sections.end(),
                     [ftaIndex](const auto& s) { return s && s->FTAIndex == ftaIndex; });
}

void TDownloadJob::FreeSection(int sid) {
  if (sid < 0 || sid >= kMaxSections || !Sections[sid]) return;
  if (Sections[sid]->IsActive()) {
    Sections[sid].reset();
  } else {
    retired_.push_back(std::move(Sections[sid]));
  }
  // A deletion or next request queued for this slot must not hit the next section created
  // there.
  for (std::int32_t& slot : DeleteQueue)
    if (slot == sid) slot = -1;
  for (std::int32_t& slot : NextRequestQueue)
    if (slot == sid) slot = -1;
}

void TDownloadJob::FreeRetiredSections() {
  retired_.clear();
}

void TDownloadJob::DestroySections() {
  for (auto& section : Sections)
    section.reset();
  retired_.clear();
}

void TDownloadJob::FreeAllSections() {
  for (int sid = 0; sid < kMaxSections; ++sid) {
    if (!Sections[sid]) continue;
    FreeSection(sid);
    ActiveSections = std::max(ActiveSections - 1, 0);
  }
  // A stop that was waiting for these sections is over now.
  EndStopOnceIdle();
}

void TDownloadJob::EndStopOnceIdle() {
  if (ActiveSections != 0) return;
  if (State == dsPausing)
    SetState(dsPause);
  else if (State == dsErroring)
    SetState(dsError);
}

void TDownloadJob::DeleteAllDSections(int keepSID) {
  try {
    for (int sid = 0; sid < kMaxSections; ++sid) {
      if (sid == keepSID || !Sections[sid]) continue;
      if (Sections[sid]->IsActive()) {
        Sections[sid]->RequestDelete();
      } else {
        FreeSection(sid);
        ActiveSections = std::max(ActiveSections - 1, 0);
        Log(Texts.SectionDeleted + std::to_string(sid) +
            "(Active: " + std::to_string(ActiveSections) + ")");
      }
    }
    EndStopOnceIdle();
  } catch (...) {
    if (Texts.DeleteAllDSections.empty()) throw;
    ShowMessage("", 30, Texts.DeleteAllDSections + std::to_string(keepSID) + ")");
  }
}

void TDownloadJob::DeleteSectionOfRange(int ftaIndex) {
  if (ftaIndex < 0 || ftaIndex >= kSectionRecords || Ranges[ftaIndex].EndPos != 0) return;
  for (int sid = 0; sid < kMaxSections; ++sid) {
    if (!Sections[sid] || Sections[sid]->FTAIndex != ftaIndex) continue;
    FreeSection(sid);
    ActiveSections = std::max(ActiveSections - 1, 0);
    Log("Section deleted by FTAIndex. SID=" + std::to_string(sid) +
        "(Active: " + std::to_string(ActiveSections) + ")");
    return;
  }
}

void TDownloadJob::RestartSectionOfRange(int ftaIndex) {
  for (auto& section : Sections) {
    if (section && section->FTAIndex == ftaIndex) {
      section->DropConnection();
      return;
    }
  }
}

bool TDownloadJob::HasRecentProgress() {
  const bool recent =
      std::any_of(Sections.begin(), Sections.end(), [](const auto& s) { return s && s->GotData; });
  if (ProgressCountdown <= 0) {
    for (auto& section : Sections)
      if (section) section->GotData = false;
    ProgressCountdown = Texts.ProgressCountdownStart;
  } else {
    --ProgressCountdown;
  }
  return recent;
}

// ---------------------------------------------------------------------------------------
// Timers

void TDownloadJob::RestartTimerTimer() {
  // Twice a second: a speed limit changed meanwhile holds within a second.
  RefreshRateLimits();
  RestartTimer->Tag += static_cast<int>(R(RestartTimer->Interval() / 100.0));
  if (Entry == nullptr || RestartTimer->Tag < RestartTicks) return;
  RestartTimer->Tag = 0;
  FreeRetiredSections();

  const std::int32_t limit = Settings().MaxNumberRestartAttempt;
  if (Attempts > limit && HasRecentProgress()) Attempts = 0;
  if (Attempts > limit) {
    StopWithError();
    return;
  }
  for (auto& section : Sections) {
    if (!section) continue;
    try {
      section->RetryTick();
    } catch (...) {
      // One section failing to reconnect must not keep the others from their retries.
    }
  }
  PlanWhenIdle();
}

void TDownloadJob::PlanWhenIdle() {
  // A downloading job with no section at work and nothing pending would wait for ever,
  // whatever its table says: the plan either finds a range to fetch or finds the file
  // complete. A section at work has a connection open or a retry or deletion pending; one
  // with none of them will never act again, and is let go.
  if (State != dsDownloading || StartSectionPending || RestartPending || WaitingForDialUp ||
      CompletePending)
    return;
  const bool working = std::any_of(Sections.begin(), Sections.end(), [](const auto& s) {
    return s && (s->IsActive() || s->Waiting());
  });
  if (working || DeletePending) {
    IdlePlans = 0;
    return;
  }
  if (++IdlePlans > kIdlePlansBeforeStop) {
    // Planning has found nothing to start several times over: waiting longer changes
    // nothing, and a download that sits still without saying why is worse than an error.
    Log("No section can be started, yet the file is not complete. Download stopped.");
    StopWithError();
    return;
  }
  for (int sid = 0; sid < kMaxSections; ++sid)
    FreeSection(sid);
  ActiveSections = 0;
  Log("No section runs. Planning one.");
  // A split whose section is gone would refuse every plan; its part is still its parent's.
  ClearUnstarted(Ranges);
  RepairOverlaps();
  UpdateProgress(0);
  RequestSection();
}

void TDownloadJob::AntiFreezeTimerTimer() {
  if (!Watchdog.PeriodOver(AntiFreezeTimer->Tag, AntiFreezeTimer->Interval())) return;

  for (int n = 0; n < kSectionRecords && State == dsDownloading; ++n) {
    const TSectionRange& r = Ranges[n];
    if (!Watchdog.Unmoved(n, r)) continue;
    if (NoReplyYet && r.EndPos == kOpenEnd) {
      // Nothing has come from any server for a whole period: the address leads nowhere.
      StopWithError();
      ShowMessage(Text(lsDownloadMessages, kServerErrorCaption), 20,
                  Text(lsDownloadMessages, kNoAnswerText) + "\r\n" +
                      (Address ? DisplayURL(Address->FullURL) : ""));
    } else if (!Watchdog.Stalled(n)) {
      Stall(n);
    }
  }
  Watchdog.Observe(Ranges);
}

void TDownloadJob::Stall(int record) {
  Log("Section hanging. Close socket, after which section !!!should!!! restart. FTAIndex=" +
      std::to_string(record) + " Time: " + TimeText(Platform().Now()));
  RestartSectionOfRange(record);
  Watchdog.MarkStalled(record);
}

void TDownloadJob::UpdateProgress(std::int64_t count) {
  const TDateTime now = Platform().Now();
  const std::int64_t before = Downloaded;
  // Always what the table holds: a count kept apart from it drifts whenever a range steps
  // back or a stretch changes hands, and a download shown whole must be whole.
  Downloaded = PresentBytes(Ranges);
  const std::int64_t speed = SpeedMeter.Update(now, before, Downloaded);
  if (Entry != nullptr)
    Entry->SetProgress(FileSize, Downloaded, TimeLeft(FileSize, Downloaded, speed), speed);
}

// ---------------------------------------------------------------------------------------
// Partial file

bool TDownloadJob::CheckDiskSpace() {
  if (EnoughDiskSpace(PartFileName, FileSize, DataEnd, Ranges)) return true;
  StopWithError();
  ShowDownloadMessage(kWriteErrorCaption, kWriteErrorText, PartFileName);
  return false;
}

void TDownloadJob::OpenPartFile() {
  PartWriter.Close();
  std::error_code error;
  const std::filesystem::path path(PartFileName);
  if (std::filesystem::exists(path, error)) {
    if (!CheckDiskSpace()) return;
    if (!PartWriter.OpenExisting(PartFileName)) StopOnOpenFailure();
  } else {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
    if (!CheckDiskSpace()) return;
    if (!PartWriter.Create(PartFileName)) StopOnOpenFailure();
  }
}

void TDownloadJob::StopOnOpenFailure() {
  const bool busy = PartWriter.Busy();
  const bool link = PartWriter.Link();
  PartWriter.Close();
  StopWithError();
  if (link) {
    Log("The partial file is a symbolic link, which is not followed: " + PartFileName);
    ShowDownloadMessage(kOpenErrorCaption, kLinkText, PartFileName);
  } else if (busy) {
    Log("The partial file is in use by another download: " + PartFileName);
    ShowDownloadMessage(kOpenErrorCaption, kInUseText, PartFileName);
  } else {
    ShowDownloadMessage(kOpenErrorCaption, kOpenErrorText, PartFileName);
  }
}

void TDownloadJob::RollBackWrite(const TSectionTable& ranges, std::int64_t dataEnd,
                                 std::int64_t length) {
  Ranges = ranges;
  DataEnd = dataEnd;
  // Put back the file as it was after the last good write, so that its table never claims
  // bytes that did not reach the disk.
  if (!PartWriter.Restore(Ranges, DataEnd, length)) {
    // Without a trustworthy table the file must not be read as one: start afresh.
    PartWriter.Empty();
    DataEnd = 0;
    ResetRanges();
  }
  UpdateProgress(0);
}

bool TDownloadJob::WriteData(int ftaIndex, std::string_view bytes, bool viaProxy) {
  if (State != dsDownloading || ftaIndex < 0 || ftaIndex >= kSectionRecords) return false;
  if (!PartWriter.IsOpen()) OpenPartFile();
  if (!PartWriter.IsOpen() || Ranges[ftaIndex].EndPos <= 0) return false;

  const std::int64_t end = Ranges[ftaIndex].Position + static_cast<std::int64_t>(bytes.size());
  if (end > kLargestSize) {
    AcceptSize(end);
    return false;
  }
  return WriteChunk(ftaIndex, bytes, viaProxy);
}

bool TDownloadJob::WriteChunk(int ftaIndex, std::string_view bytes, bool viaProxy) {
  const TSectionTable before = Ranges;
  const std::int64_t dataEndBefore = DataEnd;
  const std::int64_t lengthBefore = PartWriter.WrittenLength();

  TSectionRange& r = Ranges[ftaIndex];
  r.ViaProxy = viaProxy ? 1 : 0;
  const std::int64_t end = static_cast<std::int64_t>(r.Position) + bytes.size();
  // A chunk that reaches past the data end overwrites the table there: the table moves to
  // the new end first, so that a crash at any moment leaves one at the end of the file.
  bool written = true;
  if (end > DataEnd) {
    DataEnd = end;
    written = PartWriter.WriteTrailer(Ranges, DataEnd);
  }

  // Data first, then the table: a crash between the two leaves a table that claims fewer
  // bytes than are present, never more.
  bool finished = false;
  if (written) written = PartWriter.WriteData(r.Position, bytes);
  if (written) {
    finished = AdvanceRange(ftaIndex, static_cast<std::int64_t>(bytes.size()));
    written = PartWriter.WriteTrailer(Ranges, DataEnd);
  }
  if (written) return finished;

  RollBackWrite(before, dataEndBefore, lengthBefore);
  Log("Cannot write the partial file " + PartFileName);
  StopWithError();
  ShowDownloadMessage(kWriteErrorCaption, kWriteErrorText, PartFileName);
  return false;
}

bool TDownloadJob::LoadRanges() {
  const TTrailerReading reading = PartWriter.ReadTable(PartFileName);
  switch (reading.Status) {
    case TTrailerStatus::NotRead:
      break;
    case TTrailerStatus::Damaged:
      // The download starts over and writes over the old data.
      DataEnd = reading.DataEnd;
      ResetRanges();
      break;
    case TTrailerStatus::Valid:
      DataEnd = reading.DataEnd;
      Ranges = reading.Ranges;
      RepairOverlaps();
      break;
  }
  Watchdog.Rearm(Ranges);
  UpdateProgress(0);
  return reading.Status != TTrailerStatus::NotRead;
}

void TDownloadJob::RepairOverlaps() {
  if (!Overlapping(Ranges)) return;
  // Records that claim the same bytes count them twice and leave others unfetched; a table
  // of each present stretch once is what the file holds.
  Log("Section table repaired: ranges overlapped.");
  Ranges = RebuiltTable(Ranges);
}

void TDownloadJob::DiscardPartFile() {
  if (PartWriter.IsOpen() && !PartWriter.Empty())
    Log("Cannot empty the partial file " + PartFileName);
  ResetRanges();
  UpdateProgress(0);
}
