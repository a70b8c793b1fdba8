// When the job's sections start and go: a section asked for starts, and a section done with
// goes, as soon as the event that asked is over, not on a timer tick. The once-a-quarter tick
// is left with what must wait for other events (a restart waiting for its sections to close,
// the report of a completed file).
#include <algorithm>

#include "base/Platform.h"
#include "engine/DownloadJob.h"
#include "engine/JobOwner.h"
#include "engine/SectionPlanner.h"

void TDownloadJob::WorkSoon() {
  if (workPosted_) return;
  workPosted_ = true;
  // Runs once the handler that asked (perhaps a section's, which may be freed) has returned.
  Platform().Post([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    workPosted_ = false;
    Guarded(Texts.TimerTimer, [this] { RunPendingWork(); });
  });
}

void TDownloadJob::RunPendingWork() {
  FreeRetiredSections();
  // Deletions first: a section that finished its range makes room for its replacement in
  // the same pass.
  DeleteQueuedSections();
  RestartWhenSectionsGone();
  StartRequestedSections();
  // After the starts: a range proven in this event is split among the new sections first, so
  // that a section going on with its own asks for no byte of theirs.
  ContinueWaitingSections();
  // Last: the entry may let the job go when it hears of the completed file.
  if (CompletePending && !TellCompleteWhenFlushed()) CompletionTimer->SetEnabled(true);
}

bool TDownloadJob::TellCompleteWhenFlushed() {
  if (!CompletePending) return true;
  if (!PartWriter.FlushDone()) return false;
  CompletePending = false;
  // A file whose flush failed may not be on the disk as written: it is not renamed.
  if (!PartWriter.WaitFlushed())
    CompletionNotFlushed();
  else if (Entry != nullptr)
    Entry->Complete();
  return true;
}

void TDownloadJob::RestartWhenSectionsGone() {
  if (!RestartPending || ActiveSections > 0) return;
  if (RestartFromScratch) DiscardPartFile();
  Start();
  RestartPending = false;
}

void TDownloadJob::RequestSection() {
  if (ActiveSections >= MaxNumberSections() || State != dsDownloading) return;
  const TJobSettings settings = Settings();
  if (settings.UseDialUp && !Platform().InternetConnected() &&
      !settings.DialUpConnectionName.empty()) {
    WaitingForDialUp = true;
    if (Entry != nullptr && Entry->StartDialUp()) return;
    WaitingForDialUp = false;  // no dial-up support: try the network as it is
  }
  StartSectionPending = true;
  WorkSoon();
}

std::int64_t TDownloadJob::MinSectionSize() const {
  return Settings().MinSectionSize;
}

int TDownloadJob::PlanSection(int runningCount) {
  const std::int64_t minSize = MinSectionSize();

  if (!RangesProven() && HasUnstartedSplit(Ranges)) {
    // Splitting again before the last split-off range has data would ramp up blindly.
    Log("Can't start new section.");
    return -1;
  }

  // Unfinished ranges that no section fills go first, in index order. Which ranges the
  // sections fill is asked of the sections: merges and finished ranges do not keep them in
  // index order. Running sections the caller counts beyond those that exist stand for the
  // first unfinished ranges.
  const TFilledRecord filled = [this](int record) { return Filled(record); };
  const int unfilled =
      FirstUnfilledRange(Ranges, std::max(runningCount - ExistingSections(), 0), filled);
  if (unfilled >= 0) {
    BackOffRange(unfilled);
    return unfilled;
  }

  const TLargestGap gap = LargestGap(Ranges, minSize);
  if (WorthSplitting(gap, minSize)) {
    if (!RangesProven() || Ranges[gap.Record].EndPos == kOpenEnd)
      return SplitOff(Ranges, gap.Record, minSize, filled);
    const int split =
        SplitOffAndCut(Ranges, gap.Record, minSize, filled, splitParts_, InFlightEnd(gap.Record));
    if (split >= 0) TellRangeCut(gap.Record);
    return split;
  }

  if (gap.Gap > 0) return -1;
  const int finishedWithData = FinishedWithData(Ranges);
  if (CheckComplete(-1) || finishedWithData < 2) return -1;
  return ReopenBeforeHoles(Ranges);
}

int TDownloadJob::PlanNextRange(int sid, int parts) {
  if (sid < 0 || sid >= kMaxSections || !Sections[sid] || State != dsDownloading ||
      RestartPending || !RangesProven() || ActiveSections > MaxNumberSections())
    return -1;
  TDownloadSection& section = *Sections[sid];
  const int finished = section.FTAIndex;
  // Its finished record is no longer its own: the plan may hand that record out again.
  section.FTAIndex = -1;
  splitParts_ = std::max(parts, 2);
  const int range = PlanSection(ActiveSections);
  splitParts_ = 2;
  section.FTAIndex = range >= 0 ? range : finished;
  if (range >= 0)
    Log("Section SID=" + std::to_string(sid) + " takes FTAIndex=" + std::to_string(range) +
        " on its connection");
  return range;
}

bool TDownloadJob::StartOneSection() {
  // Look for a slot first: a planned range that gets no section would block every later
  // split.
  const auto slot = std::find(Sections.begin(), Sections.end(), nullptr);
  if (slot == Sections.end()) return false;
  const int sid = static_cast<int>(slot - Sections.begin());
  const int range = PlanSection(ActiveSections);
  if (range < 0) return false;
  Log("\r\n" + std::string(46, '-'));
  *slot = CreateSection(sid, range);
  if (!*slot) return false;
  IdlePlans = 0;
  (*slot)->Connect();
  ++ActiveSections;
  Log("Start section: (SID=" + std::to_string(sid) +
      ") (Active: " + std::to_string(ActiveSections) + "). FTAIndex=" + std::to_string(range));
  return true;
}

void TDownloadJob::StartRequestedSections() {
  // A restart waits for its sections to go; a section started before it would fill a table
  // that is about to be discarded.
  if (!StartSectionPending || RestartPending || ActiveSections >= MaxNumberSections() ||
      State == dsPausing || State == dsErroring)
    return;
  StartSectionPending = false;
  // Once a server has shown that it serves ranges of a file of known size, every section the
  // settings allow starts at once, each for its own part; before that, one at a time.
  const int wanted = RangesProven() ? MaxNumberSections() - ActiveSections : 1;
  for (int n = 0; n < wanted; ++n) {
    // Parts of equal size: the largest range gives up a share for each section still to come.
    splitParts_ = wanted - n + 1;
    const bool started = StartOneSection();
    splitParts_ = 2;
    if (!started) break;
  }
}

bool TDownloadJob::RangesProven() const {
  return ResumeSupported && FileSize > 0;
}

std::int64_t TDownloadJob::InFlightEnd(int record) const {
  std::int64_t end = 0;
  for (const auto& section : Sections)
    if (section && section->FTAIndex == record) end = std::max(end, section->InFlightEnd());
  return end;
}

void TDownloadJob::QueueNextRequest(int sid) {
  for (std::int32_t& slot : NextRequestQueue) {
    if (slot == -1) {
      slot = sid;
      break;
    }
  }
  WorkSoon();
}

void TDownloadJob::ContinueWaitingSections() {
  for (std::int32_t& queued : NextRequestQueue) {
    const int sid = queued;
    queued = -1;
    if (sid < 0 || sid >= kMaxSections || !Sections[sid]) continue;
    TDownloadSection& section = *Sections[sid];
    if (State != dsDownloading || RestartPending || ActiveSections > MaxNumberSections()) {
      section.RequestDelete();
      continue;
    }
    if (IsFinished(Ranges[section.FTAIndex]) && !PlanNextRange(section)) {
      // What is left is too short to split without fetching bytes twice, or is taken.
      Log("No range left for the connection of SID=" + std::to_string(sid));
      section.RequestDelete();
      continue;
    }
    section.ContinueOnConnection();
  }
}

bool TDownloadJob::PlanNextRange(TDownloadSection& section) {
  // The finished record stays the section's until the plan is made: a record it still fills
  // is not free for a split.
  const int finished = section.FTAIndex;
  const int range = PlanSection(ActiveSections);
  if (range < 0) return false;
  section.FTAIndex = range;
  Log("Section SID=" + std::to_string(section.SID) + " takes FTAIndex=" + std::to_string(range) +
      " after FTAIndex=" + std::to_string(finished) + " on its connection.");
  return true;
}

void TDownloadJob::TellRangeCut(int record) {
  for (auto& section : Sections)
    if (section && section->FTAIndex == record) section->RangeCut();
}

void TDownloadJob::DeleteQueuedSections() {
  if (!DeletePending) return;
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
    EndStopOnceIdle();
    if (ResumeSupported && State == dsDownloading) RequestSection();
  }
}

void TDownloadJob::TimerTimer() {
  FreeRetiredSections();
  if (++Timer->Tag <= 1) return;
  Timer->SetEnabled(false);
  Timer->Tag = 0;
  // Work a handler asked for is posted; this only catches what nothing has run yet.
  RunPendingWork();
  if (RestartPending) Timer->SetEnabled(true);
}

bool TDownloadJob::OtherSectionConnected(int sid) const {
  for (int other = 0; other < kMaxSections; ++other)
    if (other != sid && Sections[other] && Sections[other]->IsActive()) return true;
  return false;
}

void TDownloadJob::KeepToConnectedSections(int sid) {
  int connected = 0;
  for (int other = 0; other < kMaxSections; ++other)
    if (other != sid && Sections[other] && Sections[other]->IsActive()) ++connected;
  ServerSectionLimit = std::max(connected, 1);
  Log("Server limits connections: " + std::to_string(ServerSectionLimit) +
      " section(s) from now on. SID=" + std::to_string(sid));
  if (Sections[sid]) Sections[sid]->RequestDelete();
}
