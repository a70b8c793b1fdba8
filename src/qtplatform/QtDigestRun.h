#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/FileDigest.h"

class QThreadPool;

// TPlatform::StartDigest on Qt: the file is hashed (DigestFile) by a worker thread, and its
// progress and outcome are posted to the main thread. Dropping the run sets the worker's
// cancel flag, which ends the hashing within a chunk, and silences the callbacks still
// queued.
class TQtDigestRun : public TDigestRun {
 public:
  struct TWork;
  struct TReceiver;

  TQtDigestRun(QThreadPool& pool, std::shared_ptr<TWork> work, const std::string& path,
               TDigestAlgorithm algorithm, TDigestProgress progress, TDigestDone done);
  ~TQtDigestRun() override;
  TQtDigestRun(const TQtDigestRun&) = delete;
  TQtDigestRun& operator=(const TQtDigestRun&) = delete;

 private:
  std::shared_ptr<TWork> work_;          // shared with the worker
  std::shared_ptr<TReceiver> receiver_;  // main thread only; the worker holds a weak one
};

// The worker threads of one platform's digests. They are a pool of their own, not Qt's global
// one: the platform's end must wait for them, since a worker still inside OpenSSL when the
// process exits races OpenSSL's own clean-up at exit. The end cancels every digest first, so
// the wait is one chunk long. Main thread only.
class TDigestWorkers {
 public:
  TDigestWorkers();
  ~TDigestWorkers();
  TDigestWorkers(const TDigestWorkers&) = delete;
  TDigestWorkers& operator=(const TDigestWorkers&) = delete;

  std::unique_ptr<TDigestRun> Start(const std::string& path, TDigestAlgorithm algorithm,
                                    TDigestProgress progress, TDigestDone done);

 private:
  std::unique_ptr<QThreadPool> pool_;
  std::vector<std::weak_ptr<TQtDigestRun::TWork>> works_;  // those not yet over
};
