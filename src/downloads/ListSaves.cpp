#include "downloads/ListSaves.h"

#include "base/Platform.h"
#include "base/Timer.h"

TListSaves::TListSaves(std::function<void()> write) : write_(std::move(write)) {}

TListSaves::~TListSaves() {
  if (!timer_) return;
  timer_->SetEnabled(false);
  timer_->OnTimer = nullptr;
}

void TListSaves::Changed(TUrgency urgency) {
  pending_ = true;
  if (urgency == TUrgency::Soon) {
    Arm();
  } else if (batchDepth_ > 0) {
    writeAtBatchEnd_ = true;
  } else {
    write_();
  }
}

void TListSaves::Written() {
  // Cleared before the write itself: a failed write shows a message box, whose own loop may
  // bring changes that must be written again.
  pending_ = false;
  writeAtBatchEnd_ = false;
  if (timer_) timer_->SetEnabled(false);
}

void TListSaves::Arm() {
  if (!timer_) {
    timer_ = Platform().CreateTimer();
    timer_->SetInterval(kDelayMs);
    timer_->OnTimer = [this] {
      // Inside a batch (a message box's loop runs under one) the batch's end may write; the
      // timer tries again otherwise.
      if (batchDepth_ > 0) return;
      timer_->SetEnabled(false);
      if (pending_) write_();
    };
  }
  // An armed timer keeps its time: the delay counts from the oldest change not written.
  if (!timer_->Enabled()) timer_->SetEnabled(true);
}

TListSaves::TBatch::TBatch(TListSaves& saves) : saves_(saves) {
  ++saves_.batchDepth_;
}

TListSaves::TBatch::~TBatch() {
  if (--saves_.batchDepth_ > 0 || !saves_.writeAtBatchEnd_) return;
  try {
    saves_.write_();
  } catch (...) {
    // A destructor must not throw; the next change writes the list again.
  }
}
