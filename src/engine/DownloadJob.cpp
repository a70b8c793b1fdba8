#include "engine/DownloadJob.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <system_error>

#include "base/ClientSocket.h"
#include "base/Language.h"
#include "base/Platform.h"
#include "base/Rounding.h"
#include "base/TextFormat.h"
#include "downloads/MainWindow.h"
#include "downloads/ProgramOptions.h"
#include "engine/JobOwner.h"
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

constexpr double kSpeedWindowHalf = 30.0 / kSecondsPerDay;

// A byte count or rate worked out in floating point, rounded and kept within the sizes the
// engine takes (a rate over a tiny interval can exceed any integer).
std::int64_t RoundedBytes(double value) {
  if (!(value > -static_cast<double>(kLargestSize))) return -kLargestSize;
  if (value >= static_cast<double>(kLargestSize)) return kLargestSize;
  return R(value);
}

// Seconds of the time-of-day part of a span: the speed window never spans a day.
double SecondsOfDay(TDateTime span) {
  const double fraction = span - std::floor(span);
  const auto ms = static_cast<std::int64_t>(std::llround(fraction * kMillisecondsPerDay)) %
                  static_cast<std::int64_t>(kMillisecondsPerDay);
  return static_cast<double>(ms) / 1000.0;
}

bool IsFinished(const TSectionRange& r) {
  return r.Position == r.EndPos;
}
bool IsEmpty(const TSectionRange& r) {
  return r.StartPos == 0 && r.Position == 0 && r.EndPos == 0;
}
// Split off from another range and not one byte received yet.
bool IsUnstarted(const TSectionRange& r) {
  return r.StartPos == r.Position && r.StartPos > 0 && r.EndPos > 0;
}

void ClearPositions(TSectionRange& r) {
  r.StartPos = r.Position = r.EndPos = 0;
}

// A range split off `from` whose section has no byte yet: until it has, it overlaps the rest
// of `from`, which is cut at its first byte.
bool PendingSplit(const TSectionRange& split, const TSectionRange& from) {
  return IsUnstarted(split) && split.EndPos == from.EndPos && from.Position <= split.StartPos;
}

// Two records claim the same bytes, other than a split waiting for its first byte.
bool Overlapping(const TSectionTable& table) {
  for (int i = 0; i < kSectionRecords; ++i) {
    const TSectionRange& a = table[i];
    if (a.EndPos <= 0) continue;
    for (int j = i + 1; j < kSectionRecords; ++j) {
      const TSectionRange& b = table[j];
      if (b.EndPos <= 0 || a.EndPos <= b.StartPos || b.EndPos <= a.StartPos) continue;
      if (!PendingSplit(a, b) && !PendingSplit(b, a)) return true;
    }
  }
  return false;
}

// The table rebuilt from the bytes it holds: every stretch of present bytes once, each in a
// record that runs on to the next stretch (the last one to the file's end), and a record for
// the gap before the first. Stretches the 11 records cannot hold, the shortest first, count
// as missing and are fetched again.
TSectionTable RebuiltTable(const TSectionTable& table) {
  struct TStretch {
    std::int64_t Start;
    std::int64_t End;
    std::int32_t ViaProxy;
  };
  std::int64_t fileEnd = 0;
  std::vector<TStretch> stretches;
  for (const TSectionRange& r : table) {
    if (r.EndPos <= 0) continue;
    fileEnd = std::max(fileEnd, r.EndPos);
    if (r.Position > r.StartPos) stretches.push_back({r.StartPos, r.Position, r.ViaProxy});
  }
  std::sort(stretches.begin(), stretches.end(),
            [](const TStretch& a, const TStretch& b) { return a.Start < b.Start; });
  std::vector<TStretch> merged;
  for (const TStretch& s : stretches) {
    if (!merged.empty() && s.Start <= merged.back().End) {
      if (s.End >= merged.back().End) {
        merged.back().ViaProxy =
            s.End == merged.back().End ? merged.back().ViaProxy | s.ViaProxy : s.ViaProxy;
        merged.back().End = s.End;
      }
    } else {
      merged.push_back(s);
    }
  }
  const auto records = [&merged] {
    return static_cast<int>(merged.size()) + (merged.empty() || merged.front().Start > 0 ? 1 : 0);
  };
  while (records() > kSectionRecords) {
    const auto shortest = std::min_element(
        merged.begin(), merged.end(),
        [](const TStretch& a, const TStretch& b) { return a.End - a.Start < b.End - b.Start; });
    merged.erase(shortest);
  }
  TSectionTable rebuilt{};
  int k = 0;
  if (merged.empty() || merged.front().Start > 0)
    rebuilt[k++] = {0, 0, merged.empty() ? fileEnd : merged.front().Start, 0};
  for (std::size_t i = 0; i < merged.size(); ++i) {
    const std::int64_t next = i + 1 < merged.size() ? merged[i + 1].Start : fileEnd;
    rebuilt[k++] = {merged[i].Start, merged[i].End, std::max(next, merged[i].End),
                    merged[i].ViaProxy};
  }
  return rebuilt;
}

}  // namespace

bool TDownloadSection::HeldBy(const TDownloadJob& job) const {
  return SID >= 0 && SID < kMaxSections && job.Sections[SID].get() == this;
}

void TDownloadSection::BindControlSocket(TClientSocket& socket, const TDownloadJob& job,
                                         TSocketHandlers handlers) {
  const TDownloadJob* owner = &job;
  const auto guarded = [this, owner, detach = handlers.Detach](std::function<void()> handler) {
    return [this, owner, detach, handler = std::move(handler)] {
      if (!HeldBy(*owner)) {
        detach();
        return;
      }
      handler();
    };
  };
  socket.OnConnecting = guarded(std::move(handlers.Connecting));
  socket.OnConnect = guarded(std::move(handlers.Connect));
  socket.OnRead = guarded(std::move(handlers.Read));
  socket.OnDisconnect = guarded(std::move(handlers.Disconnect));
  socket.OnError = [this, owner, detach = std::move(handlers.Detach),
                    error = std::move(handlers.Error)](TSocketErrorEvent, int& code) {
    if (!HeldBy(*owner)) {
      code = 0;
      detach();
      return;
    }
    error(code);
  };
}

TDownloadJob::TDownloadJob(TJobOwner* entry, TJobTexts texts)
    : Entry(entry), Texts(std::move(texts)) {
  NoReplyYet = true;
  ResetRanges();
  DeleteQueue.fill(-1);
  for (TStallWatch& watch : StallWatch)
    watch = {0, 1};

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

  const TProgramOptions* options = Options();
  AntiFreezePeriod = options != nullptr ? options->AntiFreezeTimerInterval : 0;
  // A period of 0 would make the timer spin; any period of 5 s or less never checks anyway.
  const std::int64_t interval = std::max<std::int64_t>(AntiFreezePeriod, 1) * 100;
  AntiFreezeTimer = Platform().CreateTimer();
  AntiFreezeTimer->SetInterval(
      static_cast<int>(std::min<std::int64_t>(interval, std::numeric_limits<int>::max())));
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
  for (TTimer* timer : {Timer.get(), RestartTimer.get(), AntiFreezeTimer.get()}) {
    timer->SetEnabled(false);
    timer->OnTimer = nullptr;
  }
  PartStream.Close();
}

// ---------------------------------------------------------------------------------------
// Parameters, log, entry reports

TProgramOptions* TDownloadJob::Options() const {
  return Entry != nullptr ? Entry->ProgramOptions() : nullptr;
}

std::int32_t TDownloadJob::MaxNumberSections() const {
  const TProgramOptions* options = Options();
  return options != nullptr ? options->MaxNumberSections : 0;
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
  Timer->SetEnabled(true);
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
  // or drop this very job. It is shown once the handler that asked for it has returned, with
  // nothing of the job or its sections waiting below it; it carries its texts, not the job.
  Platform().Post([caption, seconds, text] {
    try {
      MainWindow().ShowMessageBox(miError, caption, "OK", "OK", seconds, text);
    } catch (...) {
      // A box that cannot be shown must not end the event loop that delivered it.
    }
  });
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
  WindowStart = Platform().Now();
  MidSampleTime = 0;
  WindowStartBytes = 0;
  MidSampleBytes = 0;
  Speed = 0;
  Attempts = 0;
  Ranges.fill(TSectionRange{});
  Ranges[0].EndPos = kOpenEnd;
}

void TDownloadJob::SetOpenEnds(std::int64_t size) {
  if (size <= 0) return;
  if (!AcceptSize(size)) return;
  for (TSectionRange& r : Ranges)
    if (r.EndPos == kOpenEnd) r.EndPos = size;
}

void TDownloadJob::BackOffRange(int ftaIndex) {
  if (ftaIndex < 0 || ftaIndex >= kSectionRecords) return;
  TSectionRange& r = Ranges[ftaIndex];
  if (r.ViaProxy != 1) return;
  // A proxy may have passed on bytes that never came from the server intact.
  r.Position = std::max(r.Position - 2048, r.StartPos);
  r.ViaProxy = 0;
  // The bytes stepped back over are no longer counted as present.
  UpdateProgress(0);
}

int TDownloadJob::PlanSection(int runningCount) {
  const TProgramOptions* options = Options();
  const std::int64_t minSize = options != nullptr ? options->MinSectionSize : 0;

  for (const TSectionRange& r : Ranges) {
    if (IsUnstarted(r)) {
      // Splitting again before the last split-off range has data would ramp up blindly.
      Log("Can't start new section.");
      return -1;
    }
  }

  // Unfinished ranges that no section fills go first, in index order. Which ranges the
  // sections fill is asked of the sections: merges and finished ranges do not keep them in
  // index order. Running sections the caller counts beyond those that exist stand for the
  // first unfinished ranges.
  int skip = std::max(runningCount - ExistingSections(), 0);
  int finishedWithData = 0;
  for (int i = 0; i < kSectionRecords; ++i) {
    const TSectionRange& r = Ranges[i];
    if (!IsFinished(r)) {
      if (Filled(i)) continue;
      if (skip == 0) {
        BackOffRange(i);
        return i;
      }
      --skip;
    } else if (r.Position != 0) {
      ++finishedWithData;
    }
  }

  // The largest gap; an open-ended range counts as ten minimum sections.
  std::int64_t gap = 0;
  int largest = -1;
  for (int i = 0; i < kSectionRecords; ++i) {
    const TSectionRange& r = Ranges[i];
    if (gap < static_cast<std::int64_t>(r.EndPos) - r.Position) {
      gap = r.EndPos == kOpenEnd ? minSize * 10 : static_cast<std::int64_t>(r.EndPos) - r.Position;
      largest = i;
    }
  }

  if (largest != -1 && minSize < R(static_cast<double>(gap) / 2)) {
    // A cleared record that a section still names is not free: that section would write
    // into the new range too.
    auto free = Ranges.begin();
    while (free != Ranges.end() &&
           (!IsEmpty(*free) || Filled(static_cast<int>(free - Ranges.begin()))))
      ++free;
    if (free == Ranges.end()) return -1;
    const TSectionRange& b = Ranges[largest];
    const std::int64_t start =
        b.EndPos == kOpenEnd ? b.Position + minSize * 10
                             : b.Position + R((static_cast<double>(b.EndPos) - b.Position) / 2);
    // Near the engine's size limit an open end may leave no room behind the split point.
    if (start >= b.EndPos) return -1;
    free->StartPos = free->Position = start;
    free->EndPos = b.EndPos;
    return static_cast<int>(free - Ranges.begin());
  }

  if (gap > 0) return -1;
  if (CheckComplete(-1) || finishedWithData < 2) return -1;

  // Every range is finished, yet holes lie between them: reopen the range before each hole.
  int result = -1;
  for (int k = 0; k < kSectionRecords; ++k) {
    TSectionRange& r = Ranges[k];
    if (!IsFinished(r) || r.EndPos <= 0) continue;
    const std::int64_t end = r.EndPos;
    auto next = std::find_if(Ranges.begin(), Ranges.end(),
                             [&](const TSectionRange& o) { return &o != &r && o.StartPos == end; });
    if (next != Ranges.end()) {
      // The neighbour takes over this stretch, as when a range runs into it.
      next->StartPos = r.StartPos;
      r = TSectionRange{};
      continue;
    }
    std::int64_t successor = kOpenEnd;
    bool found = false;
    for (const TSectionRange& o : Ranges) {
      if (o.StartPos > end && o.StartPos <= successor) {
        successor = o.StartPos;
        found = true;
      }
    }
    if (found) {
      r.EndPos = successor;
      result = k;
    }
  }
  return result;
}

bool TDownloadJob::AdvanceRange(int ftaIndex, std::int64_t count) {
  if (ftaIndex < 0 || ftaIndex >= kSectionRecords) return false;
  TSectionRange& a = Ranges[ftaIndex];

  if (a.StartPos == a.Position) {
    // A has its first data: the range it was split from, the one whose remaining part holds
    // A's start, ends where A begins. Found by position, not by a shared end, which a merge
    // or an earlier cut may have changed meanwhile.
    for (int i = 0; i < kSectionRecords; ++i) {
      TSectionRange& from = Ranges[i];
      if (i != ftaIndex && from.EndPos > 0 && from.Position <= a.StartPos &&
          a.StartPos < from.EndPos && !IsUnstarted(from)) {
        from.EndPos = a.StartPos;
        break;
      }
    }
  }

  a.Position = std::min(a.Position + count, a.EndPos);

  // A has run over split-off ranges whose sections never got a byte: their part is A's now.
  // This holds for the chunk that finishes A too, or the merge below would leave them
  // claiming bytes of the merged stretch.
  for (int i = 0; i < kSectionRecords; ++i) {
    TSectionRange& r = Ranges[i];
    if (i != ftaIndex && IsUnstarted(r) && a.StartPos <= r.StartPos && r.StartPos < a.Position) {
      ClearPositions(r);
      DeleteSectionOfRange(i);
    }
  }

  bool finished = false;
  if (a.Position < a.EndPos) {
    UpdateProgress(count);
  } else {
    for (int i = 0; i < kSectionRecords; ++i) {
      if (i != ftaIndex && Ranges[i].EndPos > 0 && Ranges[i].StartPos == a.EndPos) {
        Ranges[i].StartPos = a.StartPos;
        ClearPositions(a);
        break;
      }
    }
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
      const TSectionRange& a = Ranges[ftaIndex];
      if (i == ftaIndex || !IsFinished(a)) continue;
      if (Ranges[i].EndPos > 0 && Ranges[i].EndPos == a.EndPos) {
        Log("Section hanging. FTAIndex=" + std::to_string(i) +
            " Time: " + TimeText(Platform().Now()));
        Ranges[i] = TSectionRange{};
        RestartSectionOfRange(i);
      }
    }
  }

  if (State != dsDownloading) return State == dsDownloaded;

  int complete = -1;
  const bool allFromZero = std::all_of(Ranges.begin(), Ranges.end(),
                                       [](const TSectionRange& r) { return r.StartPos == 0; });
  if (allFromZero) {
    for (int i = 0; i < kSectionRecords && complete < 0; ++i) {
      const TSectionRange& r = Ranges[i];
      if ((r.Position > 0 && r.Position == r.EndPos) || (r.Position != 0 && r.EndPos == kOpenEnd))
        complete = i;
    }
  }
  for (int i = 0; i < kSectionRecords && complete < 0; ++i) {
    const TSectionRange& r = Ranges[i];
    if (r.StartPos == 0 && r.EndPos == FileSize && r.EndPos > 0 && r.EndPos != kOpenEnd &&
        r.Position == r.EndPos)
      complete = i;
  }
  // A file a server stated to be empty is whole while the table claims no byte of it.
  const bool empty = complete < 0 && KnownEmpty && FileSize == 0 &&
                     std::all_of(Ranges.begin(), Ranges.end(),
                                 [](const TSectionRange& r) { return r.Position == r.StartPos; });
  if (complete < 0 && !empty) return false;

  if (!PartStream.IsOpen()) {
    if (empty) {
      // Nothing was ever written, so the file may not exist yet: the entry renames it all
      // the same.
      OpenPartFile();
      if (!PartStream.IsOpen()) return false;  // the job has stopped with its message
    } else if (!PartStream.OpenExisting(PartFileName, true)) {
      // A resume whose table already holds every byte finds the file closed: it is opened
      // to lose its trailer all the same, so that the entry can rename it.
      StopOnOpenFailure();
      return false;
    }
  }
  if (!CutToComplete(empty ? 0 : Ranges[complete].Position)) {
    PartStream.Close();
    StopWithError();
    return false;
  }
  CompletePending = true;
  SetState(dsDownloaded);
  Timer->SetEnabled(true);
  Log("DOWNLOAD FILE COMPLETE: " + TargetPath);
  return true;
}

void TDownloadJob::CompletionNotFlushed() {
  Log("Cannot flush the partial file " + PartFileName);
  // The table goes back behind the data, so that a later start finds the file it left.
  if (PartStream.OpenExisting(PartFileName, true)) {
    const std::int64_t length = PartStream.Length().value_or(0);
    if (length <= kLargestSize) {
      DataEnd = length;
      partLength_ = length;
      if (!WriteTrailer()) Log("Cannot rewrite the section table.");
    }
  }
  // The job had reached dsDownloaded; it stops as any job whose file cannot be written.
  State = dsErroring;
  SetState(dsError);
  ShowDownloadMessage(kWriteErrorCaption, kWriteErrorText, PartFileName);
}

bool TDownloadJob::CutToComplete(std::int64_t length) {
  // Cutting must never add bytes: a file shorter than the table claims is not complete.
  const std::optional<std::int64_t> current = PartStream.Length();
  if (!current || *current < length || !PartStream.Truncate(length)) return false;
  // The data reaches the disk while the job waits for the tick that tells the entry;
  // that tick waits for the flush before the entry renames the file.
  PartStream.CloseInBackground();
  partLength_ = 0;
  return true;
}

// ---------------------------------------------------------------------------------------
// State machine

void TDownloadJob::CloseParts(bool clearProxyMarks) {
  for (TSectionRange& r : Ranges)
    if (r.StartPos == r.Position && r.Position > 0 && r.EndPos > 0) r = TSectionRange{};
  if (clearProxyMarks) {
    bool changed = false;
    for (TSectionRange& r : Ranges) {
      if (r.ViaProxy == 1) {
        r.ViaProxy = 0;
        changed = true;
      }
    }
    // After a pause the bytes are trusted: a resume need not step back behind a proxy.
    if (changed && PartStream.IsOpen() && !WriteTrailer()) Log("Cannot rewrite the section table.");
  }
  PartStream.Close();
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
  IdlePlans = 0;
  for (TStallWatch& watch : StallWatch)
    watch.Stalled = 1;
}

void TDownloadJob::BeginDownloading() {
  if (ActiveSections != 0) return;
  TDownloadJob::Start();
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
  // A deletion queued for this slot must not hit the next section created there.
  for (std::int32_t& slot : DeleteQueue)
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
  if (ActiveSections == 0) {
    if (State == dsPausing)
      SetState(dsPause);
    else if (State == dsErroring)
      SetState(dsError);
  }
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
    if (ActiveSections == 0) {
      if (State == dsPausing)
        SetState(dsPause);
      else if (State == dsErroring)
        SetState(dsError);
    }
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

void TDownloadJob::RequestSection() {
  if (ActiveSections >= MaxNumberSections() || State != dsDownloading) return;
  const TProgramOptions* options = Options();
  if (options != nullptr && options->UseDialUp && !Platform().InternetConnected() &&
      !options->DialUpConnectionName.empty()) {
    WaitingForDialUp = true;
    if (Entry != nullptr && Entry->StartDialUp()) return;
    WaitingForDialUp = false;  // no dial-up support: try the network as it is
  }
  StartSectionPending = true;
  Timer->SetEnabled(true);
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

void TDownloadJob::TimerTimer() {
  FreeRetiredSections();
  if (++Timer->Tag <= 1) return;
  Timer->SetEnabled(false);
  Timer->Tag = 0;

  if (StartSectionPending && ActiveSections < MaxNumberSections() && State != dsPausing &&
      State != dsErroring) {
    StartSectionPending = false;
    // Look for a slot first: a planned range that gets no section would block every
    // later split.
    const auto slot = std::find(Sections.begin(), Sections.end(), nullptr);
    if (slot != Sections.end()) {
      const int sid = static_cast<int>(slot - Sections.begin());
      const int range = PlanSection(ActiveSections);
      if (range >= 0) {
        Log("\r\n" + std::string(46, '-'));
        *slot = CreateSection(sid, range);
        if (*slot) {
          IdlePlans = 0;
          (*slot)->Connect();
          ++ActiveSections;
          Log("Start section: (SID=" + std::to_string(sid) + ") (Active: " +
              std::to_string(ActiveSections) + "). FTAIndex=" + std::to_string(range));
        }
      }
    }
  }

  if (DeletePending) {
    DeletePending = false;
    for (std::int32_t& queued : DeleteQueue) {
      const int sid = queued;
      if (sid < 0) continue;
      queued = -1;
      if (sid >= kMaxSections || !Sections[sid]) continue;
      FreeSection(sid);
      ActiveSections = std::max(ActiveSections - 1, 0);
      Log("Section deleted. SID:" + std::to_string(sid) +
          "(Active: " + std::to_string(ActiveSections) + ")");
      if (ActiveSections == 0) {
        if (State == dsPausing)
          SetState(dsPause);
        else if (State == dsErroring)
          SetState(dsError);
      }
      if (ResumeSupported && State == dsDownloading) RequestSection();
    }
  }

  if (RestartPending) {
    if (ActiveSections <= 0) {
      if (RestartFromScratch) DiscardPartFile();
      Start();
      RestartPending = false;
    } else {
      Timer->SetEnabled(true);
    }
  }

  if (CompletePending) {
    CompletePending = false;
    // A file whose flush failed may not be on the disk as written: it is not renamed.
    if (!PartStream.WaitFlushed())
      CompletionNotFlushed();
    else if (Entry != nullptr)
      Entry->Complete();
  }
}

void TDownloadJob::RestartTimerTimer() {
  RestartTimer->Tag += static_cast<int>(R(RestartTimer->Interval() / 100.0));
  if (Entry == nullptr || RestartTimer->Tag < RestartTicks) return;
  RestartTimer->Tag = 0;
  FreeRetiredSections();

  const TProgramOptions* options = Options();
  const std::int32_t limit = options != nullptr ? options->MaxNumberRestartAttempt : 0;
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
  for (TSectionRange& r : Ranges)
    if (IsUnstarted(r)) r = TSectionRange{};
  RepairOverlaps();
  UpdateProgress(0);
  RequestSection();
}

void TDownloadJob::AntiFreezeTimerTimer() {
  const auto step = static_cast<int>(R(AntiFreezeTimer->Interval() / 1000.0));
  AntiFreezeTimer->Tag += step;
  if (step <= 0 || AntiFreezeTimer->Tag < AntiFreezePeriod) return;
  AntiFreezeTimer->Tag = 0;

  for (int n = 0; n < kSectionRecords && State == dsDownloading; ++n) {
    const TSectionRange& r = Ranges[n];
    if (r.EndPos <= 0 || r.Position == r.EndPos || r.Position != StallWatch[n].LastPosition)
      continue;
    if (NoReplyYet && r.EndPos == kOpenEnd) {
      // Nothing has come from any server for a whole period: the address leads nowhere.
      StopWithError();
      ShowMessage(Text(lsDownloadMessages, kServerErrorCaption), 20,
                  Text(lsDownloadMessages, kNoAnswerText) + "\r\n" +
                      (Address ? DisplayURL(Address->FullURL) : ""));
    } else if (StallWatch[n].Stalled == 0) {
      Stall(n);
    }
  }

  for (int n = 0; n < kSectionRecords; ++n) {
    TStallWatch& watch = StallWatch[n];
    if (watch.Stalled == 0 || watch.LastPosition != Ranges[n].Position) {
      watch.LastPosition = Ranges[n].Position;
      watch.Stalled = 0;
    }
  }
}

void TDownloadJob::Stall(int record) {
  Log("Section hanging. Close socket, after which section !!!should!!! restart. FTAIndex=" +
      std::to_string(record) + " Time: " + TimeText(Platform().Now()));
  RestartSectionOfRange(record);
  StallWatch[record].Stalled = 1;
}

void TDownloadJob::UpdateProgress(std::int64_t count) {
  const TDateTime now = Platform().Now();
  if (WindowStartBytes == Downloaded) {
    WindowStart = now;
    WindowStartBytes = Downloaded;
  }
  // Always what the table holds: a count kept apart from it drifts whenever a range steps
  // back or a stretch changes hands, and a download shown whole must be whole.
  std::int64_t sum = 0;
  for (const TSectionRange& r : Ranges) {
    const std::int64_t present = std::max<std::int64_t>(r.Position - r.StartPos, 0);
    // Saturated: the records of a table read from a file may together claim more than any
    // file holds.
    sum = present > kLargestSize - sum ? kLargestSize : sum + present;
  }
  Downloaded = sum;
  // Bytes that were there before this run are no part of its speed.
  if (Downloaded > 0 && WindowStartBytes == 0) WindowStartBytes = Downloaded;

  const double elapsed = SecondsOfDay(now - WindowStart);
  if (elapsed > 0)
    Speed = RoundedBytes(static_cast<double>(Downloaded - WindowStartBytes) / elapsed);

  // Two overlapping windows: the speed is the average of the last 30 to 60 seconds.
  if (now - WindowStart > kSpeedWindowHalf && MidSampleTime == 0) {
    MidSampleTime = now;
    MidSampleBytes = Downloaded;
  }
  if (now - MidSampleTime > kSpeedWindowHalf && MidSampleTime != 0) {
    WindowStart = MidSampleTime;
    WindowStartBytes = MidSampleBytes;
    MidSampleTime = 0;
    MidSampleBytes = 0;
  }

  const double timeLeft = (FileSize > 0 && Speed > 0)
                              ? static_cast<double>(FileSize - Downloaded) / Speed / kSecondsPerDay
                              : 0.0;
  if (Entry != nullptr) Entry->SetProgress(FileSize, Downloaded, timeLeft, Speed);
}

// ---------------------------------------------------------------------------------------
// Partial file

bool TDownloadJob::CheckDiskSpace() {
  if (FileSize <= 0 || FileSize == kOpenEnd) return true;
  std::int64_t available = -1;
  try {
    const std::filesystem::path folder = std::filesystem::path(PartFileName).parent_path();
    available = Platform().FreeDiskSpace(folder.empty() ? std::string(".") : folder.string());
  } catch (...) {
    return true;  // a failing query never blocks a download
  }
  const std::int64_t needed =
      FileSize - DataEnd + TrailerSizeFor(Ranges, FileSize) + R(static_cast<double>(FileSize) / 10);
  if (available < 0 || available >= needed) return true;
  StopWithError();
  ShowDownloadMessage(kWriteErrorCaption, kWriteErrorText, PartFileName);
  return false;
}

void TDownloadJob::OpenPartFile() {
  PartStream.Close();
  partLength_ = 0;
  std::error_code error;
  const std::filesystem::path path(PartFileName);
  if (std::filesystem::exists(path, error)) {
    if (!CheckDiskSpace()) return;
    if (!PartStream.OpenExisting(PartFileName, true)) {
      StopOnOpenFailure();
      return;
    }
  } else {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
    if (!CheckDiskSpace()) return;
    if (!PartStream.Create(PartFileName)) {
      // A file another job holds (it made it meanwhile) is that job's, not a half-made one;
      // a link is somebody's, and stays.
      if (!PartStream.Busy() && !PartStream.Link()) std::filesystem::remove(path, error);
      StopOnOpenFailure();
      return;
    }
  }
  partLength_ = PartStream.Length().value_or(0);
}

void TDownloadJob::StopOnOpenFailure() {
  const bool busy = PartStream.Busy();
  const bool link = PartStream.Link();
  PartStream.Close();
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

bool TDownloadJob::WriteTrailer() {
  const std::string trailer = EncodeTrailer(Ranges, DataEnd);
  if (!PartStream.WriteAt(DataEnd, trailer)) return false;
  const std::int64_t end = DataEnd + static_cast<std::int64_t>(trailer.size());
  // Stale bytes behind the trailer would hide it from the next reader.
  if (partLength_ > end && !PartStream.Truncate(end)) return false;
  partLength_ = end;
  return true;
}

void TDownloadJob::RollBackWrite(const TSectionTable& ranges, std::int64_t dataEnd,
                                 std::int64_t length) {
  Ranges = ranges;
  DataEnd = dataEnd;
  const std::int64_t trailerEnd = dataEnd + TrailerSizeFor(ranges, dataEnd);
  // Put back the file as it was after the last good write, so that its table never claims
  // bytes that did not reach the disk. Shrinking and rewriting blocks the file already had
  // works on a full disk too.
  bool restored = false;
  if (length >= trailerEnd) {
    restored = PartStream.Truncate(trailerEnd) && WriteTrailer();
  }
  if (!restored) {
    // Without a trustworthy table the file must not be read as one: start afresh.
    PartStream.Truncate(0);
    partLength_ = 0;
    DataEnd = 0;
    ResetRanges();
  }
  UpdateProgress(0);
}

bool TDownloadJob::WriteData(int ftaIndex, std::string_view bytes, bool viaProxy) {
  if (State != dsDownloading || ftaIndex < 0 || ftaIndex >= kSectionRecords) return false;
  if (!PartStream.IsOpen()) OpenPartFile();
  if (!PartStream.IsOpen() || Ranges[ftaIndex].EndPos <= 0) return false;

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
  const std::int64_t lengthBefore = partLength_;

  TSectionRange& r = Ranges[ftaIndex];
  r.ViaProxy = viaProxy ? 1 : 0;
  const std::int64_t end = static_cast<std::int64_t>(r.Position) + bytes.size();
  // A chunk that reaches past the data end overwrites the table there: the table moves to
  // the new end first, so that a crash at any moment leaves one at the end of the file.
  bool written = true;
  if (end > DataEnd) {
    DataEnd = end;
    written = WriteTrailer();
  }

  // Data first, then the table: a crash between the two leaves a table that claims fewer
  // bytes than are present, never more.
  bool finished = false;
  if (written) written = PartStream.WriteAt(r.Position, bytes);
  if (written) {
    partLength_ = std::max(partLength_, end);
    finished = AdvanceRange(ftaIndex, static_cast<std::int64_t>(bytes.size()));
    written = WriteTrailer();
  }
  if (written) return finished;

  RollBackWrite(before, dataEndBefore, lengthBefore);
  Log("Cannot write the partial file " + PartFileName);
  StopWithError();
  ShowDownloadMessage(kWriteErrorCaption, kWriteErrorText, PartFileName);
  return false;
}

bool TDownloadJob::LoadRanges() {
  TTrailerReading reading;
  const auto readFrom = [&reading](const TPartFile& file, bool dropUnstarted) {
    const std::int64_t length = file.Length().value_or(0);
    if (length <= kTrailerSize) return;
    const std::int64_t tailSize = std::min<std::int64_t>(length, kLargeTrailerSize);
    const auto tail = file.ReadAt(length - tailSize, static_cast<std::size_t>(tailSize));
    if (tail) reading = ReadTrailer(length, *tail, dropUnstarted);
  };

  if (PartStream.IsOpen()) {
    readFrom(PartStream, false);
  } else {
    std::error_code error;
    TPartFile file;
    if (std::filesystem::exists(PartFileName, error) && file.OpenExisting(PartFileName, false))
      readFrom(file, true);
  }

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
  for (int n = 0; n < kSectionRecords; ++n)
    StallWatch[n] = {Ranges[n].Position, 1};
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
  if (PartStream.IsOpen()) {
    if (!PartStream.Truncate(0)) Log("Cannot empty the partial file " + PartFileName);
    partLength_ = 0;
  }
  ResetRanges();
  UpdateProgress(0);
}
