#include "histogram/Histogram.h"

namespace lumaro {

namespace {

// (R + G + B) div 3 for every sum 0..765, so the pixel loop has no division.
constexpr std::array<uint8_t, 766> MakeThirds() {
  std::array<uint8_t, 766> t{};
  for (int s = 0; s < 766; ++s) t[s] = uint8_t(s / 3);
  return t;
}
constexpr std::array<uint8_t, 766> kThirds = MakeThirds();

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
    ++lum[set][kThirds[r + g + b]];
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
