#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/DateTime.h"
#include "base/Timer.h"
#include "engine/DownloadSection.h"
#include "engine/DownloadState.h"
#include "engine/JobSettings.h"
#include "engine/PartFileWriter.h"
#include "engine/RateLimiter.h"
#include "engine/SpeedMeter.h"
#include "engine/StallWatchdog.h"

class TJobOwner;
class TDownloadJob;
class TProxySettings;
class TURL;

// The texts by which the protocol jobs differ in their shared handlers.
struct TJobTexts {
  std::string TimerTimer;           // plain message when the housekeeping tick fails
  std::string RestartTimerTimer;    // plain message when the retry tick fails
  std::string DeleteAllDSections;   // plain message prefix (KeepSID + ")" follow); "" = none
  std::string SectionDeleted;       // log prefix of DeleteAllDSections, before the SID
  int ProgressCountdownStart = 30;  // calls of HasRecentProgress between clearings, minus one
};

// The running download of one list entry: the state machine over the section table and the
// sections that fill it, the attempt limit and the timers. The roles it leans on are its
// own: the table's arithmetic (SectionPlanner.h), the partial file (TPartFileWriter), the
// speed (TSpeedMeter) and the stall watch (TStallWatchdog). The protocol jobs derive from it
// and create the sections.
class TDownloadJob {
 public:
  TDownloadJob(TJobOwner* entry, TJobTexts texts);
  virtual ~TDownloadJob();
  TDownloadJob(const TDownloadJob&) = delete;
  TDownloadJob& operator=(const TDownloadJob&) = delete;

  // --- Slots; the protocol jobs may extend them ---
  virtual void TimerTimer();
  virtual void DeleteSectionOfRange(int ftaIndex);
  virtual void DeleteAllDSections(int keepSID);
  virtual void RequestSection();
  virtual void RestartSectionOfRange(int ftaIndex);
  virtual void RestartTimerTimer();
  virtual bool HasRecentProgress();
  // Base body for the protocol jobs: Attempts := 0 and every record counts as stalled.
  // They free their sections first and then call BeginDownloading.
  virtual void Start();
  virtual void Pause();
  virtual void StopWithError();

  // --- Called by the entry, the list and the windows ---
  // `proxy` is referred to, or copied when its JobOwned is set; null means no proxy.
  void SetParams(const TURL& url, TProxySettings* proxy, std::int64_t size,
                 const std::string& targetPath);
  void SetState(TDownloadState target);
  void CancelDialUpWait();
  void DialUpConnected();

  // --- Called by the sections and the protocol jobs ---
  void Log(const std::string& line);
  void SetSubState(std::uint8_t subState, int sid);
  // Writes bytes at the range's position and then the table; true when the range is done.
  bool WriteData(int ftaIndex, std::string_view bytes, bool viaProxy);
  bool CheckComplete(int ftaIndex);
  // A section other than `sid` has its connection open. Sections start together once ranges
  // are proven, so a refusal to one of them while another is connected is the server's
  // limit of connections, not a lost file or login.
  bool OtherSectionConnected(int sid) const;
  // The server refused section `sid` while others are connected: it limits connections per
  // client. The job keeps to the sections it has now until it starts afresh, and `sid` goes;
  // its range is left for the next section that finishes.
  void KeepToConnectedSections(int sid);
  void QueueSectionDelete(int sid);
  // Section `sid` has read a whole reply and keeps its connection open: once the current
  // event is over it goes on with the rest of its range, or takes over the next range the
  // plan gives (sparing a new connection and its handshakes), or goes when none is left.
  void QueueNextRequest(int sid);
  // More than one section may run: the first request asks only for a probe of the file.
  bool MoreSectionsAllowed() const { return MaxNumberSections() > 1; }
  // A range whose section reads on past its end grows over the range that follows when no
  // connection brings that one's bytes.
  void ReadOnIntoIdleRange(int ftaIndex);
  void BackOffRange(int ftaIndex);
  // A failed attempt counts against the limit, except while the system knows it is offline:
  // attempts that cannot succeed must not use up the download's limit.
  void CountAttempt();
  // The settings as the entry has them now; defaults without an entry.
  TJobSettings Settings() const;
  // The buckets the sections' reads pass (RateLimiter.h).
  TReadLimits ReadLimits() { return {&OwnRateLimiter, SharedRateLimiter.get(), this}; }
  // Takes the speed limits of the settings as they are now.
  void RefreshRateLimits();
  int PlanSection(int runningCount);
  // Section `sid` finished its range (or has none yet) and keeps its connection: it is given
  // the next range, planned as for a new section with the largest range split in `parts`,
  // and -1 comes back when there is none.
  int PlanNextRange(int sid, int parts = 2);
  // A server has answered a range request as asked, and the size is known.
  bool RangesProven() const;
  // The sections the settings and the server allow at once.
  std::int32_t MaxNumberSections() const;
  bool AdvanceRange(int ftaIndex, std::int64_t count);
  void SetOpenEnds(std::int64_t size);
  void DiscardPartFile();
  void RequestRestart(bool fromScratch);
  void UpdateProgress(std::int64_t count);
  // A size a server announced: false (and the job stops with a message) when it is negative
  // or larger than the file system of the partial file can hold.
  bool AcceptSize(std::int64_t size);

  // --- Partial file ---
  bool CheckDiskSpace();
  void OpenPartFile();
  bool LoadRanges();

  // --- Timers ---
  void AntiFreezeTimerTimer();

  void ResetRanges();

  // Fields, in the order of the job's data model.
  TSpeedMeter SpeedMeter;
  TPartFileWriter PartWriter;
  std::unique_ptr<TTimer> AntiFreezeTimer;
  TStallWatchdog Watchdog;
  // Speed limits: the job's own bucket and the shared one; read by the sections, so they
  // outlive every section (declared before them).
  TRateLimiter OwnRateLimiter;
  std::shared_ptr<TRateLimiter> SharedRateLimiter;
  TJobOwner* Entry = nullptr;  // not owned
  bool DeletePending = false;
  bool StartSectionPending = false;
  bool CompletePending = false;
  bool RestartFromScratch = false;
  std::array<std::int32_t, kMaxSections> DeleteQueue{};
  // Sections waiting for their next request on a kept connection (QueueNextRequest); -1 free.
  std::array<std::int32_t, kMaxSections> NextRequestQueue{};
  std::unique_ptr<TTimer> Timer;
  TDownloadState State = dsPause;
  std::uint8_t SubState = 0;
  std::int64_t FileSize = 0;
  // A server stated a size of 0: the file is known to be empty, which FileSize 0 (not asked
  // yet) cannot tell.
  bool KnownEmpty = false;
  std::int64_t Downloaded = 0;
  std::string LastModified;
  std::string TargetPath;
  std::string PartFileName;
  TProxySettings* Proxy = nullptr;  // OwnProxy, or the entry's settings (not owned)
  bool ResumeSupported = false;
  std::int32_t AwaitedRange = 0;
  std::int32_t Attempts = 0;
  std::int64_t DataEnd = 0;
  std::unique_ptr<TTimer> RestartTimer;
  // Watches the completed file's flush, so that the entry hears of it as soon as it is on
  // the disk, without waiting for it on the main thread.
  std::unique_ptr<TTimer> CompletionTimer;
  std::int32_t RestartTicks = 10;
  std::int32_t ActiveSections = 0;
  TSectionTable Ranges{};
  std::unique_ptr<TURL> Address;
  std::string LogText;
  bool RestartPending = false;
  // Plans in a row that the idle rule made while no section was at work (PlanWhenIdle).
  int IdlePlans = 0;
  // The most sections the server has been seen to accept at once (KeepToConnectedSections).
  int ServerSectionLimit = kMaxSections;
  static constexpr int kIdlePlansBeforeStop = 3;
  bool WaitingForDialUp = false;
  bool NoReplyYet = true;

  // Shared by both protocol jobs.
  std::array<std::unique_ptr<TDownloadSection>, kMaxSections> Sections;
  std::int32_t ProgressCountdown = 0;
  std::unique_ptr<TProxySettings> OwnProxy;  // a proxy record the job made or copied

 protected:
  // Makes the protocol section for slot `sid` filling record `ftaIndex`, with its
  // parameters set; the job connects it.
  virtual std::unique_ptr<TDownloadSection> CreateSection(int sid, int ftaIndex) = 0;
  // The smallest range worth a section of its own; the settings' unless the protocol knows
  // what a new range costs it.
  virtual std::int64_t MinSectionSize() const;

  // The common part of a start: when no section is left, the base body, dsDownloading and
  // a first section request.
  void BeginDownloading();
  void FreeAllSections();
  // Destroys every section object at once, for the destructors: the protocol jobs call it
  // first in theirs, because their sections refer to them.
  void DestroySections();
  // Frees section `sid`. One whose connection is open goes at once, so that its socket can
  // report nothing more; a closed one may be the caller up the stack (a handler that stopped
  // the job), so it is kept until the next timer tick.
  void FreeSection(int sid);
  // A pause or an error that waited for the sections ends once none is left.
  void EndStopOnceIdle();
  // Shows a download message of the DownloadMessages texts, "%1" filled with `argument` and
  // "%2" with `second`.
  void ShowDownloadMessage(int caption, int text, const std::string& argument,
                           const std::string& second = {});
  // Shows an error message box through the entry, which shows it once the current event is
  // over (see TJobOwner::ShowErrorMessage).
  void ShowMessage(const std::string& caption, int seconds, const std::string& text);
  // Runs a timer handler; an exception shows a plain message naming it.
  void Guarded(const std::string& handlerName, const std::function<void()>& handler);
  // Layout of the TDateTime of now as a log time, hh:mm:ss.
  static std::string TimeText(TDateTime now);

  const TJobTexts Texts;

 private:
  bool WriteChunk(int ftaIndex, std::string_view bytes, bool viaProxy);
  void RollBackWrite(const TSectionTable& ranges, std::int64_t dataEnd, std::int64_t length);
  void CompletionNotFlushed();
  // Tells the entry of the completed file once its flush is over; false while it is not.
  bool TellCompleteWhenFlushed();
  // Stops the job with the message that says why the partial file could not be had.
  void StopOnOpenFailure();
  void CloseParts(bool clearProxyMarks);
  void FreeRetiredSections();
  void RepairOverlaps();
  void PlanWhenIdle();
  // Runs RunPendingWork once the current event is over (DownloadJobSchedule.cpp).
  void WorkSoon();
  void RunPendingWork();
  void DeleteQueuedSections();
  void RestartWhenSectionsGone();
  void StartRequestedSections();
  void ContinueWaitingSections();
  // Plans the next range for a section whose range is finished; false when none is left.
  bool PlanNextRange(TDownloadSection& section);
  // How far the running sections of `record` have bytes on their way (InFlightEnd).
  std::int64_t InFlightEnd(int record) const;
  // Plans a range and starts a section for it; false when no slot or range is left.
  bool StartOneSection();
  void TellRangeCut(int record);
  // Section objects that exist, and whether one of them fills record `ftaIndex`.
  int ExistingSections() const;
  bool Filled(int ftaIndex) const;
  void Stall(int record);

  std::vector<std::unique_ptr<TDownloadSection>> retired_;
  bool workPosted_ = false;
  // How many parts the next proven split makes of the largest range (2: halves).
  int splitParts_ = 2;
  // Posted work holds a weak reference: a job freed before it runs is left alone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
