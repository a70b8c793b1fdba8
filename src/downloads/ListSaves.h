#pragma once

#include <functional>
#include <memory>

class TTimer;

// When the download list's file is written. Every write replaces the whole file and syncs it
// and its folder, so a burst of small downloads that wrote on every change spent most of its
// time rewriting the list. Changes are therefore of two kinds:
//  - AtOnce: what a kill must never lose (an entry added or removed, a download finished,
//    paused or failed, anything the user did). Written before the call returns, or, inside a
//    TBatch, when the outermost batch ends.
//  - Soon: what the next run does without (a download started, the size or the partial
//    file's name it can work out again). Only marks the list changed; the next AtOnce write
//    takes it along, else a timer writes it within kDelayMs.
// A running download thus costs two writes (finished, renamed) where it cost six, and a kill
// loses at most kDelayMs of changes of the second kind.
class TListSaves {
 public:
  enum class TUrgency { AtOnce, Soon };
  static constexpr int kDelayMs = 1000;

  // write replaces the file with the list as it is now and calls Written.
  explicit TListSaves(std::function<void()> write);
  ~TListSaves();
  TListSaves(const TListSaves&) = delete;
  TListSaves& operator=(const TListSaves&) = delete;

  void Changed(TUrgency urgency);
  // The list is being written: every change so far goes with it.
  void Written();
  // A change is not in the file yet.
  bool Pending() const { return pending_; }

  // Gathers the AtOnce writes made while it lives into one when it ends (adding many
  // addresses, queueing or stopping many rows). Batches nest.
  class TBatch {
   public:
    explicit TBatch(TListSaves& saves);
    ~TBatch();
    TBatch(const TBatch&) = delete;
    TBatch& operator=(const TBatch&) = delete;

   private:
    TListSaves& saves_;
  };

 private:
  void Arm();

  std::function<void()> write_;
  std::unique_ptr<TTimer> timer_;  // made on first use: a list that is only read needs none
  int batchDepth_ = 0;
  bool pending_ = false;
  bool writeAtBatchEnd_ = false;
};
