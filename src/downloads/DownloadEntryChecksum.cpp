// The check of a finished download against its expected checksum: the part of
// TDownloadEntry between "all bytes are in the partial file" and the rename.

#include <filesystem>
#include <system_error>

#include "base/Checksum.h"
#include "base/Language.h"
#include "base/Platform.h"
#include "base/TextFormat.h"
#include "downloads/DownloadEntry.h"
#include "downloads/ListObserver.h"
#include "downloads/UserPrompts.h"
#include "engine/DownloadJob.h"

namespace fs = std::filesystem;

namespace {

// The answer a nobody-there question box gives after this many seconds.
constexpr int kQuestionSeconds = 60;

std::optional<TChecksum> Expected(const std::string& stored) {
  return ParseChecksum(stored).Value;
}

}  // namespace

bool TDownloadEntry::VerifyBeforeCompleting() {
  if (Checksum.empty() || ChecksumConfirmed) return false;
  const std::optional<TChecksum> expected = Expected(Checksum);
  if (!expected) return false;  // the list file's reader keeps only valid ones
  ChecksumNote.clear();
  VerifiedBytes = 0;
  VerifyTotal = DownloadedSize;
  const std::string partial = PartialFileName();
  AddLogLine("Verifying the " + DigestName(expected->Algorithm) + " checksum of " + partial);
  Verification = Platform().StartDigest(
      partial, expected->Algorithm,
      [this](std::int64_t done, std::int64_t total) { VerificationProgress(done, total); },
      [this](const TDigestOutcome& outcome) { VerificationDone(outcome); });
  if (!Verification) {
    // Complete runs inside the job's tick, and the outcome drops the job: it comes later.
    Platform().Post([this, alive = std::weak_ptr<char>(Alive)] {
      if (!alive.expired()) VerificationDone(TDigestOutcome{false, {}, "no hashing available"});
    });
    return true;
  }
  VerificationProgress(0, DownloadedSize);
  return true;
}

void TDownloadEntry::CancelVerification() {
  Verification.reset();
  // The job's part is over; a new start finds the whole file and checks it again.
  Job.reset();
}

bool TDownloadEntry::AwaitsVerification() const {
  if (Checksum.empty() || Size <= 0 || FileName.empty() || !ChecksumNote.empty()) return false;
  std::error_code error;
  const auto length = fs::file_size(FileName + kPartialSuffix, error);
  // A partial file keeps its section table behind the data; only a finished one has none.
  return !error && static_cast<std::int64_t>(length) == Size;
}

std::string TDownloadEntry::VerificationStatus() const {
  const std::optional<TChecksum> expected = Expected(Checksum);
  std::string text = FillPlaceholders(Text(lsDownloadMessages, 20140),
                                      expected ? DigestName(expected->Algorithm) : "");
  if (VerifyTotal > 0) text += " " + std::to_string(VerifiedBytes * 100 / VerifyTotal) + "%";
  return text;
}

std::string TDownloadEntry::ChecksumFinding() const {
  if (!ChecksumNote.empty()) return ChecksumNote;
  const std::optional<TChecksum> expected = Expected(Checksum);
  if (State != dsDownloaded || !expected) return {};
  return FillPlaceholders(Text(lsDownloadMessages, 20141), DigestName(expected->Algorithm));
}

void TDownloadEntry::VerificationProgress(std::int64_t done, std::int64_t total) {
  VerifiedBytes = done;
  if (total > 0) VerifyTotal = total;
  try {
    if (ProgressVisible())
      ListObserver().UpdateProgressForm(*this, TListObserver::ppStatus, VerificationStatus());
    RefreshRow();
  } catch (...) {
    // A window that fails to show progress must not stop the check.
  }
}

void TDownloadEntry::VerificationDone(const TDigestOutcome& outcome) {
  Verification.reset();
  const std::optional<TChecksum> expected = Expected(Checksum);
  const std::string name = expected ? DigestName(expected->Algorithm) : std::string();
  if (outcome.Ok && expected && expected->Matches(outcome.Hex)) {
    ChecksumNote = FillPlaceholders(Text(lsDownloadMessages, 20141), name);
    AddLogLine(name + " checksum matches: " + outcome.Hex);
    ChecksumConfirmed = true;
    SetState(dsDownloaded, 0, 0);
    FinishComplete();
    return;
  }
  // The file stays under its partial name, so that nobody takes it for the wanted one. The
  // name is taken before the job goes: without a settled name, only the job knows it.
  const std::string partial = PartialFileName();
  Job.reset();
  std::string text;
  if (outcome.Ok) {
    ChecksumNote = Text(lsDownloadMessages, 20136) + " (" + name +
                   "): " + FillPlaceholders(Text(lsDownloadMessages, 20138), expected->Hex) + ", " +
                   FillPlaceholders(Text(lsDownloadMessages, 20139), outcome.Hex);
    AddLogLine("checksum mismatch: " + name + " expected " + expected->Hex + ", computed " +
               outcome.Hex);
    text = ChecksumNote + "\n" + FillPlaceholders(Text(lsDownloadMessages, 20137), partial);
  } else {
    ChecksumNote = FillPlaceholders(Text(lsDownloadMessages, 20142), name);
    AddLogLine("The checksum could not be computed: " + outcome.Error);
    text = ChecksumNote + "\n" + outcome.Error;
  }
  SetState(dsError, 0, 0);
  OfferDownloadAgain(Text(lsDownloadMessages, outcome.Ok ? 20135 : 20130), text, partial);
}

void TDownloadEntry::OfferDownloadAgain(const std::string& caption, const std::string& text,
                                        const std::string& partial) {
  // The question runs a loop of its own: it is asked once this event is over.
  Platform().Post([this, alive = std::weak_ptr<char>(Alive), caption, text, partial] {
    if (alive.expired() || State != dsError) return;
    const int answer =
        UserPrompts().ShowMessageBox(miQuestion, caption, "NO", "YES NO", kQuestionSeconds,
                                     text + "\n\n" + Text(lsDownloadMessages, 20143));
    if (alive.expired() || answer != mrYes || State != dsError) return;
    std::error_code error;
    fs::remove(partial, error);
    ChecksumNote.clear();
    DownloadedSize = 0;
    Queue();
  });
}
