#pragma once
// Sets how whole-picture passes split their rows for the life of a scope and
// puts the previous settings back, so a test can spread a tiny picture over
// many threads.
#include "base/RowWorkers.h"

namespace lumaro {

class TRowWorkersGuard {
 public:
  // minBandPixels 1: even a one-row chunk is worth a thread.
  explicit TRowWorkersGuard(int threads, size_t minBandPixels = 1) : saved_(RowWorkerSettings()) {
    SetRowWorkerSettings({threads, minBandPixels});
  }
  ~TRowWorkersGuard() { SetRowWorkerSettings(saved_); }
  TRowWorkersGuard(const TRowWorkersGuard&) = delete;
  TRowWorkersGuard& operator=(const TRowWorkersGuard&) = delete;

 private:
  TRowWorkerSettings saved_;
};

// Thread counts the split tests run with: one, two, an odd count, and more
// than the rows of the smallest pictures.
inline constexpr int kSplitThreadCounts[] = {1, 2, 3, 8};

}  // namespace lumaro
