#include "base/RowWorkers.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#include "base/ThreadStart.h"

namespace lumaro {

namespace {

std::atomic<int> gThreads{0};
std::atomic<size_t> gMinBandPixels{TRowWorkerSettings{}.MinBandPixels};

// Chunks a worker: enough that a held-back worker costs little, few enough
// that each chunk is still a long run of memory.
constexpr int kChunksPerWorker = 8;

}  // namespace

TRowWorkerSettings RowWorkerSettings() { return {gThreads.load(), gMinBandPixels.load()}; }

void SetRowWorkerSettings(const TRowWorkerSettings& settings) {
  gThreads.store(std::max(0, settings.Threads));
  gMinBandPixels.store(std::max<size_t>(1, settings.MinBandPixels));
}

int RowWorkerThreads() {
  const int threads = gThreads.load();
  return threads > 0 ? threads : int(std::max(1u, std::thread::hardware_concurrency()));
}

int RowWorkerCount(int rows, size_t pixelsPerRow) {
  if (rows <= 0) return 0;
  const size_t pixels = size_t(rows) * std::max<size_t>(1, pixelsPerRow);
  const size_t bySize = std::max<size_t>(1, pixels / gMinBandPixels.load());
  return int(std::min({size_t(RowWorkerThreads()), size_t(rows), bySize}));
}

void ForRowChunks(int workers, int rows, const std::function<void(int worker, int y0, int y1)>& body) {
  if (rows <= 0) return;
  workers = std::min(workers, rows);  // a worker without a row would only cost its thread
  if (workers <= 1) {
    body(0, 0, rows);
    return;
  }
  const int chunks = int(std::min<int64_t>(rows, int64_t(workers) * kChunksPerWorker));
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  // One slot a worker, so no failure needs a lock.
  std::vector<std::exception_ptr> failures(static_cast<size_t>(workers));
  auto work = [&](int worker) {
    try {
      for (int c; !failed.load(std::memory_order_relaxed) && (c = next.fetch_add(1)) < chunks;) {
        const int y0 = int(int64_t(rows) * c / chunks), y1 = int(int64_t(rows) * (c + 1) / chunks);
        body(worker, y0, y1);
      }
    } catch (...) {
      failures[size_t(worker)] = std::current_exception();
      failed.store(true);
    }
  };
  // A thread the system refuses leaves its chunks to the workers that did
  // start, the calling thread at least.
  std::vector<std::thread> threads;
  threads.reserve(size_t(workers - 1));
  for (int w = 1; w < workers; ++w) {
    std::thread t;
    if (TryStartThread(t, work, w)) threads.push_back(std::move(t));
  }
  work(0);
  for (auto& t : threads) t.join();
  for (auto& f : failures)
    if (f) std::rethrow_exception(f);
}

void ForRowChunks(int rows, size_t pixelsPerRow, const std::function<void(int y0, int y1)>& body) {
  ForRowChunks(RowWorkerCount(rows, pixelsPerRow), rows, [&](int, int y0, int y1) { body(y0, y1); });
}

}  // namespace lumaro
