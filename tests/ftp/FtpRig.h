#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Language.h"
#include "downloads/ProgramOptions.h"
#include "downloads/SitePasswordList.h"
#include "engine/FTPDownloadJob.h"
#include "engine/URL.h"
#include "fakes/FakePlatform.h"
#include "fakes/RecordingEntry.h"
#include "fakes/ScriptedFtpServer.h"
#include "fakes/TestPaths.h"

// An entry that also offers site manager logins and watches how many sections ran at once.
class TFtpTestEntry : public TRecordingEntry {
 public:
  using TRecordingEntry::TRecordingEntry;
  TSitePasswordList* SitePasswords() override { return Sites; }
  void SetProgress(std::int64_t fileSize, std::int64_t downloaded, double timeLeft,
                   std::int64_t speed) override;

  TSitePasswordList* Sites = nullptr;  // not owned
  const TDownloadJob* Job = nullptr;   // not owned
  int MaxActiveSections = 0;
};

// An FTP job on the fake platform against a scripted server at ftp.example:21 that serves
// /pub/file.bin: the shipped English texts, settings with small sizes and a one-second
// pause, passive mode, and a target file in a fresh folder.
class TFtpRig {
 public:
  static constexpr const char* kUrl = "ftp://ftp.example/pub/file.bin";

  TFtpRig();
  ~TFtpRig();
  TFtpRig(const TFtpRig&) = delete;
  TFtpRig& operator=(const TFtpRig&) = delete;

  // A new job for the address, given its parameters and started.
  TFTPDownloadJob& Start(const std::string& url = kUrl, TProxySettings* proxy = nullptr,
                         std::int64_t size = 0);
  // The same with the parsed address as it is (its fields may have been changed).
  TFTPDownloadJob& Start(const TURL& address, TProxySettings* proxy = nullptr,
                         std::int64_t size = 0);
  // Runs virtual time (pumping throttled transfers) until the job has left dsDownloading or
  // the time is used up.
  void RunUntilDone(std::int64_t milliseconds = 60000);
  // Runs virtual time for a while, pumping throttled transfers.
  void Run(std::int64_t milliseconds);

  // The partial file's bytes (the whole file once complete).
  std::string PartFile() const;
  const std::string& LogText() const { return Job->LogText; }
  const std::vector<THeadlessMainWindow::TMessage>& Messages() const {
    return Fake.Window.Messages;
  }
  // The commands of one control connection of the server.
  const std::vector<std::string>& Commands(std::size_t session = 0) const;

  TTempFolder Folder;
  TFakePlatform Fake;
  TLanguage Language;
  TProgramOptions Options;
  TFtpTestEntry Entry{&Options};
  TScriptedFtpServer Server{Fake, "ftp.example", 21};
  std::unique_ptr<TFTPDownloadJob> Job;
};
