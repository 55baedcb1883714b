#pragma once
// The four per-channel counts of a bitmap and the per-cent series the plots
// show. Luminance is the plain mean (R + G + B) div 3; alpha is not counted.
#include <array>
#include <cstdint>
#include <vector>

#include "picture/PackedBitmap.h"
#include "picture/TBitmap32.h"

namespace lumaro {

using THistTable = std::array<uint32_t, 256>;

struct THistograms {
  THistTable Lum{};
  THistTable Red{};
  THistTable Green{};
  THistTable Blue{};
};

// Overwrites all four tables with the counts of bitmap's pixels.
void CountHistograms(const TBitmap32& bitmap, THistograms& hist);
// The same counts of a packed picture.
void CountHistograms(const TPackedBitmap& picture, THistograms& hist);

// 256 values: table[j] / pixelCount * 100. All zero when pixelCount is 0,
// since an empty picture has no shares to show.
std::vector<double> PercentSeries(const THistTable& table, uint64_t pixelCount);

}  // namespace lumaro
