#pragma once

#include <memory>
#include <string>

#include "base/FileDigest.h"

// TPlatform::StartDigest on Qt: the file is hashed (DigestFile) by a task of Qt's global
// thread pool, and its progress and outcome are posted to the main thread. Dropping the run
// sets the task's cancel flag and silences the callbacks still queued.
class TQtDigestRun : public TDigestRun {
 public:
  TQtDigestRun(const std::string& path, TDigestAlgorithm algorithm, TDigestProgress progress,
               TDigestDone done);
  ~TQtDigestRun() override;
  TQtDigestRun(const TQtDigestRun&) = delete;
  TQtDigestRun& operator=(const TQtDigestRun&) = delete;

  struct TWork;
  struct TReceiver;

 private:
  std::shared_ptr<TWork> work_;          // shared with the worker
  std::shared_ptr<TReceiver> receiver_;  // main thread only; the worker holds a weak one
};
