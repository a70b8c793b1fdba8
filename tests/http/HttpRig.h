#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/Language.h"
#include "downloads/ProgramOptions.h"
#include "downloads/SitePasswordList.h"
#include "engine/HTTPDownloadJob.h"
#include "engine/URL.h"
#include "fakes/FakePlatform.h"
#include "fakes/RecordingEntry.h"
#include "fakes/ScriptedHttpServer.h"
#include "fakes/TestPaths.h"

// An entry that also offers site manager logins.
class THttpTestEntry : public TRecordingEntry {
 public:
  using TRecordingEntry::TRecordingEntry;
  TSitePasswordList* SitePasswords() override { return Sites; }
  TSitePasswordList* Sites = nullptr;  // not owned
};

// An HTTP job on the fake platform: scripted servers, the shipped English texts, settings
// with small sizes and short pauses, and a target file in a fresh folder.
class THttpRig {
 public:
  THttpRig();
  ~THttpRig();
  THttpRig(const THttpRig&) = delete;
  THttpRig& operator=(const THttpRig&) = delete;

  // A new job for the address, given its parameters and started.
  THTTPDownloadJob& Start(const std::string& url, TProxySettings* proxy = nullptr,
                          std::int64_t size = 0);
  // The same with the parsed address as it is (its fields may have been changed).
  THTTPDownloadJob& Start(const TURL& address, TProxySettings* proxy = nullptr,
                          std::int64_t size = 0);
  // Runs virtual time until the job has left dsDownloading or the time is used up.
  void RunUntilDone(std::int64_t milliseconds = 60000);

  // The partial file's bytes (the whole file once complete).
  std::string PartFile() const;
  // Every line of the job's log, joined.
  const std::string& LogText() const { return Job->LogText; }
  const std::vector<THeadlessMainWindow::TMessage>& Messages() const {
    return Fake.Window.Messages;
  }
  // The text of a download message: DownloadMessages `text`, CR LF, the address shown.
  static std::string MessageText(int text, const std::string& url);
  static std::string Caption(int number);

  TTempFolder Folder;
  TFakePlatform Fake;
  TLanguage Language;
  TProgramOptions Options;
  THttpTestEntry Entry{&Options};
  std::unique_ptr<THTTPDownloadJob> Job;
};
