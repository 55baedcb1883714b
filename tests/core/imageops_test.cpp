// The pixel rules of the seven picture commands.
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "base/CpuFeatures.h"
#include "histogram/Histogram.h"
#include "picture/ImageOps.h"
#include "support/PixelCompare.h"
#include "support/RowWorkersGuard.h"

namespace lumaro {
namespace {
namespace imageops_test {

// A picture whose every pixel differs, alpha included, at an awkward size.
TBitmap32 Noise(int w, int h, unsigned seed = 7) {
  TBitmap32 b(w, h);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < b.PixelCount(); ++i) b.Bits()[i] = rng();
  return b;
}

using test::SamePixels;

TBitmap32 OneColour(int w, int h, TColor32 c) {
  TBitmap32 b(w, h);
  b.Clear(c);
  return b;
}

// Equalize works from the counts it is handed, so they are taken from the picture right before the
// call. Tests that need outdated counts call Equalize themselves.
void EqualizeNow(TBitmap32& b) {
  THistograms h;
  CountHistograms(b, h);
  Equalize(b, h.Lum);
}

TEST(ImageOps, RotationsMovePixelsWhereTheRuleSays) {
  const TBitmap32 start = Noise(47, 33);
  TBitmap32 right = start, left = start;
  RotateRight(right);
  RotateLeft(left);
  // A quarter turn swaps the sides, so the 47 x 33 picture becomes 33 x 47.
  ASSERT_EQ(right.Width(), 33);
  ASSERT_EQ(right.Height(), 47);
  ASSERT_EQ(left.Width(), 33);
  ASSERT_EQ(left.Height(), 47);
  for (int y = 0; y < 33; ++y)
    for (int x = 0; x < 47; ++x) {
      // For the top left pixel (0, 0) this reads (32, 0), the top right corner, after a right
      // turn; the line below reads (0, 46), the bottom left corner, after a left turn.
      ASSERT_EQ(right.Pixel(33 - 1 - y, x), start.Pixel(x, y)) << x << "," << y;
      ASSERT_EQ(left.Pixel(y, 47 - 1 - x), start.Pixel(x, y)) << x << "," << y;
    }
}

TEST(ImageOps, FourTurnsOrOneEachWayGiveTheStartBack) {
  // Sizes across the block edges of the cache-blocked turn.
  for (auto [w, h] : {std::pair{1, 1}, {3, 2}, {64, 64}, {65, 130}, {200, 7}}) {
    const TBitmap32 start = Noise(w, h);
    // One scratch picture serves all the turns of a size. What an earlier turn left in it, with
    // the sides the other way round, must not show in a later result.
    TBitmap32 b = start, scratch;
    for (int i = 0; i < 4; ++i) RotateRight(b, scratch);
    EXPECT_TRUE(SamePixels(b, start)) << w << "x" << h;
    // The picture equals the start again at this point if the check above held, so the left turns
    // are tested from the same pixels.
    for (int i = 0; i < 4; ++i) RotateLeft(b, scratch);
    EXPECT_TRUE(SamePixels(b, start)) << w << "x" << h;
    RotateLeft(b, scratch);
    RotateRight(b, scratch);
    EXPECT_TRUE(SamePixels(b, start)) << w << "x" << h;
  }
  // The call without a scratch picture must swap the sides as well; unequal sides make that
  // visible.
  TBitmap32 small = Noise(3, 2);
  RotateRight(small);
  EXPECT_EQ(small.Width(), 2);
  EXPECT_EQ(small.Height(), 3);
}

TEST(ImageOps, FlipsMirrorInPlace) {
  // Odd and even sides both occur: with width 5 the middle column 2 maps to 5 - 1 - 2 = 2 and must
  // stay in place, while with width 4 every column has a partner.
  for (auto [w, h] : {std::pair{1, 1}, {5, 4}, {4, 5}}) {
    const TBitmap32 start = Noise(w, h);
    TBitmap32 hb = start, vb = start;
    FlipHorizontal(hb);
    FlipVertical(vb);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        EXPECT_EQ(hb.Pixel(w - 1 - x, y), start.Pixel(x, y));
        EXPECT_EQ(vb.Pixel(x, h - 1 - y), start.Pixel(x, y));
      }
  }
}

TEST(ImageOps, InvertFlipsEveryBitAlphaIncluded) {
  const TBitmap32 start = Noise(13, 9);
  TBitmap32 b = start;
  Invert(b);
  for (size_t i = 0; i < b.PixelCount(); ++i) ASSERT_EQ(b.Bits()[i], ~start.Bits()[i]);
  // A second inversion must restore everything, alpha included, which works only because no bit is
  // lost in the first.
  Invert(b);
  EXPECT_TRUE(SamePixels(b, start));

  TBitmap32 opaque = OneColour(3, 3, Color32(10, 20, 30));
  Invert(opaque);
  for (size_t i = 0; i < opaque.PixelCount(); ++i) EXPECT_EQ(AlphaOf(opaque.Bits()[i]), 0);
}

// The weights 61, 174 and 21 add up to 256, so white stays at 255 after the shift by 8. The shift
// rounds down: full red gives 61 * 255 = 15555 and so 60, and (100, 50, 200) gives 19000 and so
// 74.
TEST(ImageOps, GreyUsesTheWeightsAndMakesAlphaOpaque) {
  struct TCase {
    TColor32 in;
    uint8_t grey;
  } cases[] = {
      {Color32(255, 255, 255), 255}, {Color32(255, 0, 0), 60},          {Color32(0, 255, 0), 173},
      {Color32(0, 0, 255), 20},      {Color32(255, 255, 255, 0), 255},  {Color32(0, 0, 0, 17), 0},
      {Color32(100, 50, 200), uint8_t((61 * 100 + 174 * 50 + 21 * 200) >> 8)},
  };
  for (const TCase& c : cases) {
    TBitmap32 b = OneColour(1, 1, c.in);
    GrayScale(b);
    // Multiplying by 0x010101 copies the grey value into all three channel bytes: 74, or 0x4A,
    // becomes 0x4A4A4A.
    EXPECT_EQ(b.Pixel(0, 0), 0xFF000000u + c.grey * 0x010101u) << std::hex << c.in;
  }
  // Many pixels, as the wide pass sees them, and an odd tail.
  const TBitmap32 start = Noise(7, 3);
  TBitmap32 b = start;
  GrayScale(b);
  for (size_t i = 0; i < b.PixelCount(); ++i) {
    const TColor32 c = start.Bits()[i];
    const uint32_t grey = (61u * RedOf(c) + 174u * GreenOf(c) + 21u * BlueOf(c)) >> 8;
    ASSERT_EQ(b.Bits()[i], 0xFF000000u + grey * 0x010101u) << i;
  }
}

TEST(ImageOps, EqualizeRoundsHalvesToEvenAndCaps) {
  TBitmap32 bw(2, 2);
  bw.SetPixel(0, 0, Color32(0, 0, 0));
  bw.SetPixel(1, 0, Color32(0, 0, 0));
  bw.SetPixel(0, 1, Color32(255, 255, 255));
  bw.SetPixel(1, 1, Color32(255, 255, 255));
  // Two of the four pixels are black, so entry 0 is 255 * 2 / 4 = 127.5.
  EqualizeNow(bw);
  EXPECT_EQ(bw.Pixel(0, 0), Color32(128, 128, 128));  // 127.5 to the even 128
  EXPECT_EQ(bw.Pixel(1, 1), Color32(255, 255, 255));

  // With a single colour all pixels lie at or below its luminance, so the grey 100 goes to 255.
  // Its alpha of 9 must come back as 255 too.
  TBitmap32 grey = OneColour(4, 3, Color32(100, 100, 100, 9));
  EqualizeNow(grey);
  for (size_t i = 0; i < grey.PixelCount(); ++i) EXPECT_EQ(grey.Bits()[i], Color32(255, 255, 255));

  // The luminance of pure red is 85. Entries below 85 are 0 and those from 85 up are 255, so the
  // channels 0 and 255 map to themselves.
  TBitmap32 red = OneColour(4, 3, Color32(255, 0, 0));
  EqualizeNow(red);
  for (size_t i = 0; i < red.PixelCount(); ++i) EXPECT_EQ(red.Bits()[i], Color32(255, 0, 0));

  // An odd half: with N = 6 and C = 1 the value is 42.5, which goes to 42.
  std::array<uint32_t, 256> lum{};
  lum[10] = 1;
  lum[200] = 5;
  // An entry is 255 * C / N, where C counts the pixels with a luminance up to that index. Nothing
  // lies at or below 9, one pixel at or below 10 and still one at 199, and all six at 200.
  const auto t = EqualizeTable(lum, 6);
  EXPECT_EQ(t[9], 0);
  EXPECT_EQ(t[10], 42);
  EXPECT_EQ(t[199], 42);
  EXPECT_EQ(t[200], 255);
}

TEST(ImageOps, EqualizeOfOnePixelSplitsChannelsAtItsLuminance) {
  // (200, 90, 40): luminance 110; channels at or above it go to 255.
  TBitmap32 b = OneColour(1, 1, Color32(200, 90, 40, 3));
  EqualizeNow(b);
  EXPECT_EQ(b.Pixel(0, 0), Color32(255, 0, 0));
  // The sum 329 divides to 109, so even the lowest channel, 109, reaches the luminance and goes to
  // 255.
  TBitmap32 same = OneColour(1, 1, Color32(110, 110, 109));  // luminance 109
  EqualizeNow(same);
  EXPECT_EQ(same.Pixel(0, 0), Color32(255, 255, 255));
  for (bool right : {true, false}) {
    TBitmap32 one = OneColour(1, 1, Color32(1, 2, 3));
    right ? RotateRight(one) : RotateLeft(one);
    EXPECT_EQ(one.Width(), 1);
    EXPECT_EQ(one.Pixel(0, 0), Color32(1, 2, 3));
  }
}

TEST(ImageOps, EqualizeTwiceUsesTheCountsOfTheFirstResult) {
  TBitmap32 b(4, 1);
  b.SetPixel(0, 0, Color32(0, 0, 0));
  b.SetPixel(1, 0, Color32(60, 60, 60));
  b.SetPixel(2, 0, Color32(60, 60, 60));
  b.SetPixel(3, 0, Color32(255, 255, 255));
  THistograms before;
  CountHistograms(b, before);
  EqualizeNow(b);  // 0 -> 64 (63.75), 60 -> 191 (191.25), 255 -> 255
  EXPECT_EQ(b.Pixel(0, 0), Color32(64, 64, 64));
  EXPECT_EQ(b.Pixel(1, 0), Color32(191, 191, 191));
  // Both copies start from the first result and differ only in the counts used. In the old counts
  // three of four pixels, 0 and twice 60, lie at or below 64, which gives 191.25; in the new ones
  // just one does, which gives 63.75.
  TBitmap32 stale = b;
  EqualizeNow(b);  // the new counts: 64 -> 64, 191 -> 191
  Equalize(stale, before.Lum);  // the old counts would move 64 up to 191
  EXPECT_EQ(b.Pixel(0, 0), Color32(64, 64, 64));
  EXPECT_EQ(b.Pixel(1, 0), Color32(191, 191, 191));
  EXPECT_EQ(stale.Pixel(0, 0), Color32(191, 191, 191));
}

TEST(ImageOps, EveryOperationSignalsTheChange) {
  using TOp = void (*)(TBitmap32&);
  // The turns can also be called with a scratch picture, so lambdas wrap the one-argument call to
  // fit the pointer type. The others already have the right signature.
  const TOp ops[] = {
      [](TBitmap32& b) { RotateRight(b); }, [](TBitmap32& b) { RotateLeft(b); }, FlipHorizontal, FlipVertical,
      Invert, GrayScale, EqualizeNow};
  for (TOp op : ops) {
    TBitmap32 b = Noise(4, 3);
    int signals = 0;
    // Set after the picture is filled, so that only the operation itself can raise the count.
    b.OnChange = [&] { ++signals; };
    op(b);
    // One signal for the whole operation, also for turns, which change the size as well as the
    // pixels, and for equalizing, which counts first.
    EXPECT_EQ(signals, 1);
  }
}

// The rules pixel by pixel, written as plainly as they read, to hold the
// split, blocked and wide passes against.
TBitmap32 TurnedByRule(const TBitmap32& s, bool clockwise) {
  // Reads from the source and writes to a separate picture with swapped sides, so no pixel is
  // overwritten before it is read. In a 3 x 2 picture (0, 0) goes to (1, 0) clockwise and to (0,
  // 2) the other way.
  const int w = s.Width(), h = s.Height();
  TBitmap32 d(h, w);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (clockwise)
        d.SetPixel(h - 1 - y, x, s.Pixel(x, y));
      else
        d.SetPixel(y, w - 1 - x, s.Pixel(x, y));
    }
  return d;
}

// Mirrors one coordinate and leaves the other alone: in a 5 x 4 picture (0, 1) goes to (4, 1)
// horizontally and to (0, 2) vertically.
TBitmap32 FlippedByRule(const TBitmap32& s, bool horizontal) {
  const int w = s.Width(), h = s.Height();
  TBitmap32 d(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) d.SetPixel(horizontal ? w - 1 - x : x, horizontal ? y : h - 1 - y, s.Pixel(x, y));
  return d;
}

// Suits rules that depend on nothing but the pixel's own value. Each pixel is read from the copy
// just before it is replaced, so f sees the source value.
template <class F>
TBitmap32 EachPixelByRule(const TBitmap32& s, F f) {
  TBitmap32 d = s;
  for (size_t i = 0; i < d.PixelCount(); ++i) d.Bits()[i] = f(d.Bits()[i]);
  return d;
}

// Takes the counts over the whole source before any pixel is mapped, then sends all three channels
// through the one luminance table. The table comes from EqualizeTable itself, so this yardstick
// checks counting and mapping; the table's own numbers are checked in the rounding test above.
TBitmap32 EqualizedByRule(const TBitmap32& s) {
  std::array<uint32_t, 256> lum{};
  for (size_t i = 0; i < s.PixelCount(); ++i) {
    const TColor32 c = s.Bits()[i];
    ++lum[(RedOf(c) + GreenOf(c) + BlueOf(c)) / 3];
  }
  const auto t = EqualizeTable(lum, s.PixelCount());
  return EachPixelByRule(s, [&](TColor32 c) { return Color32(t[RedOf(c)], t[GreenOf(c)], t[BlueOf(c)]); });
}

// Pairs each level with each thread count, so that the test below needs one loop for both.
std::vector<std::pair<TCpuLevel, int>> LevelsAndThreads() {
  std::vector<std::pair<TCpuLevel, int>> out;
  for (TCpuLevel level : {TCpuLevel::Baseline, TCpuLevel::Avx2, TCpuLevel::Avx512Vbmi})
    for (int threads : kSplitThreadCounts) out.emplace_back(level, threads);
  return out;
}

TEST(ImageOps, SplitOverThreadsGivesThePlainResult) {
  // 1 x 1; heights below the thread count; odd sizes off every block and
  // vector width; sides that are multiples of 16; and a picture big enough
  // (2 MB) to sit in page-aligned memory, where turns stream whole lines.
  const std::pair<int, int> sizes[] = {{1, 1},   {5, 1},   {1, 5},   {9, 2},    {17, 3},
                                       {37, 7},  {48, 32}, {70, 53}, {129, 33}, {1024, 512}};
  // Each instruction set the processor has, the narrower ones included.
  struct TLevelGuard {
    // The limit outlives this test, so it is saved here and put back by the destructor. That also
    // happens when a failing ASSERT leaves the test body early.
    TCpuLevel saved = CpuLevelLimit();
    ~TLevelGuard() { LimitCpuLevel(saved); }
  } levelGuard;
  for (auto [level, threads] : LevelsAndThreads()) {
    LimitCpuLevel(level);
    TRowWorkersGuard guard(threads);
    for (auto [w, h] : sizes) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << " on " << threads << " threads, level " << int(level));
      // Seeded by size alone: each level and thread count works on the same pixels for a given
      // size, so a failure at just one of them points to that pass.
      const TBitmap32 start = Noise(w, h, unsigned(w * 31 + h));
      TBitmap32 b = start, scratch;
      RotateRight(b, scratch);
      ASSERT_TRUE(SamePixels(b, TurnedByRule(start, true)));
      // Every operation starts again from the untouched picture, so its result depends on no
      // earlier one. Only the scratch picture is carried over, from the right turn to the left.
      b = start;
      RotateLeft(b, scratch);
      ASSERT_TRUE(SamePixels(b, TurnedByRule(start, false)));
      b = start;
      FlipHorizontal(b);
      ASSERT_TRUE(SamePixels(b, FlippedByRule(start, true)));
      b = start;
      FlipVertical(b);
      ASSERT_TRUE(SamePixels(b, FlippedByRule(start, false)));
      b = start;
      Invert(b);
      ASSERT_TRUE(SamePixels(b, EachPixelByRule(start, [](TColor32 c) { return c ^ 0xFFFFFFFFu; })));
      b = start;
      GrayScale(b);
      ASSERT_TRUE(SamePixels(b, EachPixelByRule(start, [](TColor32 c) {
        // The weighted sum is at most 256 * 255, so after the shift the value fits in eight bits.
        const uint8_t grey = uint8_t((61 * RedOf(c) + 174 * GreenOf(c) + 21 * BlueOf(c)) >> 8);
        return Color32(grey, grey, grey);
      })));
      b = start;
      EqualizeNow(b);
      ASSERT_TRUE(SamePixels(b, EqualizedByRule(start)));
    }
  }
}

}  // namespace imageops_test
}  // namespace
}  // namespace lumaro
