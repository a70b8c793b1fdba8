#include "engine/JobInterruption.h"

#include <algorithm>
#include <exception>
#include <string>

#include "engine/DownloadJob.h"

namespace {

// A section still at its record: connected or about to retry, not on its way out, and its
// record not yet filled. One that finished its record waits only for the job to free it.
bool AtWork(const TDownloadJob& job, const TDownloadSection& section) {
  if (!section.IsActive() && !section.Waiting()) return false;
  const auto& queue = job.DeleteQueue;
  if (std::find(queue.begin(), queue.end(), section.SID) != queue.end()) return false;
  const TSectionRange& r = job.Ranges[section.FTAIndex];
  return r.EndPos == kOpenEnd || r.Position < r.EndPos;
}

}  // namespace

void ReconnectJobNow(TDownloadJob& job) {
  if (job.State != dsDownloading) return;
  const std::int32_t attempts = job.Attempts;
  int reconnected = 0;
  for (auto& section : job.Sections) {
    if (!section || !AtWork(job, *section)) continue;
    try {
      section->ReconnectNow();
      ++reconnected;
    } catch (const std::exception& error) {
      // Its own retry takes over; the other sections still go.
      job.Log(std::string("Reconnection failed: ") + error.what());
    }
  }
  job.Attempts = attempts;
  job.Watchdog.Rearm(job.Ranges);
  job.Log("Woken up or the network is back: " + std::to_string(reconnected) +
          " section(s) reconnected at once.");
}

bool FlushJobTable(TDownloadJob& job) {
  if (!job.PartWriter.IsOpen()) return false;
  const bool written = job.PartWriter.WriteTrailer(job.Ranges, job.DataEnd);
  if (!written) job.Log("Cannot write the section table before sleep.");
  job.PartWriter.SyncInBackground();
  return written;
}
