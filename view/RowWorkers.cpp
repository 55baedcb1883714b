/*
 * Divides rows into contiguous bands and runs a body on them, one band on the calling thread and
 * the others on threads started for that call. The band count follows from process-wide settings
 * held in two atomics, which are loaded one by one and not as a pair.
 */
#include "view/RowWorkers.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace lumaro {

namespace {

std::atomic<int> gThreads{0};
std::atomic<size_t> gMinBandPixels{TRowWorkerSettings{}.MinBandPixels};

}  // namespace

TRowWorkerSettings RowWorkerSettings() { return {gThreads.load(), gMinBandPixels.load()}; }

void SetRowWorkerSettings(const TRowWorkerSettings& settings) {
  gThreads.store(std::max(0, settings.Threads));
  gMinBandPixels.store(std::max<size_t>(1, settings.MinBandPixels));
}

int RowWorkerThreads() {
  const int threads = gThreads.load();
  // hardware_concurrency may return 0 when the number is unknown, hence the floor of 1.
  return threads > 0 ? threads : int(std::max(1u, std::thread::hardware_concurrency()));
}

int RowBandCount(int rows, size_t pixelsPerRow) {
  if (rows <= 0) return 0;
  const size_t pixels = size_t(rows) * std::max<size_t>(1, pixelsPerRow);
  // With the default minimum of 262144, 1000 rows of 1000 pixels allow 3 bands.
  const size_t bySize = std::max<size_t>(1, pixels / gMinBandPixels.load());
  return int(std::min({size_t(RowWorkerThreads()), size_t(rows), bySize}));
}

void ForRowBands(int bands, int rows, const std::function<void(int band, int y0, int y1)>& body) {
  if (bands <= 0 || rows <= 0) return;
  auto run = [&](int b) {
    // Band b ends where b + 1 starts, so no row is lost or done twice: 10 rows in 3 bands give
    // 0-3, 3-6 and 6-10. The product is taken in 64 bits so it cannot overflow.
    const int y0 = int(int64_t(rows) * b / bands), y1 = int(int64_t(rows) * (b + 1) / bands);
    body(b, y0, y1);
  };
  if (bands == 1) {
    run(0);
    return;
  }
  // One slot a band, so no band's failure needs a lock.
  std::vector<std::exception_ptr> failures(static_cast<size_t>(bands));
  // An exception leaving a thread's function would end the program, and one from band 0 would skip
  // the joins.
  auto guarded = [&](int b) {
    try {
      run(b);
    } catch (...) {
      failures[size_t(b)] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(size_t(bands - 1));
  for (int b = 1; b < bands; ++b) threads.emplace_back(guarded, b);
  guarded(0);
  for (auto& t : threads) t.join();
  // When several bands fail, the lowest-numbered one is reported.
  for (auto& f : failures)
    if (f) std::rethrow_exception(f);
}

void ForRowBands(int rows, size_t pixelsPerRow, const std::function<void(int y0, int y1)>& body) {
  ForRowBands(RowBandCount(rows, pixelsPerRow), rows, [&](int, int y0, int y1) { body(y0, y1); });
}

}  // namespace lumaro
