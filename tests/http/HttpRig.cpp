#include "HttpRig.h"

#include "engine/URL.h"
#include "fakes/RealServers.h"

THttpRig::THttpRig() {
  Language.LoadLanguage((SourceDir() / "data" / "Languages" / "English.lng").string());
  SetCurrentLanguage(&Language);
  Options.MaxNumberSections = 1;
  Options.MinSectionSize = 100;
  Options.AntiFreezeTimerInterval = 60;
  Options.MaxNumberRestartAttempt = 5;
  Options.AttemptPause = 1;
  Options.UserAgentIndex = 0;
  Options.HTTPVer = "HTTP/1.0";
  Options.UseAutoRefferer = false;
  Options.UseCookies = true;
  Entry.FileName = Folder / "target.bin";
}

THttpRig::~THttpRig() {
  Job.reset();
  SetCurrentLanguage(nullptr);
}

THTTPDownloadJob& THttpRig::Start(const std::string& url, TProxySettings* proxy,
                                  std::int64_t size) {
  return Start(TURL(url), proxy, size);
}

THTTPDownloadJob& THttpRig::Start(const TURL& address, TProxySettings* proxy, std::int64_t size) {
  Job.reset();
  Job = std::make_unique<THTTPDownloadJob>(&Entry);
  Job->SetParams(address, proxy, size, Entry.FileName);
  // The address exactly as given, also one the parser would not make: the guards behind it
  // are tested with such addresses.
  *Job->Address = address;
  Job->Start();
  return *Job;
}

void THttpRig::RunUntilDone(std::int64_t milliseconds) {
  for (std::int64_t spent = 0; spent < milliseconds && Job->State == dsDownloading; spent += 250)
    Fake.Advance(250);
  // Let a pending report (completion, deletion) run.
  Fake.Advance(1000);
}

std::string THttpRig::PartFile() const {
  return ReadWholeFile(Job->PartFileName);
}

std::string THttpRig::MessageText(int text, const std::string& url) {
  return Text(lsDownloadMessages, text) + "\r\n" + url;
}

std::string THttpRig::Caption(int number) {
  return Text(lsDownloadMessages, number);
}
