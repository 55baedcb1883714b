// The split of a whole-picture pass into chunks of rows over threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/RowWorkers.h"
#include "base/ThreadStart.h"
#include "support/RowWorkersGuard.h"

namespace lumaro {
namespace {
namespace rowworkers_test {

TEST(RowWorkers, ChunksCoverEveryRowOnce) {
  for (int rows : {1, 2, 3, 7, 10, 101, 4000}) {
    for (int workers : {1, 2, 3, 8, 13}) {
      std::vector<int> seen(size_t(rows), 0);
      std::vector<int> busy(size_t(workers), 0);
      std::mutex lock;
      bool overlapped = false, badWorker = false, empty = false;
      ForRowChunks(workers, rows, [&](int worker, int y0, int y1) {
        if (worker < 0 || worker >= workers) {
          std::lock_guard<std::mutex> g(lock);
          badWorker = true;
          return;
        }
        {
          std::lock_guard<std::mutex> g(lock);
          // A worker's chunks run one after another, never side by side.
          if (busy[size_t(worker)]++) overlapped = true;
          if (y1 <= y0) empty = true;
          for (int y = y0; y < y1; ++y) ++seen[size_t(y)];
        }
        std::this_thread::yield();
        std::lock_guard<std::mutex> g(lock);
        --busy[size_t(worker)];
      });
      SCOPED_TRACE(testing::Message() << rows << " rows, " << workers << " workers");
      EXPECT_FALSE(badWorker);
      EXPECT_FALSE(overlapped);
      EXPECT_FALSE(empty);
      for (int y = 0; y < rows; ++y) ASSERT_EQ(seen[size_t(y)], 1) << "row " << y;
    }
  }
  int calls = 0;
  ForRowChunks(4, 0, [&](int, int, int) { ++calls; });
  EXPECT_EQ(calls, 0);
}

TEST(RowWorkers, WorkerCountIsBoundByThreadsRowsAndBandSize) {
  struct TCase {
    int threads;
    size_t minBandPixels;
    int rows;
    size_t pixelsPerRow;
    int workers;
  } cases[] = {
      {4, 1, 0, 100, 0},      // no rows, no workers
      {4, 1, 1, 1, 1},        // 1 x 1
      {4, 1, 3, 5, 3},        // fewer rows than threads
      {4, 1, 9, 5, 4},        // one worker a thread
      {1, 1, 9, 5, 1},        // one thread
      {4, 100, 9, 5, 1},      // 45 pixels: too few for a second thread
      {4, 100, 9, 25, 2},     // 225 pixels: two threads of at least 100 each
      {8, 1000, 4000, 6000, 8},
  };
  for (const TCase& c : cases) {
    TRowWorkersGuard guard(c.threads, c.minBandPixels);
    EXPECT_EQ(RowWorkerCount(c.rows, c.pixelsPerRow), c.workers) << c.threads << " threads, " << c.rows << " rows";
  }
  TRowWorkersGuard cores(0);
  EXPECT_EQ(RowWorkerThreads(), int(std::max(1u, std::thread::hardware_concurrency())));
}

TEST(RowWorkers, AFailingChunkIsRethrownToTheCaller) {
  for (int workers : {1, 2, 4}) {
    std::atomic<int> finished{0};
    EXPECT_THROW(ForRowChunks(workers, 1000,
                              [&](int, int y0, int) {
                                if (y0 == 0) throw std::runtime_error("first chunk");
                                ++finished;
                              }),
                 std::runtime_error)
        << workers << " workers";
    EXPECT_LT(finished.load(), 1000) << workers << " workers";
  }
}

// Threads the system refuses to start leave their share to the workers that
// did start, down to the calling thread alone: every row is still done once,
// and nothing throws.
TEST(RowWorkers, RefusedThreadsLeaveTheWorkToTheOthers) {
  for (int refusals : {1, 3, 7, 100}) {
    SCOPED_TRACE(testing::Message() << refusals << " refused");
    std::vector<std::atomic<int>> rows(1000);
    std::mutex lock;
    std::set<std::thread::id> threads;
    {
      TThreadStartRefusals refuse(refusals);
      ForRowChunks(8, 1000, [&](int, int y0, int y1) {
        for (int y = y0; y < y1; ++y) ++rows[size_t(y)];
        std::lock_guard<std::mutex> g(lock);
        threads.insert(std::this_thread::get_id());
      });
      EXPECT_EQ(refuse.Refused(), std::min(refusals, 7));
    }
    for (size_t y = 0; y < rows.size(); ++y) ASSERT_EQ(rows[y].load(), 1) << "row " << y;
    EXPECT_LE(int(threads.size()), std::max(1, 8 - refusals));
  }
}

}  // namespace rowworkers_test
}  // namespace
}  // namespace lumaro
