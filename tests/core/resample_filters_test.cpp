// The seven stretch filters: flat areas, lines, ramps, edges of the picture,
// alpha, and the rectangle renderer agreeing with the whole one.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

#include "picture/Resamplers.h"
#include "support/RowWorkersGuard.h"

namespace lumaro {
namespace {
namespace resample_filters_test {

TBitmap32 Filled(int w, int h, TColor32 c) {
  TBitmap32 b(w, h);
  b.Clear(c);
  return b;
}

TBitmap32 Noise(int w, int h, unsigned seed, bool opaque) {
  TBitmap32 b(w, h);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < b.PixelCount(); ++i) {
    TColor32 c = rng();
    if (opaque) c |= 0xff000000u;
    b.Bits()[i] = c;
  }
  return b;
}

std::string Name(int f) { return StretchFilterName(f); }

TEST(ResampleFilters, NamesInPreferencesOrder) {
  const char* expected[] = {"Nearest", "Draft", "Linear", "Cosine", "Spline", "Lanczos", "Mitchell"};
  for (int f = 0; f < kStretchFilterCount; ++f) EXPECT_EQ(Name(f), expected[f]);
  EXPECT_THROW(StretchFilterName(7), std::out_of_range);
  EXPECT_THROW(StretchFilterName(-1), std::out_of_range);
}

struct TSizeCase {
  int sw, sh, dw, dh;
};
const TSizeCase kSizes[] = {
    {1, 1, 1, 1},   {1, 1, 5, 3},    {7, 5, 1, 1},   {7, 5, 3, 2},     {7, 5, 15, 11},
    {64, 48, 16, 12}, {13, 9, 40, 27}, {100, 3, 7, 9}, {3, 100, 9, 7}, {250, 170, 249, 171},
};

TEST(ResampleFilters, FlatPictureStaysFlatWithItsAlpha) {
  const TColor32 c = Color32(200, 17, 99, 0x80);
  for (int f = 0; f < kStretchFilterCount; ++f)
    for (const auto& s : kSizes) {
      SCOPED_TRACE(Name(f) + " " + std::to_string(s.sw) + "x" + std::to_string(s.sh) + " -> " +
                   std::to_string(s.dw) + "x" + std::to_string(s.dh));
      TBitmap32 dst;
      ResampleBitmap(Filled(s.sw, s.sh, c), dst, s.dw, s.dh, f);
      ASSERT_EQ(dst.Width(), s.dw);
      ASSERT_EQ(dst.Height(), s.dh);
      for (size_t i = 0; i < dst.PixelCount(); ++i) ASSERT_EQ(dst.Bits()[i], c) << "pixel " << i;
    }
}

TEST(ResampleFilters, OpaquePicturesStayOpaqueDespiteOvershoot) {
  // Lanczos and Mitchell ring past sharp edges; alpha must still clamp to 255.
  const TBitmap32 src = Noise(31, 17, 7, true);
  for (int f = 0; f < kStretchFilterCount; ++f)
    for (auto [dw, dh] : {std::pair{93, 51}, {12, 7}, {40, 9}}) {
      TBitmap32 dst;
      ResampleBitmap(src, dst, dw, dh, f);
      for (size_t i = 0; i < dst.PixelCount(); ++i)
        ASSERT_EQ(AlphaOf(dst.Bits()[i]), 255) << Name(f) << " pixel " << i;
    }
}

// A one-pixel dark line in the middle column of a light picture.
TBitmap32 VerticalLine(int w, int h) {
  TBitmap32 b = Filled(w, h, Color32(240, 240, 240));
  for (int y = 0; y < h; ++y) b.SetPixel(w / 2, y, Color32(0, 0, 0));
  return b;
}

TEST(ResampleFilters, ThinLineStaysCentredAndVisible) {
  const TBitmap32 src = VerticalLine(9, 4);
  for (int f = 0; f < kStretchFilterCount; ++f)
    for (int dw : {27, 20, 5, 4, 3}) {
      SCOPED_TRACE(Name(f) + " to width " + std::to_string(dw));
      TBitmap32 dst;
      ResampleBitmap(src, dst, dw, 4, f);
      // Mirror-symmetric input gives mirror-symmetric output (a half-pixel
      // mapping slip would shift the line to one side).
      for (int x = 0; x < dw; ++x) {
        const int a = GreenOf(dst.Pixel(x, 1)), b = GreenOf(dst.Pixel(dw - 1 - x, 1));
        ASSERT_NEAR(a, b, 1) << "column " << x;
      }
      // The line is still there: the middle is darker than the border.
      const int mid = GreenOf(dst.Pixel((dw - 1) / 2, 2));
      const int border = GreenOf(dst.Pixel(0, 2));
      if (!(f == sfNearest && dw == 4)) {  // nearest skips it at 4
        EXPECT_LT(mid, border);
      }
      for (int y = 1; y < 4; ++y) EXPECT_EQ(dst.Pixel(0, y), dst.Pixel(0, 0));
    }
}

TEST(ResampleFilters, NearestCopiesExactPixels) {
  const TBitmap32 src = Noise(10, 6, 3, false);
  for (auto [dw, dh] : {std::pair{25, 13}, {20, 12}, {5, 3}, {3, 5}, {1, 1}}) {
    TBitmap32 dst;
    ResampleBitmap(src, dst, dw, dh, sfNearest);
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x) {
        const int sx = int((x + 0.5) * 10 / dw), sy = int((y + 0.5) * 6 / dh);
        ASSERT_EQ(dst.Pixel(x, y), src.Pixel(sx, sy)) << dw << "x" << dh << " at " << x << "," << y;
      }
  }
  // Doubling gives 2 x 2 blocks of the same word, alpha included.
  TBitmap32 twice;
  ResampleBitmap(src, twice, 20, 12, sfNearest);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(twice.Pixel(x, y), src.Pixel(x / 2, y / 2));
}

TEST(ResampleFilters, HandWorkedValues) {
  // Linear doubling of [0, 200]: output centres fall at -0.25, 0.25, 0.75 and
  // 1.25 source pixels, the outer ones clamped to the edge.
  TBitmap32 two(2, 1);
  two.SetPixel(0, 0, Color32(0, 0, 0));
  two.SetPixel(1, 0, Color32(200, 200, 200));
  TBitmap32 dst;
  ResampleBitmap(two, dst, 4, 1, sfLinear);
  const int linear[] = {0, 50, 150, 200};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(RedOf(dst.Pixel(x, 0)), linear[x]) << x;

  // Draft reduces by averaging areas: 3 -> 2 splits the middle pixel.
  TBitmap32 three(3, 1);
  const int v3[] = {30, 60, 90};
  for (int x = 0; x < 3; ++x) three.SetPixel(x, 0, Color32(v3[x], v3[x], v3[x]));
  ResampleBitmap(three, dst, 2, 1, sfDraft);
  EXPECT_EQ(RedOf(dst.Pixel(0, 0)), 40);
  EXPECT_EQ(RedOf(dst.Pixel(1, 0)), 80);
}

TEST(ResampleFilters, RampsAreReproducedInTheInterior) {
  // Symmetric kernels that sum to one reproduce a linear ramp exactly, so any
  // error in where an output pixel is centred, or in a stretched kernel's
  // weights, shows here.
  const int sw = 200;
  TBitmap32 ramp(sw, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < sw; ++x) ramp.SetPixel(x, y, Color32(20 + x, 20 + x, 20 + x));
  for (int f = 1; f < kStretchFilterCount; ++f)
    for (int dw : {53, 160, 37, 1500}) {
      TBitmap32 dst;
      ResampleBitmap(ramp, dst, dw, 2, f);
      const double step = double(sw) / dw;
      const int margin = int(std::ceil(4 * std::max(step, 1.0) / step)) + 2;
      for (int x = margin; x < dw - margin; ++x) {
        const double centre = (x + 0.5) * step - 0.5;
        ASSERT_NEAR(RedOf(dst.Pixel(x, 1)), 20 + centre, 1.0) << Name(f) << " width " << dw << " x " << x;
      }
    }
}

TEST(ResampleFilters, RectanglesMatchTheWholeRendering) {
  const TBitmap32 src = Noise(37, 23, 11, false);
  const TPixelRect parts[] = {{0, 0, 5, 5}, {3, 7, 29, 11}, {90, 50, 100, 61}, {0, 60, 100, 61}, {99, 0, 100, 61}};
  for (int f = 0; f < kStretchFilterCount; ++f) {
    TBitmap32 whole;
    ResampleBitmap(src, whole, 100, 61, f);
    for (const auto& p : parts) {
      TBitmap32 piece;
      ResampleRect(src, 100, 61, p, piece, f);
      ASSERT_EQ(piece.Width(), p.Width());
      ASSERT_EQ(piece.Height(), p.Height());
      for (int y = 0; y < p.Height(); ++y)
        for (int x = 0; x < p.Width(); ++x)
          ASSERT_EQ(piece.Pixel(x, y), whole.Pixel(p.Left + x, p.Top + y))
              << Name(f) << " rect at " << p.Left << "," << p.Top << " pixel " << x << "," << y;
    }
    // Reduction, and the whole picture rendered as one rectangle.
    ResampleBitmap(src, whole, 11, 7, f);
    TBitmap32 piece;
    ResampleRect(src, 11, 7, TPixelRect{0, 0, 11, 7}, piece, f);
    for (size_t i = 0; i < whole.PixelCount(); ++i) ASSERT_EQ(piece.Bits()[i], whole.Bits()[i]) << Name(f);
  }
}

TEST(ResampleFilters, BandsOverCoresMatchOneBand) {
  // ResampleBitmap splits the rows over the row workers; reduced or enlarged,
  // the bands give the pixels of the whole picture rendered as one rectangle.
  const TBitmap32 sources[] = {Noise(900, 700, 5, false), Noise(90, 70, 6, false)};
  for (int threads : kSplitThreadCounts) {
    TRowWorkersGuard guard(threads);
    for (const TBitmap32& src : sources)
      for (int f : {sfLanczos, sfDraft}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, " << src.Width() << " wide, " << Name(f));
        TBitmap32 whole, single;
        ResampleBitmap(src, whole, 401, 333, f);
        ResampleRect(src, 401, 333, TPixelRect{0, 0, 401, 333}, single, f);
        ASSERT_EQ(whole.Width(), 401);
        for (size_t i = 0; i < whole.PixelCount(); ++i) ASSERT_EQ(whole.Bits()[i], single.Bits()[i]) << i;
      }
  }
}

TEST(ResampleFilters, InterpolatingFiltersKeepTheSameSize) {
  // Spline and Mitchell are smoothing kernels (non-zero at +-1) and so are
  // left out; the view never resamples at 100 % anyway.
  const TBitmap32 src = Noise(19, 8, 2, false);
  for (int f : {sfNearest, sfDraft, sfLinear, sfCosine, sfLanczos}) {
    TBitmap32 dst;
    ResampleBitmap(src, dst, 19, 8, f);
    for (size_t i = 0; i < src.PixelCount(); ++i) ASSERT_EQ(dst.Bits()[i], src.Bits()[i]) << Name(f);
  }
}

TEST(ResampleFilters, BadArgumentsAreRefused) {
  const TBitmap32 src = Filled(4, 4, 0xff000000u);
  TBitmap32 dst;
  EXPECT_THROW(ResampleBitmap(src, dst, 2, 2, 7), std::out_of_range);
  EXPECT_THROW(ResampleBitmap(src, dst, 0, 2, 0), std::invalid_argument);
  EXPECT_THROW(ResampleBitmap(TBitmap32(), dst, 2, 2, 0), std::invalid_argument);
  EXPECT_THROW(ResampleRect(src, 8, 8, TPixelRect{4, 4, 9, 8}, dst, 2), std::invalid_argument);
  EXPECT_THROW(ResampleRect(src, 8, 8, TPixelRect{4, 4, 4, 8}, dst, 2), std::invalid_argument);
}

TEST(ResampleFilters, ResamplingIntoItself) {
  TBitmap32 b = VerticalLine(9, 3);
  const TBitmap32 copy = b;
  TBitmap32 expected;
  ResampleBitmap(copy, expected, 18, 6, sfLinear);
  ResampleBitmap(b, b, 18, 6, sfLinear);
  ASSERT_EQ(b.Width(), 18);
  for (size_t i = 0; i < b.PixelCount(); ++i) ASSERT_EQ(b.Bits()[i], expected.Bits()[i]);
}

}  // namespace resample_filters_test
}  // namespace
}  // namespace lumaro
