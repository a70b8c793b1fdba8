#include "FtpRig.h"

#include <algorithm>

#include "engine/URL.h"
#include "fakes/RealServers.h"

void TFtpTestEntry::SetProgress(std::int64_t fileSize, std::int64_t downloaded, double timeLeft,
                                std::int64_t speed) {
  TRecordingEntry::SetProgress(fileSize, downloaded, timeLeft, speed);
  if (Job != nullptr) MaxActiveSections = std::max(MaxActiveSections, Job->ActiveSections);
}

TFtpRig::TFtpRig() {
  Language.LoadLanguage((SourceDir() / "data" / "Languages" / "English.lng").string());
  SetCurrentLanguage(&Language);
  Options.MaxNumberSections = 1;
  Options.MinSectionSize = 100;
  Options.AntiFreezeTimerInterval = 60;
  Options.MaxNumberRestartAttempt = 5;
  Options.AttemptPause = 1;
  Options.UseFTPPASVMode = true;
  Options.AnonymousFTPPassword = "guest@tarvex.test";
  Entry.FileName = Folder / "target.bin";
  Server.Body = RandomBytes(10000, 7);
}

TFtpRig::~TFtpRig() {
  Job.reset();
  SetCurrentLanguage(nullptr);
}

TFTPDownloadJob& TFtpRig::Start(const std::string& url, TProxySettings* proxy, std::int64_t size) {
  return Start(TURL(url), proxy, size);
}

TFTPDownloadJob& TFtpRig::Start(const TURL& address, TProxySettings* proxy, std::int64_t size) {
  Job.reset();
  Job = std::make_unique<TFTPDownloadJob>(&Entry);
  Entry.Job = Job.get();
  Job->SetParams(address, proxy, size, Entry.FileName);
  // The address exactly as given, also one the parser would not make: the guards behind it
  // are tested with such addresses.
  *Job->Address = address;
  Job->Start();
  return *Job;
}

void TFtpRig::Run(std::int64_t milliseconds) {
  for (std::int64_t spent = 0; spent < milliseconds; spent += 100) {
    Server.Pump();
    Fake.Advance(100);
  }
}

void TFtpRig::RunUntilDone(std::int64_t milliseconds) {
  for (std::int64_t spent = 0; spent < milliseconds && Job->State == dsDownloading; spent += 100) {
    Server.Pump();
    Fake.Advance(100);
  }
  // Let a pending report (completion, deletion) run.
  Fake.Advance(1000);
}

std::string TFtpRig::PartFile() const {
  return ReadWholeFile(Job->PartFileName);
}

const std::vector<std::string>& TFtpRig::Commands(std::size_t session) const {
  static const std::vector<std::string> none;
  return session < Server.Sessions.size() ? Server.Sessions[session]->Commands : none;
}
