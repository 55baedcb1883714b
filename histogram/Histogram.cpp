#include "histogram/Histogram.h"

#include <vector>

#include "base/RowWorkers.h"
#include "picture/PackedBitmap.h"

namespace lumaro {

namespace {

// s div 3 by a multiply, exact for every sum of three channels (0..765).
constexpr unsigned Third(unsigned s) { return (s * 43691u) >> 17; }
static_assert(Third(765) == 255 && Third(764) == 254 && Third(2) == 0 && Third(3) == 1);

// The counters of one worker. Two sets, one for even and one for odd
// pixels: neighbouring pixels of a flat area hit the same counter, and a
// single set would make every increment wait for the one before.
struct alignas(64) TWorkerCounts {
  uint32_t Lum[2][256] = {}, Red[2][256] = {}, Green[2][256] = {}, Blue[2][256] = {};
};

// Counts n pixels; rgb(i, r, g, b) reads pixel i.
template <class TRead>
void CountPixels(size_t n, TWorkerCounts& c, TRead rgb) {
  auto count = [&](int set, size_t i) {
    unsigned r, g, b;
    rgb(i, r, g, b);
    ++c.Red[set][r];
    ++c.Green[set][g];
    ++c.Blue[set][b];
    ++c.Lum[set][Third(r + g + b)];
  };
  size_t i = 0;
  for (; i + 1 < n; i += 2) {
    count(0, i);
    count(1, i + 1);
  }
  if (i < n) count(0, i);
}

void CountRange(const TColor32* p, size_t n, TWorkerCounts& c) {
  CountPixels(n, c, [p](size_t i, unsigned& r, unsigned& g, unsigned& b) {
    r = RedOf(p[i]);
    g = GreenOf(p[i]);
    b = BlueOf(p[i]);
  });
}

// Blue, green, red bytes, as a packed picture holds them.
void CountPackedRange(const uint8_t* p, size_t n, TWorkerCounts& c) {
  CountPixels(n, c, [p](size_t i, unsigned& r, unsigned& g, unsigned& b) {
    b = p[i * 3];
    g = p[i * 3 + 1];
    r = p[i * 3 + 2];
  });
}

// Adds up the tables of every worker into hist.
void AddUp(const std::vector<TWorkerCounts>& counts, THistograms& hist) {
  for (int k = 0; k < 256; ++k) {
    uint32_t lum = 0, red = 0, green = 0, blue = 0;
    for (const TWorkerCounts& c : counts) {
      lum += c.Lum[0][k] + c.Lum[1][k];
      red += c.Red[0][k] + c.Red[1][k];
      green += c.Green[0][k] + c.Green[1][k];
      blue += c.Blue[0][k] + c.Blue[1][k];
    }
    hist.Lum[k] = lum;
    hist.Red[k] = red;
    hist.Green[k] = green;
    hist.Blue[k] = blue;
  }
}

// Counts the rows [0, height) with count(worker, y0, y1, tables) split over
// the cores, each worker into its own tables, and adds them up into hist.
template <class TCount>
void CountRows(int height, size_t width, THistograms& hist, TCount count) {
  const int workers = RowWorkerCount(height, width);
  std::vector<TWorkerCounts> counts(size_t(std::max(workers, 1)));
  ForRowChunks(workers, height, [&](int worker, int y0, int y1) {
    count(y0, y1, counts[size_t(worker)]);
  });
  AddUp(counts, hist);
}

}  // namespace

struct THistogramFollower::TCounts {
  std::vector<TWorkerCounts> tables = std::vector<TWorkerCounts>(1);
};

THistogramFollower::THistogramFollower() : counts_(std::make_unique<TCounts>()) {}
THistogramFollower::~THistogramFollower() = default;

void THistogramFollower::Rows(const TBitmap32& picture, int y0, int y1) {
  if (y0 != rows_ || (rows_ > 0 && picture.Width() != width_)) broken_ = true;
  width_ = picture.Width();
  rows_ = y1;
  if (y1 > y0) CountRange(picture.ScanLine(y0), size_t(width_) * size_t(y1 - y0), counts_->tables[0]);
}

bool THistogramFollower::Take(const TBitmap32& picture, THistograms& hist) const {
  if (broken_ || rows_ == 0 || uint64_t(width_) * uint64_t(rows_) != picture.PixelCount()) return false;
  AddUp(counts_->tables, hist);
  return true;
}

void CountHistograms(const TBitmap32& bitmap, THistograms& hist) {
  const size_t w = size_t(bitmap.Width());
  CountRows(bitmap.Height(), w, hist, [&](int y0, int y1, TWorkerCounts& c) {
    CountRange(bitmap.ScanLine(y0), w * size_t(y1 - y0), c);
  });
}

void CountHistograms(const TPackedBitmap& picture, THistograms& hist) {
  const size_t w = size_t(picture.Width());
  CountRows(picture.Height(), w, hist, [&](int y0, int y1, TWorkerCounts& c) {
    CountPackedRange(picture.ScanLine(y0), w * size_t(y1 - y0), c);
  });
}

std::vector<double> PercentSeries(const THistTable& table, uint64_t pixelCount) {
  std::vector<double> series(256, 0.0);
  if (pixelCount == 0) return series;
  for (int j = 0; j < 256; ++j) series[j] = double(table[j]) / double(pixelCount) * 100.0;
  return series;
}

}  // namespace lumaro
