// The split of a whole-picture pass into bands of rows over threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "view/RowWorkers.h"
#include "support/RowWorkersGuard.h"

namespace lumaro {
namespace {

TEST(RowWorkers, BandsCoverEveryRowOnceInOrder) {
  for (int rows : {1, 2, 3, 7, 10, 101}) {
    for (int bands = 1; bands <= rows + 2; ++bands) {
      std::vector<int> seen(size_t(rows), 0);
      std::vector<std::pair<int, int>> ranges(size_t(bands), {-1, -1});
      std::mutex lock;
      ForRowBands(bands, rows, [&](int band, int y0, int y1) {
        std::lock_guard<std::mutex> g(lock);
        ranges[size_t(band)] = {y0, y1};
        for (int y = y0; y < y1; ++y) ++seen[size_t(y)];
      });
      for (int y = 0; y < rows; ++y) ASSERT_EQ(seen[size_t(y)], 1) << rows << " rows, " << bands << " bands";
      // Band b starts where band b - 1 ended; none is empty unless there are
      // more bands than rows.
      int next = 0;
      for (int b = 0; b < bands; ++b) {
        ASSERT_EQ(ranges[size_t(b)].first, next) << rows << " rows, band " << b;
        if (bands <= rows) {
          EXPECT_LT(ranges[size_t(b)].first, ranges[size_t(b)].second);
        }
        next = ranges[size_t(b)].second;
      }
      EXPECT_EQ(next, rows);
    }
  }
}

TEST(RowWorkers, BandCountIsBoundByThreadsRowsAndBandSize) {
  struct TCase {
    int threads;
    size_t minBandPixels;
    int rows;
    size_t pixelsPerRow;
    int bands;
  } cases[] = {
      {4, 1, 0, 100, 0},      // no rows, no bands
      {4, 1, 1, 1, 1},        // 1 x 1
      {4, 1, 3, 5, 3},        // fewer rows than threads
      {4, 1, 9, 5, 4},        // one band a thread
      {1, 1, 9, 5, 1},        // one thread
      {4, 100, 9, 5, 1},      // 45 pixels: too few for a second band
      {4, 100, 9, 25, 2},     // 225 pixels: two bands of at least 100
      {8, 1000, 4000, 6000, 8},
  };
  for (const TCase& c : cases) {
    TRowWorkersGuard guard(c.threads, c.minBandPixels);
    EXPECT_EQ(RowBandCount(c.rows, c.pixelsPerRow), c.bands) << c.threads << " threads, " << c.rows << " rows";
  }
  TRowWorkersGuard cores(0);
  EXPECT_EQ(RowWorkerThreads(), int(std::max(1u, std::thread::hardware_concurrency())));
}

TEST(RowWorkers, AFailingBandIsRethrownAfterTheOthersFinish) {
  std::atomic<int> done{0};
  EXPECT_THROW(ForRowBands(4, 8,
                           [&](int band, int, int) {
                             if (band == 1) throw std::runtime_error("band 1");
                             ++done;
                           }),
               std::runtime_error);
  EXPECT_EQ(done.load(), 3);
}

}  // namespace
}  // namespace lumaro
