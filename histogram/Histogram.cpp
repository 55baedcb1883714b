#include "histogram/Histogram.h"

namespace lumaro {

namespace {

// s div 3 by a multiply, exact for every sum of three channels (0..765).
constexpr unsigned Third(unsigned s) { return (s * 43691u) >> 17; }
static_assert(Third(765) == 255 && Third(764) == 254 && Third(2) == 0 && Third(3) == 1);

}  // namespace

void CountHistograms(const TBitmap32& bitmap, THistograms& hist) {
  // Two sets of counters, one for even and one for odd pixels: neighbouring
  // pixels of a flat area hit the same counter, and a single set would make
  // every increment wait for the one before.
  uint32_t lum[2][256] = {}, red[2][256] = {}, green[2][256] = {}, blue[2][256] = {};
  const TColor32* p = bitmap.Bits();
  const size_t n = bitmap.PixelCount();
  auto count = [&](int set, TColor32 c) {
    const unsigned r = RedOf(c), g = GreenOf(c), b = BlueOf(c);
    ++red[set][r];
    ++green[set][g];
    ++blue[set][b];
    ++lum[set][Third(r + g + b)];
  };
  size_t i = 0;
  for (; i + 1 < n; i += 2) {
    count(0, p[i]);
    count(1, p[i + 1]);
  }
  if (i < n) count(0, p[i]);
  for (int k = 0; k < 256; ++k) {
    hist.Lum[k] = lum[0][k] + lum[1][k];
    hist.Red[k] = red[0][k] + red[1][k];
    hist.Green[k] = green[0][k] + green[1][k];
    hist.Blue[k] = blue[0][k] + blue[1][k];
  }
}

std::vector<double> PercentSeries(const THistTable& table, uint64_t pixelCount) {
  std::vector<double> series(256, 0.0);
  if (pixelCount == 0) return series;
  for (int j = 0; j < 256; ++j) series[j] = double(table[j]) / double(pixelCount) * 100.0;
  return series;
}

}  // namespace lumaro
