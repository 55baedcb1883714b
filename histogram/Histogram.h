#pragma once
// The four per-channel counts of a bitmap and the per-cent series the plots
// show. Luminance is the plain mean (R + G + B) div 3; alpha is not counted.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "picture/PackedBitmap.h"
#include "picture/TBitmap32.h"
#include "picture/formats/DecodeControl.h"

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

// Counts a picture's rows as its decode hands them over (see TRowFollower),
// so that the counts are there when the decode ends instead of a pass later.
class THistogramFollower final : public TRowFollower {
 public:
  THistogramFollower();
  ~THistogramFollower() override;
  void Rows(const TBitmap32& picture, int y0, int y1) override;
  // The counts of picture, or false when what was counted is not all of it
  // (nothing was decoded through this follower, or rows went missing). A
  // picture turned after its decode has the same counts.
  bool Take(const TBitmap32& picture, THistograms& hist) const;

 private:
  struct TCounts;
  std::unique_ptr<TCounts> counts_;
  int width_ = 0;
  int rows_ = 0;
  bool broken_ = false;
};
// The same counts of a packed picture.
void CountHistograms(const TPackedBitmap& picture, THistograms& hist);

// 256 values: table[j] / pixelCount * 100. All zero when pixelCount is 0,
// since an empty picture has no shares to show.
std::vector<double> PercentSeries(const THistTable& table, uint64_t pixelCount);

}  // namespace lumaro
