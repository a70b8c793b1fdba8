#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/DownloadJob.h"

class TFTPSection;

// The job for "ftp" addresses: it creates and feeds its FTP sections and keeps what they
// learn for the whole download: whether the server resumes, the file's size, and whether
// the first connection's listing is done. A site manager login is taken before the first
// connection, and data sockets closed inside their own events are freed one pass later.
class TFTPDownloadJob : public TDownloadJob {
 public:
  explicit TFTPDownloadJob(TJobOwner* entry);
  ~TFTPDownloadJob() override;

  void Start() override;
  // Sections logged in ahead (StartStandbySections) take their ranges first, once ranges are
  // proven; the rest as for any job.
  void RequestSection() override;
  void Pause() override;
  void StopWithError() override;
  void RestartTimerTimer() override;

  // --- For the sections ---
  void MarkResumeSupported();
  // True when this was the only section and the download starts over in it; otherwise the
  // section is asked to go and false comes back.
  bool MarkResumeNotSupported(int sid);
  // Takes the size from a listing line, a "213" reply or (fromRetr) the reply to "RETR";
  // true when the job knows a size afterwards.
  bool CheckSize(int sid, std::string_view text, bool fromRetr);
  void AwaitFirstData(int sid);
  // The first section has logged in: the other sections the settings allow connect and log
  // in now, while it probes and asks for the size. They hold no range (FTAIndex -1) and ask
  // the server for none until ranges are proven.
  void StartStandbySections();
  // Another section than `sid` holds a range of the table.
  bool OtherSectionHoldsRange(int sid) const;
  void AskLogin(const std::string& serverText);
  void DeferSocketFree(int sid);
  // Stops the job and shows a DownloadMessages text under the "not available" caption:
  // `text` with "%1" filled by a line break and the address, or (withoutPlaceholder)
  // followed by them.
  void StopWithMessage(int text, bool withoutPlaceholder);

  // The settings the sections follow.
  bool PassiveMode() const;
  std::string AnonymousPassword() const;
  std::int32_t AttemptPause() const;

  TFTPSection* Section(int sid) const;

  // A section that went on to a next range on its own connection took `seconds` from asking
  // for the range's data connection to its first byte.
  void NoteNextRangeSetUp(double seconds);

  // The size in a reply line (see CheckSize); 0 when there is none. Only decimal digits
  // count, after an optional minus sign; a number beyond 64 bits comes back as
  // kUnreasonableSize and a negative one as it is, so that the caller refuses it instead of
  // a wrapped value.
  static std::int64_t ParseReplySize(std::string_view line, bool fromRetr);
  // The same size, or nothing when the line tells none: a stated 0 is an empty file, not an
  // unknown size.
  static std::optional<std::int64_t> ReplySize(std::string_view line, bool fromRetr);
  static constexpr std::int64_t kUnreasonableSize = std::numeric_limits<std::int64_t>::max();

  // Fields added to the job's, in order (ProgressCountdown and Sections are the base's).
  bool SizeConfirmed = false;
  bool ListingDone = false;
  std::array<std::int32_t, kMaxSections> DeferredSocketFree{};

 protected:
  std::unique_ptr<TDownloadSection> CreateSection(int sid, int ftaIndex) override;
  // A range split off costs the section that takes it a data connection before its first
  // byte; a split is worth it only when each part takes a section longer than that.
  std::int64_t MinSectionSize() const override;

 private:
  void TakeSiteManagerLogin();
  void FreeDeferredSockets();
  // Gives every standby section its range, in equal parts; true when there were any. Before
  // ranges are proven they wait, unless the first dialogue is over without proving them:
  // then they go.
  bool HandOutStandbyRanges();

  double nextRangeSetUp_ = 0;  // seconds, the latest NoteNextRangeSetUp
};
