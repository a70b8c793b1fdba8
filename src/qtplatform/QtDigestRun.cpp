#include "qtplatform/QtDigestRun.h"

#include <QThreadPool>

#include <atomic>
#include <utility>

#include "qtplatform/FileDigester.h"
#include "qtplatform/MainThreadQueue.h"

namespace {

// Progress is posted once per this many bytes: often enough for a bar, rarely enough not to
// flood the main loop on a fast disk.
constexpr std::int64_t kProgressStep = 16 << 20;

}  // namespace

struct TQtDigestRun::TWork {
  std::atomic<bool> Cancel{false};
};

struct TQtDigestRun::TReceiver {
  TDigestProgress Progress;
  TDigestDone Done;
};

TQtDigestRun::TQtDigestRun(const std::string& path, TDigestAlgorithm algorithm,
                           TDigestProgress progress, TDigestDone done)
    : work_(std::make_shared<TWork>()),
      receiver_(std::make_shared<TReceiver>(TReceiver{std::move(progress), std::move(done)})) {
  std::weak_ptr<TReceiver> receiver = receiver_;
  QThreadPool::globalInstance()->start([work = work_, receiver, path, algorithm] {
    std::int64_t posted = 0;
    const auto onProgress = [&](std::int64_t hashed, std::int64_t total) {
      if (hashed - posted < kProgressStep) return;
      posted = hashed;
      PostToMainThread([receiver, hashed, total] {
        if (const auto r = receiver.lock(); r && r->Progress) r->Progress(hashed, total);
      });
    };
    TDigestOutcome outcome = DigestFile(path, algorithm, work->Cancel, onProgress);
    if (work->Cancel.load()) return;
    PostToMainThread([receiver, outcome = std::move(outcome)] {
      const auto r = receiver.lock();
      if (!r || !r->Done) return;
      // The callback may drop the run, and with it this receiver.
      const TDigestDone report = r->Done;
      report(outcome);
    });
  });
}

TQtDigestRun::~TQtDigestRun() {
  work_->Cancel.store(true);
}
