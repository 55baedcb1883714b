// The magnifier lens on known buffers, and the geometry of its frame.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "support/RowWorkersGuard.h"
#include "view/Lens.h"

namespace lumaro {
namespace {
namespace lens_test {

TBitmap32 Noise(int w, int h) {
  TBitmap32 b(w, h);
  std::mt19937 rng(21);
  for (size_t i = 0; i < b.PixelCount(); ++i) b.Bits()[i] = rng() | 0xFF000000u;
  return b;
}

TLensSettings Settings(int opacity, int magnification, int rotation, bool interpolate = false) {
  TLensSettings s;
  s.Opacity = opacity;
  s.Magnification = magnification;
  s.Rotation = rotation;
  s.Interpolate = interpolate;
  return s;
}

// Pixels of [l, r) x [t, b) further than the bevel from its edges.
template <class F>
void ForInside(int l, int t, int r, int b, F f) {
  for (int y = t + kBevelWidth; y < b - kBevelWidth; ++y)
    for (int x = l + kBevelWidth; x < r - kBevelWidth; ++x) f(x, y);
}

TEST(Lens, FactorIsTenToThePositionOverFifty) {
  EXPECT_EQ(LensFactor(0), 1.0f);
  EXPECT_NEAR(LensFactor(10), 1.585f, 0.001f);
  EXPECT_NEAR(LensFactor(50), 10.0f, 1e-5f);
}

TEST(Lens, WithoutMagnificationTheInsideIsUnchanged) {
  // Quarter-pixel edges round to the same integer rectangle; at a factor of
  // 1 every lens pixel samples the pixel beneath it, with either resampler.
  for (bool interpolate : {false, true}) {
    const TBitmap32 start = Noise(100, 80);
    TBitmap32 b = start;
    PaintLens(b, {20.25f, 9.75f, 80.25f, 70.25f}, Settings(255, 0, 0, interpolate));
    ForInside(20, 10, 80, 70, [&](int x, int y) { ASSERT_EQ(b.Pixel(x, y), start.Pixel(x, y)) << x << "," << y; });
    // Outside the lens nothing moves.
    EXPECT_EQ(b.Pixel(19, 40), start.Pixel(19, 40));
    EXPECT_EQ(b.Pixel(80, 40), start.Pixel(80, 40));
  }
}

TEST(Lens, PositiveRotationTurnsTheContentClockwise) {
  // A marker right of the lens centre (50, 40), on the row just below it,
  // shows below the centre at +90, just left of it, and above it at -90,
  // just right of it.
  for (int rotation : {90, -90}) {
    TBitmap32 b(100, 80);
    b.Clear(Color32(0, 0, 255));
    for (int x = 60; x < 66; ++x) b.SetPixel(x, 40, Color32(255, 0, 0));
    PaintLens(b, {20, 10, 80, 70}, Settings(255, 0, rotation));
    for (int d = 10; d < 16; ++d) {
      const int x = rotation > 0 ? 49 : 50, y = rotation > 0 ? 40 + d : 39 - d;
      EXPECT_EQ(b.Pixel(x, y), Color32(255, 0, 0)) << rotation << " " << d;
    }
    EXPECT_EQ(b.Pixel(62, 40), Color32(0, 0, 255)) << rotation;  // gone from its old place
  }
}

TEST(Lens, MagnificationFiftyEnlargesTenfold) {
  TBitmap32 b(100, 100);
  b.Clear(Color32(0, 0, 0));
  b.SetPixel(50, 50, Color32(255, 255, 255));
  PaintLens(b, {30, 30, 70, 70}, Settings(255, 50, 0));
  int white = 0;
  ForInside(30, 30, 70, 70, [&](int x, int y) { white += b.Pixel(x, y) == Color32(255, 255, 255); });
  EXPECT_EQ(white, 100);
  EXPECT_EQ(b.Pixel(50, 50), Color32(255, 255, 255));
  EXPECT_EQ(b.Pixel(59, 59), Color32(255, 255, 255));
  EXPECT_EQ(b.Pixel(60, 59), Color32(0, 0, 0));
}

TEST(Lens, OpacityZeroLeavesOnlyTheBevel) {
  const TBitmap32 start = Noise(90, 90);
  TBitmap32 b = start;
  PaintLens(b, {10, 10, 70, 70}, Settings(0, 30, 45, true));
  ForInside(10, 10, 70, 70, [&](int x, int y) { ASSERT_EQ(b.Pixel(x, y), start.Pixel(x, y)); });
  EXPECT_NE(b.Pixel(40, 10), start.Pixel(40, 10));
}

TEST(Lens, BevelRingsHaveTheirAlphas) {
  // White blended onto black at alpha a gives a; black onto white gives 255 - a.
  const int light[] = {179, 138, 97, 56, 15};
  const int shadow[] = {89, 68, 48, 28, 7};
  TBitmap32 dark(60, 60), bright(60, 60);
  dark.Clear(Color32(0, 0, 0));
  bright.Clear(Color32(255, 255, 255));
  PaintLens(dark, {10, 10, 50, 50}, Settings(0, 10, 0));
  PaintLens(bright, {10, 10, 50, 50}, Settings(0, 10, 0));
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(BevelLightAlpha(k), light[k]);
    EXPECT_EQ(BevelShadowAlpha(k), shadow[k]);
    EXPECT_EQ(RedOf(dark.Pixel(30, 10 + k)), light[k]) << "top " << k;
    EXPECT_EQ(RedOf(dark.Pixel(10 + k, 30)), light[k]) << "left " << k;
    EXPECT_EQ(RedOf(bright.Pixel(30, 49 - k)), 255 - shadow[k]) << "bottom " << k;
    EXPECT_EQ(RedOf(bright.Pixel(49 - k, 30)), 255 - shadow[k]) << "right " << k;
  }
  // Top row across the full width: both top corners are light; the bottom
  // row takes the bottom corners.
  EXPECT_EQ(RedOf(dark.Pixel(49, 10)), 179);
  EXPECT_EQ(RedOf(bright.Pixel(10, 49)), 255 - 89);
  EXPECT_EQ(dark.Pixel(30, 15), Color32(0, 0, 0));  // inside the bevel
}

TEST(Lens, BeyondTheBufferATurnedLensShowsBlack) {
  // The lens hangs over the bottom right corner of a white buffer; turned by
  // 45 degrees, the lens pixel at (70, 98) samples below the buffer.
  for (int rotation : {0, 45}) {
    TBitmap32 b(100, 100);
    b.Clear(Color32(255, 255, 255));
    PaintLens(b, {60, 60, 140, 140}, Settings(255, 0, rotation, rotation != 0));
    EXPECT_EQ(b.Pixel(70, 98), rotation ? Color32(0, 0, 0) : Color32(255, 255, 255)) << rotation;
  }
}

TEST(Lens, ANewLensIsA320SquareAroundThePixel) {
  EXPECT_EQ(NewLensLocation(100, 50), (TFloatRect{-60, -110, 260, 210}));
}

TEST(Lens, CtrlResizesAboutTheCentre) {
  const TFloatRect old{0, 0, 320, 320};
  struct TCase {
    TDragState state;
    float dx, dy;
    bool ctrl;
    TFloatRect want;
  } cases[] = {
      {TDragState::Left, 20, 0, true, {20, 0, 300, 320}},
      {TDragState::Left, 20, 0, false, {20, 0, 320, 320}},
      {TDragState::BottomRight, 30, -40, true, {-30, 40, 350, 280}},
      {TDragState::Top, 0, 500, true, {0, 158, 320, 162}},   // at least 4 high
      {TDragState::Left, 500, 0, false, {319, 0, 320, 320}},  // at least 1 wide
      {TDragState::Move, 15, 5, true, {15, 5, 335, 325}},
  };
  for (const TCase& c : cases) {
    const TFloatRect proposed = FrameDrag(old, c.state, c.dx, c.dy);
    EXPECT_EQ(LensResizing(old, proposed, c.state, c.ctrl), c.want) << int(c.state) << " " << c.ctrl;
  }
}

TEST(Lens, SplitOverThreadsPaintsTheSamePixels) {
  // Lenses of one pixel, of fewer rows than threads, of odd sides, turned
  // and half outside the buffer, each painted on one thread and on several.
  const TFloatRect rects[] = {{10, 10, 11, 11}, {5, 5, 25, 7}, {20.4f, 3.6f, 57.5f, 40.5f}, {-15, 30, 25, 75}};
  const TBitmap32 frame = Noise(64, 48);
  for (const TFloatRect& r : rects)
    for (bool interpolate : {false, true}) {
      const TLensSettings s = Settings(180, 20, 33, interpolate);
      TBitmap32 single = frame;
      {
        TRowWorkersGuard guard(1);
        PaintLens(single, r, s);
      }
      for (int threads : kSplitThreadCounts) {
        TRowWorkersGuard guard(threads);
        TBitmap32 split = frame;
        PaintLens(split, r, s);
        for (size_t i = 0; i < split.PixelCount(); ++i)
          ASSERT_EQ(split.Bits()[i], single.Bits()[i]) << r.Left << "," << r.Top << " on " << threads;
      }
    }
}

TEST(Lens, AClippedLensIsThePartOfTheWholeOne) {
  // Each clip of a lens holds exactly the pixels the whole lens has there,
  // for lenses turned, magnified and hanging over the buffer's edges.
  const TBitmap32 source = Noise(64, 48);
  const TFloatRect rects[] = {{20.4f, 3.6f, 57.5f, 40.5f}, {-15, 30, 25, 75}, {-40, -30, 110, 90}};
  const TPixelRect clips[] = {{0, 0, 64, 48}, {10, 7, 11, 8}, {-5, 20, 30, 200}, {33, -9, 64, 17}};
  for (const TFloatRect& r : rects)
    for (bool interpolate : {false, true}) {
      const TLensSettings s = Settings(255, 37, -71, interpolate);
      const TLensPatch whole = RenderLens(source, r, s, {-1000, -1000, 1000, 1000});
      ASSERT_EQ(whole.Pixels.Width(), int(std::nearbyint(r.Right)) - int(std::nearbyint(r.Left)));
      for (const TPixelRect& clip : clips) {
        const TLensPatch part = RenderLens(source, r, s, clip);
        if (part.Pixels.Empty()) continue;
        EXPECT_GE(part.Left, clip.Left);
        EXPECT_LE(part.Left + part.Pixels.Width(), clip.Right);
        for (int y = 0; y < part.Pixels.Height(); ++y)
          for (int x = 0; x < part.Pixels.Width(); ++x)
            ASSERT_EQ(part.Pixels.Pixel(x, y),
                      whole.Pixels.Pixel(x + part.Left - whole.Left, y + part.Top - whole.Top))
                << r.Left << " clip " << clip.Left << "," << clip.Top << " at " << x << "," << y;
      }
    }
}

TEST(Lens, AtAHugeZoomOnlyTheVisiblePartIsMade) {
  // A lens 200000 pixels a side around a 64 x 48 view (a large lens at the
  // highest zoom): the lens pixels made are the view's, and at a factor of 1
  // the view shows what it showed, its bevel far outside.
  const TBitmap32 start = Noise(64, 48);
  const TFloatRect huge{-100000, -100000, 100000, 100000};
  const TLensPatch patch = RenderLens(start, huge, Settings(255, 0, 0), {0, 0, 64, 48});
  EXPECT_EQ(patch.Pixels.Width(), 64);
  EXPECT_EQ(patch.Pixels.Height(), 48);
  EXPECT_LE(patch.Pixels.Capacity(), start.PixelCount() * 4);  // bytes
  TBitmap32 b = start;
  ASSERT_NO_THROW(PaintLens(b, huge, Settings(255, 0, 0)));
  for (size_t i = 0; i < b.PixelCount(); ++i) ASSERT_EQ(b.Bits()[i], start.Bits()[i]) << i;
  // Beyond the range a lens can have, nothing is drawn rather than
  // something wrong.
  ASSERT_NO_THROW(PaintLens(b, {-1e30f, 0, 1e30f, 10}, Settings(255, 20, 10)));
  ASSERT_NO_THROW(PaintLens(b, {0, 0, std::numeric_limits<float>::infinity(), 10}, Settings(255, 20, 10)));
  for (size_t i = 0; i < b.PixelCount(); ++i) ASSERT_EQ(b.Bits()[i], start.Bits()[i]) << i;
}

}  // namespace lens_test
}  // namespace
}  // namespace lumaro
