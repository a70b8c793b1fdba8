#include "engine/FTPDownloadJob.h"

#include <algorithm>
#include <vector>

#include "base/Language.h"
#include "base/Rounding.h"
#include "base/Text.h"
#include "base/TextFormat.h"
#include "engine/FTPSection.h"
#include "engine/JobOwner.h"
#include "engine/URL.h"

namespace {

constexpr int kUnavailableCaption = 20054;
constexpr std::size_t kMaxListingFields = 13;

// Decimal digits, perhaps after a minus sign; nothing for anything else. Numbers beyond
// 64 bits saturate instead of wrapping, and negative ones stay negative, so that the size
// check refuses both.
std::optional<std::int64_t> ToSize(std::string_view text) {
  text = TrimBlanks(text);
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (value >= TFTPDownloadJob::kUnreasonableSize / 10) {
      value = TFTPDownloadJob::kUnreasonableSize;
      break;
    }
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// The fields of a listing line: blank-separated, the rest of the line the last field once
// kMaxListingFields are taken.
std::vector<std::string_view> ListingFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::string_view rest = line;
  while (fields.size() < kMaxListingFields) {
    const std::size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) {
      fields.push_back(rest);
      break;
    }
    fields.push_back(rest.substr(0, blank));
    rest = TrimBlanks(rest.substr(blank + 1));
  }
  return fields;
}

}  // namespace

TFTPDownloadJob::TFTPDownloadJob(TJobOwner* entry)
    : TDownloadJob(entry, TJobTexts{"TDownloadFTPFile.TimerTimer(Sender: TObject)",
                                    "TDownloadFTPFile.RestartTimerTimer(Sender: TObject)", "",
                                    "Section deleted SID:", 40}) {
  DeferredSocketFree.fill(-1);
  ProgressCountdown = 0;
}

TFTPDownloadJob::~TFTPDownloadJob() {
  // The sections refer to this job: they go first.
  DestroySections();
}

TFTPSection* TFTPDownloadJob::Section(int sid) const {
  if (sid < 0 || sid >= kMaxSections) return nullptr;
  return static_cast<TFTPSection*>(Sections[sid].get());
}

std::unique_ptr<TDownloadSection> TFTPDownloadJob::CreateSection(int sid, int ftaIndex) {
  auto section = std::make_unique<TFTPSection>(*this);
  section->SetParams(sid, *Address, Proxy, ftaIndex);
  return section;
}

void TFTPDownloadJob::NoteNextRangeSetUp(double seconds) {
  nextRangeSetUp_ = std::max(seconds, 0.0);
}

std::int64_t TFTPDownloadJob::MinSectionSize() const {
  const std::int64_t configured = TDownloadJob::MinSectionSize();
  const double perSection =
      static_cast<double>(SpeedMeter.Speed()) / std::max<std::int32_t>(ActiveSections, 1);
  // The part is fetched in parallel to the rest only after the set-up: halving a gap gains
  // half its time and loses the set-up, so each part must outlast the set-up twice over.
  const double worth = 2 * perSection * nextRangeSetUp_;
  if (!(worth > static_cast<double>(configured))) return configured;
  return worth >= static_cast<double>(kUnreasonableSize) ? kUnreasonableSize
                                                         : static_cast<std::int64_t>(worth);
}

// ---------------------------------------------------------------------------------------
// Settings

bool TFTPDownloadJob::PassiveMode() const {
  return Settings().UseFTPPASVMode;
}

std::string TFTPDownloadJob::AnonymousPassword() const {
  return Settings().AnonymousFTPPassword;
}

std::int32_t TFTPDownloadJob::AttemptPause() const {
  return Settings().AttemptPause;
}

// ---------------------------------------------------------------------------------------
// Start and stop

void TFTPDownloadJob::Start() {
  ListingDone = false;
  WaitingForDialUp = false;
  FreeAllSections();
  if (!Address || ActiveSections != 0) return;
  TakeSiteManagerLogin();
  BeginDownloading();
}

void TFTPDownloadJob::TakeSiteManagerLogin() {
  if (Address->UseLogin) return;
  try {
    if (Entry == nullptr) return;
    const std::optional<TSiteLogin> login = Entry->SiteLogin(*Address);
    if (!login) return;
    Address->User = login->User;
    Address->Password = login->Password;
    Address->UseLogin = true;
    Log("Login of the site manager taken for " + Address->Host);
  } catch (...) {
    // Without the site's login the download goes on anonymously.
  }
}

void TFTPDownloadJob::Pause() {
  SetState(dsPause);
}

void TFTPDownloadJob::StopWithError() {
  // A restarted download lists the file again.
  ListingDone = false;
  SetState(dsError);
}

void TFTPDownloadJob::StopWithMessage(int text, bool withoutPlaceholder) {
  StopWithError();
  const std::string address = "\r\n" + (Address ? DisplayAddress(*Address) : std::string());
  const std::string body = withoutPlaceholder
                               ? Text(lsDownloadMessages, text) + address
                               : FillPlaceholders(Text(lsDownloadMessages, text), address);
  ShowMessage(Text(lsDownloadMessages, kUnavailableCaption), 30, body);
}

// ---------------------------------------------------------------------------------------
// Timers

void TFTPDownloadJob::RestartTimerTimer() {
  // The deferred frees are the first step of a working pass (once a second), which the
  // base decides by the same counter.
  const int step = static_cast<int>(R(RestartTimer->Interval() / 100.0));
  if (Entry != nullptr && RestartTimer->Tag + step >= RestartTicks) FreeDeferredSockets();
  TDownloadJob::RestartTimerTimer();
}

void TFTPDownloadJob::FreeDeferredSockets() {
  for (std::int32_t& slot : DeferredSocketFree) {
    if (slot < 0) break;
    if (TFTPSection* section = Section(slot)) section->FreeDataSockets();
    slot = -1;
  }
}

void TFTPDownloadJob::DeferSocketFree(int sid) {
  if (Section(sid) == nullptr) return;
  for (std::int32_t& slot : DeferredSocketFree) {
    if (slot == sid) return;
    if (slot == -1) {
      slot = sid;
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Reports of the sections

void TFTPDownloadJob::MarkResumeSupported() {
  if (Entry != nullptr) Entry->EnsureFileName();
  ResumeSupported = true;
  if (Entry != nullptr) Entry->SetResumeMode(2);
}

bool TFTPDownloadJob::MarkResumeNotSupported(int sid) {
  ResumeSupported = false;
  if (OtherSectionHoldsRange(sid)) {
    if (TFTPSection* section = Section(sid)) section->RequestDelete();
    return false;
  }
  if (Entry != nullptr) {
    Entry->EnsureFileName();
    Entry->SetResumeMode(1);
  }
  DiscardPartFile();
  DeleteAllDSections(sid);
  // The fresh table has one range, the whole file, and the only section fills it now
  // (a resumed section may have been given another record).
  if (TFTPSection* section = Section(sid)) section->FTAIndex = 0;
  return true;
}

bool TFTPDownloadJob::OtherSectionHoldsRange(int sid) const {
  for (int other = 0; other < kMaxSections; ++other)
    if (other != sid && Sections[other] && Sections[other]->FTAIndex >= 0) return true;
  return false;
}

void TFTPDownloadJob::StartStandbySections() {
  if (State != dsDownloading) return;
  for (int n = ActiveSections; n < MaxNumberSections(); ++n) {
    const auto slot = std::find(Sections.begin(), Sections.end(), nullptr);
    if (slot == Sections.end()) return;
    const int sid = static_cast<int>(slot - Sections.begin());
    Log("\r\n" + std::string(46, '-'));
    *slot = CreateSection(sid, -1);
    (*slot)->Connect();
    ++ActiveSections;
    Log("Start section: (SID=" + std::to_string(sid) +
        ") (Active: " + std::to_string(ActiveSections) + "), logging in ahead of its range");
  }
}

void TFTPDownloadJob::RequestSection() {
  if (!HandOutStandbyRanges()) TDownloadJob::RequestSection();
}

bool TFTPDownloadJob::HandOutStandbyRanges() {
  std::vector<TFTPSection*> standby;
  for (int sid = 0; sid < kMaxSections; ++sid) {
    TFTPSection* section = Section(sid);
    if (section != nullptr && section->FTAIndex < 0 && !section->DeleteRequested)
      standby.push_back(section);
  }
  if (standby.empty() || State != dsDownloading) return false;
  if (!RangesProven()) {
    if (!ListingDone) return true;
    for (TFTPSection* section : standby)
      section->RequestDelete();
    return true;
  }
  const int count = static_cast<int>(standby.size());
  for (int n = 0; n < count; ++n) {
    TFTPSection* section = standby[n];
    // Parts of equal size: the largest range gives up a share for each section still to come.
    if (PlanNextRange(section->SID, count - n + 1) < 0)
      section->RequestDelete();
    else
      section->RangeGiven();
  }
  return true;
}

void TFTPDownloadJob::AwaitFirstData(int sid) {
  if (const TFTPSection* section = Section(sid)) AwaitedRange = section->FTAIndex;
}

void TFTPDownloadJob::AskLogin(const std::string& serverText) {
  if (Entry != nullptr) Entry->ShowLoginDialog(serverText);
}

std::int64_t TFTPDownloadJob::ParseReplySize(std::string_view line, bool fromRetr) {
  return ReplySize(line, fromRetr).value_or(0);
}

std::optional<std::int64_t> TFTPDownloadJob::ReplySize(std::string_view line, bool fromRetr) {
  if (line.starts_with("213")) {
    std::string_view rest = line.substr(std::min<std::size_t>(4, line.size()));
    const std::size_t blank = rest.find(' ');
    if (blank != std::string_view::npos && blank >= 1) rest = rest.substr(0, blank);
    return ToSize(rest);
  }
  if (fromRetr) {
    const std::size_t open = line.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    const std::string_view rest = line.substr(open + 1);
    return ToSize(rest.substr(0, rest.find(' ')));
  }
  if (line.find(" -> ") != std::string_view::npos) return std::nullopt;  // a symbolic link
  const std::vector<std::string_view> fields = ListingFields(line);
  if (fields.size() < 7) return std::nullopt;
  return ToSize(fields[fields.size() - 5]);
}

bool TFTPDownloadJob::CheckSize(int sid, std::string_view text, bool fromRetr) {
  const std::string_view line = text.substr(0, text.find("\r\n"));
  const std::optional<std::int64_t> announced = ReplySize(line, fromRetr);
  // A negative size is no file at all: refused, not taken for an unknown one.
  if (announced.value_or(0) < 0) {
    AcceptSize(*announced);
    return false;
  }
  const std::int64_t size = announced.value_or(0);
  const bool taken = fromRetr ? ((size > 0 && size != FileSize) || !SizeConfirmed)
                              : (size > 0 || (FileSize == 0 && size == 0));
  if (taken) {
    if (!AcceptSize(size)) return false;
    const std::int64_t n = size;
    SizeConfirmed = true;
    if (Entry != nullptr) Entry->SetSize(n);
    // An empty file has none of the bytes the partial file holds: they are an older file's.
    const bool emptyNow = announced == 0 && Downloaded > 0;
    if ((FileSize != 0 && n != FileSize) || emptyNow) {
      FileSize = 0;
      KnownEmpty = false;
      LastModified.clear();
      Log("Restart download. Size or Date changed!!!");
      RequestRestart(true);
    } else {
      FileSize = n;
      // A reply without a number leaves what an earlier one stated.
      if (announced) KnownEmpty = n == 0;
      LastModified.clear();
      if (!OtherSectionHoldsRange(sid)) SetOpenEnds(FileSize);
    }
  } else if (!fromRetr) {
    SizeConfirmed = false;
  }
  if (FileSize < 1) {
    if (!fromRetr) SizeConfirmed = false;
    return false;
  }
  return true;
}
