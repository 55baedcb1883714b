#pragma once
// Splits a whole-picture pass into chunks of rows shared out over the cores.
// The passes over a big picture are bound by memory and store ports rather
// than by one core, so a second core nearly halves them; small pictures stay
// on the calling thread, where starting a thread would cost more than it saves.
#include <cstddef>
#include <functional>

namespace lumaro {

// How many threads a pass over `rows` rows of `pixelsPerRow` pixels uses: at
// most one a worker, at most one a row, and none with fewer pixels than the
// least band size. At least 1 (0 when rows <= 0).
int RowWorkerCount(int rows, size_t pixelsPerRow);

// Runs body(worker, y0, y1) over chunks [y0, y1) that together cover the rows
// [0, rows) once each, on `workers` threads (at most one a row): the calling
// thread is worker 0, the others get a thread each. The chunks are several times more than the
// workers and are taken in turn, so a worker that the system holds back
// leaves its share to the others instead of keeping everyone waiting. One
// worker's chunks never run at once, so per-worker state needs no lock. A
// single worker gets all rows as one chunk. Returns when every chunk is done;
// after a chunk throws, no new chunk starts and the first exception is
// rethrown.
void ForRowChunks(int workers, int rows, const std::function<void(int worker, int y0, int y1)>& body);

// Both steps at once, for passes that keep nothing per worker.
void ForRowChunks(int rows, size_t pixelsPerRow, const std::function<void(int y0, int y1)>& body);

// The workers of the split: threads (0 = one a core) and the least number of
// pixels worth a thread of its own. Tests use small bands to split tiny
// pictures; benchmarks use one thread to compare against a single core.
struct TRowWorkerSettings {
  int Threads = 0;
  size_t MinBandPixels = size_t(1) << 18;
};
TRowWorkerSettings RowWorkerSettings();
void SetRowWorkerSettings(const TRowWorkerSettings& settings);
// The number of threads a pass may use now (Threads, or the cores).
int RowWorkerThreads();

}  // namespace lumaro
