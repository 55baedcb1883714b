#pragma once
// Splits a whole-picture pass into bands of rows, one a core. The passes over
// a big picture are bound by memory and store ports rather than by one core,
// so a second core nearly halves them; small pictures stay on the calling
// thread, where starting a thread would cost more than it saves.
#include <cstddef>
#include <functional>

namespace lumaro {

// How many bands ForRowBands cuts `rows` rows of `pixelsPerRow` pixels into:
// at most one a worker, at most one a row, and none smaller than the least
// band size. Always at least 1 (0 when rows <= 0).
int RowBandCount(int rows, size_t pixelsPerRow);

// Runs body(band, y0, y1) for each of the `bands` bands, band b covering the
// rows [y0, y1) of an even split of [0, rows): the calling thread takes one
// band, the others each get a thread. Every band is non-empty when bands <=
// rows. Returns when all bands are done; the first exception of a band is
// rethrown after the others have finished.
void ForRowBands(int bands, int rows, const std::function<void(int band, int y0, int y1)>& body);

// Both steps at once, for passes that keep nothing per band.
void ForRowBands(int rows, size_t pixelsPerRow, const std::function<void(int y0, int y1)>& body);

// The workers of the split: threads (0 = one a core) and the least number of
// pixels worth a band of its own. Tests use small bands to split tiny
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
