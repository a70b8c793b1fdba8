#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Language.h"
#include "downloads/ProgramOptions.h"
#include "downloads/SitePasswordList.h"
#include "engine/DownloadJob.h"
#include "engine/FTPDownloadJob.h"
#include "engine/HTTPDownloadJob.h"
#include "engine/URL.h"
#include "fakes/FakePlatform.h"
#include "fakes/RecordingEntry.h"
#include "fakes/ScriptedFtpServer.h"
#include "fakes/ScriptedHttpServer.h"
#include "fakes/TestDownloadJob.h"
#include "fakes/TestPaths.h"

class TPlatform;

// The owner every job test gives its job: it records what the job reports, offers the site
// manager's logins a test gives it, and, once given the job, watches its table whenever
// progress is reported.
class TJobTestEntry : public TRecordingEntry {
 public:
  using TRecordingEntry::TRecordingEntry;
  TSitePasswordList* SitePasswords() override { return Sites; }
  void SetProgress(std::int64_t fileSize, std::int64_t downloaded, double timeLeft,
                   std::int64_t speed) override;

  TSitePasswordList* Sites = nullptr;  // not owned
  const TDownloadJob* Job = nullptr;   // not owned; watched while set
  int MaxActiveSections = 0;           // the most sections active at one report
  int MaxRangesInUse = 0;              // the most ranges of the table in use at one report
  bool SawProxyMark = false;           // a range was marked as fetched through the proxy
};

// What a download-job test stands on: a fresh folder (the target file is target.bin in it),
// the fake platform, the shipped English texts, settings with small sizes and short pauses,
// and an entry that records. By default the job runs on the fake platform (virtual clock,
// scripted sockets); a test against real servers gives the real platform, which then takes
// the fake's place (the fake's headless window stays the main window and answers the boxes).
// The protocol rigs below add the job of their kind.
class TJobRig {
 public:
  explicit TJobRig(TPlatform* platform = nullptr);
  virtual ~TJobRig();
  TJobRig(const TJobRig&) = delete;
  TJobRig& operator=(const TJobRig&) = delete;

  // Settings for real servers: larger sections, a longer stall period, many attempts.
  void UseRealServerSettings();
  // Runs virtual time, a step at a time, until the job has left dsDownloading or the time is
  // used up, then a second more so that a pending report (completion, deletion) runs.
  void RunUntilDone(std::int64_t milliseconds = 60000);
  // Runs virtual time for a while, a step at a time.
  void Run(std::int64_t milliseconds);
  // The entry was told the download completed, or the job stopped with an error.
  bool Finished() const;

  // The partial file's bytes (the whole file once complete).
  std::string PartFile() const;
  // Every line of the job's log, joined.
  const std::string& LogText() const { return CurrentJob()->LogText; }
  const std::vector<THeadlessMainWindow::TMessage>& Messages() const {
    return Fake.Window.Messages;
  }
  // DownloadMessages `number`: as a caption, with "%1" filled, and as a message's text, the
  // text, CR LF and the address shown.
  static std::string Caption(int number);
  static std::string MessageText(int number, const std::string& argument = "");
  static std::string AddressMessage(int number, const std::string& url);

  TTempFolder Folder;
  TFakePlatform Fake;
  TLanguage Language;
  TProgramOptions Options;
  TJobTestEntry Entry{&Options};

 protected:
  // Gives the entry the job to watch and the job its parameters, the address exactly as given
  // (also one the parser would not make: the guards behind it are tested with such
  // addresses), and starts it.
  void Launch(TDownloadJob& job, const TURL& address, TProxySettings* proxy, std::int64_t size);
  // The rig's job of its kind.
  virtual const TDownloadJob* CurrentJob() const = 0;
  // What runs before each step of virtual time, and the step.
  virtual void BeforeStep() {}
  std::int64_t step_ = 250;
};

// A job whose sections a test plays (TTestDownloadJob), with five sections and a two-second
// pause. MakeJob builds the job anew (the stall period is read when a job is made).
class TTestJobRig : public TJobRig {
 public:
  static constexpr const char* kUrl = "http://example.com/file.bin";

  TTestJobRig();
  ~TTestJobRig() override;

  TTestDownloadJob& MakeJob();
  // Parameters and start, then the housekeeping tick that makes the first section.
  void Begin(const std::string& target, std::int64_t size = 0, const std::string& url = kUrl);

  std::unique_ptr<TTestDownloadJob> Job;

 protected:
  const TDownloadJob* CurrentJob() const override { return Job.get(); }
};

// An HTTP job against the scripted servers a test places on the fake network (or real ones).
class THttpRig : public TJobRig {
 public:
  explicit THttpRig(TPlatform* platform = nullptr);
  ~THttpRig() override;

  // A new job for the address, given its parameters and started.
  THTTPDownloadJob& Start(const std::string& url, TProxySettings* proxy = nullptr,
                          std::int64_t size = 0);
  // The same with the parsed address as it is (its fields may have been changed).
  THTTPDownloadJob& Start(const TURL& address, TProxySettings* proxy = nullptr,
                          std::int64_t size = 0);

  std::unique_ptr<THTTPDownloadJob> Job;

 protected:
  const TDownloadJob* CurrentJob() const override { return Job.get(); }
};

// An FTP job, in passive mode, against a scripted server at ftp.example:21 that serves
// /pub/file.bin (or a real one). Virtual time runs in steps of 100 ms that pump throttled
// transfers.
class TFtpRig : public TJobRig {
 public:
  static constexpr const char* kUrl = "ftp://ftp.example/pub/file.bin";

  explicit TFtpRig(TPlatform* platform = nullptr);
  ~TFtpRig() override;

  // A new job for the address, given its parameters and started.
  TFTPDownloadJob& Start(const std::string& url = kUrl, TProxySettings* proxy = nullptr,
                         std::int64_t size = 0);
  // The same with the parsed address as it is (its fields may have been changed).
  TFTPDownloadJob& Start(const TURL& address, TProxySettings* proxy = nullptr,
                         std::int64_t size = 0);
  // The commands of one control connection of the server.
  const std::vector<std::string>& Commands(std::size_t session = 0) const;

  TScriptedFtpServer Server{Fake, "ftp.example", 21};
  std::unique_ptr<TFTPDownloadJob> Job;

 protected:
  const TDownloadJob* CurrentJob() const override { return Job.get(); }
  void BeforeStep() override { Server.Pump(); }
};
