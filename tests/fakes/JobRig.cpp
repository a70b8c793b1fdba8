#include "fakes/JobRig.h"

#include <algorithm>

#include "base/TextFormat.h"
#include "fakes/RealServers.h"

void TJobTestEntry::SetProgress(std::int64_t fileSize, std::int64_t downloaded, double timeLeft,
                                std::int64_t speed) {
  TRecordingEntry::SetProgress(fileSize, downloaded, timeLeft, speed);
  if (Job == nullptr) return;
  MaxActiveSections = std::max(MaxActiveSections, Job->ActiveSections);
  const auto inUse = std::count_if(Job->Ranges.begin(), Job->Ranges.end(),
                                   [](const TSectionRange& r) { return r.EndPos > 0; });
  MaxRangesInUse = std::max(MaxRangesInUse, static_cast<int>(inUse));
  for (const TSectionRange& r : Job->Ranges)
    if (r.ViaProxy == 1) SawProxyMark = true;
}

// ---------------------------------------------------------------------------------------

TJobRig::TJobRig(TPlatform* platform) {
  if (platform != nullptr) SetPlatform(platform);
  Language.LoadLanguage((SourceDir() / "data" / "Languages" / "English.lng").string());
  SetCurrentLanguage(&Language);
  Options.MaxNumberSections = 1;
  Options.MinSectionSize = 100;
  Options.AntiFreezeTimerInterval = 60;
  Options.MaxNumberRestartAttempt = 5;
  Options.AttemptPause = 1;
  Entry.FileName = Folder / "target.bin";
}

TJobRig::~TJobRig() {
  SetCurrentLanguage(nullptr);
}

void TJobRig::UseRealServerSettings() {
  Options.MinSectionSize = 20000;
  Options.AntiFreezeTimerInterval = 90;
  Options.MaxNumberRestartAttempt = 50;
}

void TJobRig::Launch(TDownloadJob& job, const TURL& address, TProxySettings* proxy,
                     std::int64_t size) {
  Entry.Job = &job;
  job.SetParams(address, proxy, size, Entry.FileName);
  *job.Address = address;
  job.Start();
}

void TJobRig::RunUntilDone(std::int64_t milliseconds) {
  for (std::int64_t spent = 0; spent < milliseconds && CurrentJob()->State == dsDownloading;
       spent += step_) {
    BeforeStep();
    Fake.Advance(step_);
  }
  Fake.Advance(1000);
}

void TJobRig::Run(std::int64_t milliseconds) {
  for (std::int64_t spent = 0; spent < milliseconds; spent += step_) {
    BeforeStep();
    Fake.Advance(step_);
  }
}

bool TJobRig::Finished() const {
  return Entry.CompleteCalls > 0 || CurrentJob()->State == dsError;
}

std::string TJobRig::PartFile() const {
  return ReadWholeFile(CurrentJob()->PartFileName);
}

std::string TJobRig::Caption(int number) {
  return Text(lsDownloadMessages, number);
}

std::string TJobRig::MessageText(int number, const std::string& argument) {
  return FillPlaceholders(Text(lsDownloadMessages, number), argument);
}

std::string TJobRig::AddressMessage(int number, const std::string& url) {
  return Text(lsDownloadMessages, number) + "\r\n" + url;
}

// ---------------------------------------------------------------------------------------

TTestJobRig::TTestJobRig() {
  Options.MaxNumberSections = 5;
  Options.MaxNumberRestartAttempt = 3;
  Options.AttemptPause = 2;
  MakeJob();
}

TTestJobRig::~TTestJobRig() {
  Job.reset();
}

TTestDownloadJob& TTestJobRig::MakeJob() {
  Job.reset();
  Job = std::make_unique<TTestDownloadJob>(&Entry);
  return *Job;
}

void TTestJobRig::Begin(const std::string& target, std::int64_t size, const std::string& url) {
  Job->SetParams(TURL(url), nullptr, size, target);
  Job->Start();
  Fake.Advance(500);
}

// ---------------------------------------------------------------------------------------

THttpRig::THttpRig(TPlatform* platform) : TJobRig(platform) {
  Options.UserAgentIndex = 0;
  Options.HTTPVer = "HTTP/1.0";
  Options.UseAutoRefferer = false;
  Options.UseCookies = true;
}

THttpRig::~THttpRig() {
  Entry.Job = nullptr;
  Job.reset();
}

THTTPDownloadJob& THttpRig::Start(const std::string& url, TProxySettings* proxy,
                                  std::int64_t size) {
  return Start(TURL(url), proxy, size);
}

THTTPDownloadJob& THttpRig::Start(const TURL& address, TProxySettings* proxy, std::int64_t size) {
  Entry.Job = nullptr;
  Job.reset();
  Job = std::make_unique<THTTPDownloadJob>(&Entry);
  Launch(*Job, address, proxy, size);
  return *Job;
}

// ---------------------------------------------------------------------------------------

TFtpRig::TFtpRig(TPlatform* platform) : TJobRig(platform) {
  Options.UseFTPPASVMode = true;
  Options.AnonymousFTPPassword = "guest@tarvex.test";
  Server.Body = RandomBytes(10000, 7);
  step_ = 100;
}

TFtpRig::~TFtpRig() {
  Entry.Job = nullptr;
  Job.reset();
}

TFTPDownloadJob& TFtpRig::Start(const std::string& url, TProxySettings* proxy, std::int64_t size) {
  return Start(TURL(url), proxy, size);
}

TFTPDownloadJob& TFtpRig::Start(const TURL& address, TProxySettings* proxy, std::int64_t size) {
  Entry.Job = nullptr;
  Job.reset();
  Job = std::make_unique<TFTPDownloadJob>(&Entry);
  Launch(*Job, address, proxy, size);
  return *Job;
}

const std::vector<std::string>& TFtpRig::Commands(std::size_t session) const {
  static const std::vector<std::string> none;
  return session < Server.Sessions.size() ? Server.Sessions[session]->Commands : none;
}
