// The fitted view made ahead on a worker: it holds the very pixels the view's
// tile cache would render for the layout the view gives the picture, and a
// cache that adopts it draws from it without resampling.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/ImageFixtures.h"
#include "view/FittedView.h"
#include "view/ScaledCache.h"

namespace lumaro::test {
namespace {
namespace fitted_view_test {

std::vector<TColor32> Rendered(const TScaledCache& cache) {
  const TScaledKey& k = cache.Key();
  std::vector<TColor32> out(size_t(k.ScaledW) * size_t(k.ScaledH), 0);
  cache.CopyRect({0, 0, k.ScaledW, k.ScaledH}, out.data(), size_t(k.ScaledW));
  return out;
}

std::vector<TColor32> Pixels(const TBitmap32& b) {
  std::vector<TColor32> out;
  for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + b.Width());
  return out;
}

TEST(FittedView, SameLayoutAndPixelsAsTheViewsOwnTiles) {
  struct TCase {
    const char* Name;
    int W, H;
    TViewFit Fit;
  };
  // Odd sizes, so that rounding of the scaled size and tile edges both show.
  const TCase cases[] = {
      {"fit wide", 1003, 611, {false, 1.0f, 0, 400, 300, 2, 15, 0}},
      {"fit tall", 433, 1201, {false, 1.0f, 0, 400, 300, 2, 15, 3}},
      {"fit with over-size", 1003, 611, {false, 1.0f, 6, 517, 389, 0, 15, 6}},
      {"user zoom out", 701, 509, {true, 0.37f, 0, 400, 300, 2, 15, 4}},
      {"user zoom in past a tile", 201, 150, {true, 2.5f, 0, 400, 300, 2, 15, 2}},
  };
  for (const TCase& c : cases)
    for (int filter = 0; filter <= 6; ++filter) {
      SCOPED_TRACE(testing::Message() << c.Name << ", filter " << filter);
      const TBitmap32 src = PhotoLikeBitmap(c.W, c.H);
      TViewFit fit = c.Fit;
      fit.Filter = filter;
      TFittedView fitted;
      MakeFittedView(src, fit, fitted);
      const TViewLayout layout = FitLayout(fit, c.W, c.H);
      ASSERT_EQ(fitted.Pixels.Width(), layout.ScaledW);
      ASSERT_EQ(fitted.Pixels.Height(), layout.ScaledH);
      ASSERT_EQ(fitted.Scale, layout.DisplayScale);
      ASSERT_EQ(fitted.Filter, filter);

      TScaledCache viewCache;
      const TPixelRect whole{0, 0, layout.ScaledW, layout.ScaledH};
      viewCache.Prepare(src, layout.DisplayScale, filter, layout.ScaledW, layout.ScaledH, whole);
      const std::vector<TColor32> expected = Rendered(viewCache);
      EXPECT_TRUE(Pixels(fitted.Pixels) == expected) << "the fitted view differs from the view's tiles";

      TScaledCache adopted;
      adopted.Adopt(src, fitted.Scale, fitted.Filter, fitted.Pixels);
      adopted.Prepare(src, layout.DisplayScale, filter, layout.ScaledW, layout.ScaledH, whole);
      EXPECT_EQ(adopted.RenderedTiles(), 0u) << "the view resampled although the fitted view fits";
      EXPECT_TRUE(Rendered(adopted) == expected);
    }
}

TEST(FittedView, NoneForAPictureDrawnAtItsOwnSize) {
  const TBitmap32 src = PhotoLikeBitmap(120, 80);
  TFittedView fitted;
  fitted.Pixels.SetSize(5, 5);
  MakeFittedView(src, {false, 1.0f, 0, 400, 300, 2, 15, 6}, fitted);
  EXPECT_TRUE(fitted.Pixels.Empty());
  EXPECT_EQ(fitted.Filter, -1);
}

TEST(FittedView, AnAdoptedViewGoesWhenTheKeyChanges) {
  TBitmap32 src = PhotoLikeBitmap(900, 600);
  const TViewFit fit{false, 1.0f, 0, 400, 300, 2, 15, 1};
  TFittedView fitted;
  MakeFittedView(src, fit, fitted);
  const TViewLayout layout = FitLayout(fit, 900, 600);
  const TPixelRect whole{0, 0, layout.ScaledW, layout.ScaledH};
  // The picture edited after adoption, and another filter: both render anew.
  TScaledCache cache;
  cache.Adopt(src, fitted.Scale, fitted.Filter, fitted.Pixels);
  src.Clear(Color32(1, 2, 3));
  src.Changed();
  cache.Prepare(src, layout.DisplayScale, 1, layout.ScaledW, layout.ScaledH, whole);
  EXPECT_GT(cache.RenderedTiles(), 0u);
  EXPECT_EQ(Rendered(cache)[0], Color32(1, 2, 3));

  TScaledCache other;
  src = PhotoLikeBitmap(900, 600);
  other.Adopt(src, fitted.Scale, fitted.Filter, fitted.Pixels);
  other.Prepare(src, layout.DisplayScale, 2, layout.ScaledW, layout.ScaledH, whole);
  EXPECT_GT(other.RenderedTiles(), 0u);
}

// The next picture's tiles, adopted or rendered, go into the memory of the
// former picture's tiles: they show the new pixels whatever size and content
// the former tiles had.
TEST(FittedView, NewKeysTilesShowTheirOwnPixelsInTheFormerTilesMemory) {
  const TBitmap32 first = PhotoLikeBitmap(700, 520), second = PhotoLikeBitmap(650, 610), third = PhotoLikeBitmap(333, 999);
  TScaledCache cache;
  cache.Prepare(first, 1.0f, 2, 700, 520, {0, 0, 700, 520});
  ASSERT_GT(cache.TileCount(), 4u);

  const TViewFit fit{false, 1.0f, 0, 400, 300, 2, 15, 3};
  TFittedView fitted;
  MakeFittedView(second, fit, fitted);
  ASSERT_FALSE(fitted.Pixels.Empty());
  cache.Adopt(second, fitted.Scale, fitted.Filter, fitted.Pixels);
  EXPECT_TRUE(Rendered(cache) == Pixels(fitted.Pixels));

  cache.Prepare(third, 1.0f, 0, 333, 999, {0, 0, 333, 999});
  EXPECT_TRUE(Rendered(cache) == Pixels(third));
}

}  // namespace fitted_view_test
}  // namespace
}  // namespace lumaro::test
