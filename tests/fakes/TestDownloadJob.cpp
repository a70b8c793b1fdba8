/*
 * Stands in for a protocol section so that tests drive a download job by hand. The job makes
 * TTestSection objects through CreateSection. The test opens, feeds and closes connections;
 * Disconnected then finishes the range or schedules a retry that RetryTick counts down.
 * WritePartFile builds a partial file with its section-table trailer.
 */
#include "fakes/TestDownloadJob.h"

#include <fstream>
#include <stdexcept>

void TTestSection::Connect() {
  ++Connects;
  Active = true;
}

// An open connection is closed now, and Disconnected then queues the delete because
// DeleteRequested is set. With DeferClose it stays open until the test closes it.
void TTestSection::RequestDelete() {
  DeleteRequested = true;
  if (Active) {
    if (!DeferClose) Close();
  } else {
    job_.QueueSectionDelete(SID);
  }
}

// A countdown of 2 reconnects on the second tick. A value of 0 or less means no retry is waiting.
void TTestSection::RetryTick() {
  ++RetryTicks;
  if (RetryCountdown <= 0) return;
  if (--RetryCountdown == 0) Connect();
}

void TTestSection::DropConnection() {
  ++Drops;
  // Drops is counted before the throw, so a test still sees the attempt.
  if (ThrowOnDrop) throw std::runtime_error("drop failed");
  Close();
}

void TTestSection::ReconnectNow() {
  if (DeleteRequested) return;
  Close();
  // Close may have set a retry pause through Disconnected; clearing it keeps the new connection
  // from also counting as waiting.
  RetryCountdown = 0;
  Connect();
}

bool TTestSection::Receive(std::string_view bytes, bool viaProxy) {
  job_.NoReplyYet = false;
  GotData = true;
  const bool finished = job_.WriteData(FTAIndex, bytes, viaProxy);
  ++Reads;  // a protocol section goes on with itself after the job's call returns
  return finished;
}

// Active is cleared first, so a Close reached again from the disconnect handling returns at once.
void TTestSection::Close() {
  if (!Active) return;
  Active = false;
  Disconnected();
}

void TTestSection::Disconnected() {
  if (DeleteRequested) {
    job_.QueueSectionDelete(SID);
    return;
  }
  TSectionRange& range = job_.Ranges[FTAIndex];
  // An open-ended range is fixed at what arrived (EndPos = Position). A range that reached its end
  // is complete. Anything else backs off and waits AttemptPause ticks.
  if (range.EndPos == kOpenEnd || range.Position == range.EndPos) {
    range.EndPos = range.Position;
    job_.CheckComplete(FTAIndex);
    job_.QueueSectionDelete(SID);
    return;
  }
  job_.BackOffRange(FTAIndex);
  job_.CountAttempt();
  RetryCountdown = job_.Settings().AttemptPause;
}

TTestDownloadJob::TTestDownloadJob(TJobOwner* entry)
    : TDownloadJob(
          entry, TJobTexts{"TTestDownloadJob.TimerTimer", "TTestDownloadJob.RestartTimerTimer",
                           "TTestDownloadJob.DeleteAllDSections(", "Section deleted. SID:", 30}) {}

TTestDownloadJob::~TTestDownloadJob() {
  // The sections refer to this job; they go while all of it still exists.
  DestroySections();
}

void TTestDownloadJob::Start() {
  WaitingForDialUp = false;
  FreeAllSections();
  BeginDownloading();
}

TTestSection* TTestDownloadJob::Section(int sid) const {
  if (sid < 0 || sid >= kMaxSections) return nullptr;
  return static_cast<TTestSection*>(Sections[sid].get());
}

TTestSection* TTestDownloadJob::SectionOfRange(int ftaIndex) const {
  for (const auto& section : Sections)
    if (section && section->FTAIndex == ftaIndex) return static_cast<TTestSection*>(section.get());
  return nullptr;
}

int TTestDownloadJob::SectionCount() const {
  int count = 0;
  for (const auto& section : Sections)
    if (section) ++count;
  return count;
}

std::unique_ptr<TDownloadSection> TTestDownloadJob::CreateSection(int sid, int ftaIndex) {
  if (ThrowOnCreate) {
    // Reset before the throw, so only the next creation fails.
    ThrowOnCreate = false;
    throw std::runtime_error("cannot create a section");
  }
  auto section = std::make_unique<TTestSection>(*this);
  section->SID = sid;
  section->FTAIndex = ftaIndex;
  Created.emplace_back(sid, ftaIndex);
  return section;
}

void WritePartFile(const std::string& path, const std::string& data, const TSectionTable& table) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  // The trailer is encoded with the data's length, and the file is truncated first.
  const std::string trailer = EncodeTrailer(table, static_cast<std::int64_t>(data.size()));
  file.write(data.data(), static_cast<std::streamsize>(data.size()));
  file.write(trailer.data(), static_cast<std::streamsize>(trailer.size()));
}
