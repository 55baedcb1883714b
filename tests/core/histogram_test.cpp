// The four channel counts and the per-cent series the plots show.
#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "histogram/Histogram.h"
#include "picture/ImageOps.h"
#include "support/RowWorkersGuard.h"

namespace lumaro {
namespace {
namespace histogram_test {

// Checks the channel counts and per-cent series in three ways: against colours whose counts are
// known by hand, against a plain one-pixel-at-a-time recount, and through picture operations that
// must move or keep the counts in a known way. Pictures are filled from a seeded generator, so a
// failure repeats on the next run. Count runs the code under test and PlainCount is the yardstick
// it is held to, also when the work is split over several threads.
THistograms Count(const TBitmap32& b) {
  THistograms h;
  h.Lum.fill(12345);  // stale counts must not survive a recount
  CountHistograms(b, h);
  return h;
}

// Fills all 32 bits, so alpha is random too. The same seed gives the same picture everywhere,
// because the standard fixes the output of std::mt19937.
TBitmap32 Noise(int w, int h, unsigned seed) {
  TBitmap32 b(w, h);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < b.PixelCount(); ++i) b.Bits()[i] = rng();
  return b;
}

TEST(Histogram, OneColourGivesOneFullLinePerChannel) {
  struct TCase {
    uint8_t r, g, b;
    // The mean of the three channels, rounded down: (255, 0, 1) sums to 256 and gives 85, and (1,
    // 1, 0) sums to 2 and gives 0.
    int lum;
  } cases[] = {{10, 200, 30, 80}, {255, 0, 1, 85}, {0, 0, 0, 0}, {255, 255, 255, 255}, {1, 1, 0, 0}};
  for (const TCase& c : cases) {
    TBitmap32 b(7, 5);  // odd pixel count: the last pixel has no partner
    b.Clear(Color32(c.r, c.g, c.b, 99));
    const THistograms h = Count(b);
    const auto red = PercentSeries(h.Red, b.PixelCount());
    const auto lum = PercentSeries(h.Lum, b.PixelCount());
    EXPECT_EQ(h.Red[c.r], 35u);
    EXPECT_EQ(h.Green[c.g], 35u);
    EXPECT_EQ(h.Blue[c.b], 35u);
    EXPECT_EQ(h.Lum[c.lum], 35u) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_DOUBLE_EQ(red[c.r], 100.0);
    EXPECT_DOUBLE_EQ(lum[c.lum], 100.0);
    // One entry already holds 100, so a total of 100 shows that no share went to another entry.
    EXPECT_DOUBLE_EQ(std::accumulate(lum.begin(), lum.end(), 0.0), 100.0);
  }
}

TEST(Histogram, BlackAndWhiteSplitFiftyFifty) {
  TBitmap32 b(2, 1);
  b.SetPixel(0, 0, Color32(0, 0, 0));
  b.SetPixel(1, 0, Color32(255, 255, 255));
  const THistograms h = Count(b);
  for (const THistTable* t : {&h.Lum, &h.Red, &h.Green, &h.Blue}) {
    const auto s = PercentSeries(*t, 2);
    EXPECT_DOUBLE_EQ(s[0], 50.0);
    EXPECT_DOUBLE_EQ(s[255], 50.0);
    EXPECT_DOUBLE_EQ(std::accumulate(s.begin(), s.end(), 0.0), 100.0);
  }
}

TEST(Histogram, AlphaIsNotCounted) {
  TBitmap32 b = Noise(31, 17, 3);
  TBitmap32 opaque = b;
  // Only the alpha byte changes, so any difference between the two counts must come from alpha.
  for (size_t i = 0; i < opaque.PixelCount(); ++i) opaque.Bits()[i] |= 0xFF000000u;
  const THistograms a = Count(b), o = Count(opaque);
  EXPECT_EQ(a.Lum, o.Lum);
  EXPECT_EQ(a.Red, o.Red);
  EXPECT_EQ(a.Green, o.Green);
  EXPECT_EQ(a.Blue, o.Blue);
}

// Increments a default-made THistograms, so it relies on the tables starting at zero. The largest
// sum is 765, which divides to 255 and stays inside the table.
THistograms PlainCount(const TBitmap32& b) {
  THistograms expect;
  for (size_t i = 0; i < b.PixelCount(); ++i) {
    const TColor32 c = b.Bits()[i];
    ++expect.Red[RedOf(c)];
    ++expect.Green[GreenOf(c)];
    ++expect.Blue[BlueOf(c)];
    ++expect.Lum[(RedOf(c) + GreenOf(c) + BlueOf(c)) / 3];
  }
  return expect;
}

TEST(Histogram, MatchesAPlainCountOnNoise) {
  const TBitmap32 b = Noise(101, 37, 11);
  const THistograms h = Count(b), expect = PlainCount(b);
  EXPECT_EQ(h.Lum, expect.Lum);
  EXPECT_EQ(h.Red, expect.Red);
  EXPECT_EQ(h.Green, expect.Green);
  EXPECT_EQ(h.Blue, expect.Blue);
}

TEST(Histogram, SplitOverThreadsCountsEveryPixelOnce) {
  // 1 x 1, heights below the thread count, odd widths (the pairs of counter
  // sets leave one pixel over) and odd heights.
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 2}, {3, 1}, {7, 3}, {33, 5}, {101, 37}};
  for (int threads : kSplitThreadCounts) {
    TRowWorkersGuard guard(threads);
    for (auto [w, h] : sizes) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << " on " << threads << " threads");
      // The seed depends on the size, so each size gets its own picture, and the same one for
      // every thread count.
      const TBitmap32 b = Noise(w, h, unsigned(w * 7 + h));
      const THistograms got = Count(b), expect = PlainCount(b);
      EXPECT_EQ(got.Lum, expect.Lum);
      EXPECT_EQ(got.Red, expect.Red);
      EXPECT_EQ(got.Green, expect.Green);
      EXPECT_EQ(got.Blue, expect.Blue);
    }
  }
}

TEST(Histogram, InvertMirrorsTheColourCountsAndGreyMakesThemEqual) {
  TBitmap32 b = Noise(40, 30, 5);
  const THistograms before = Count(b);
  Invert(b);
  const THistograms after = Count(b);
  for (int j = 0; j < 256; ++j) {
    // Inverting turns a channel value j into 255 - j. Luminance has no such mirror because of the
    // truncation: (0, 0, 1) counts at 0, but its negative (255, 255, 254) sums to 764 and counts
    // at 254, not 255.
    EXPECT_EQ(after.Red[255 - j], before.Red[j]);
    EXPECT_EQ(after.Green[255 - j], before.Green[j]);
    EXPECT_EQ(after.Blue[255 - j], before.Blue[j]);
  }
  GrayScale(b);
  const THistograms grey = Count(b);
  // With all three channels equal to v the mean is 3v / 3 = v exactly, so the luminance table must
  // match each channel table.
  EXPECT_EQ(grey.Red, grey.Lum);
  EXPECT_EQ(grey.Green, grey.Lum);
  EXPECT_EQ(grey.Blue, grey.Lum);
}

TEST(Histogram, TurnsAndFlipsKeepTheCounts) {
  TBitmap32 b = Noise(23, 9, 8);
  const THistograms before = Count(b);
  // The two turns cancel and the two flips together make a half turn, so the pixels end up in
  // other places while their values stay the same.
  RotateRight(b);
  FlipHorizontal(b);
  FlipVertical(b);
  RotateLeft(b);
  const THistograms after = Count(b);
  EXPECT_EQ(after.Lum, before.Lum);
  EXPECT_EQ(after.Red, before.Red);
}

TEST(Histogram, AnEmptyPictureHasNoShares) {
  THistTable t{};
  // A count over zero pixels would give an infinite share if it were divided, so the sum below
  // shows that the zero total is handled apart.
  t[3] = 5;
  const auto s = PercentSeries(t, 0);
  ASSERT_EQ(s.size(), 256u);
  EXPECT_EQ(std::accumulate(s.begin(), s.end(), 0.0), 0.0);
}

}  // namespace histogram_test
}  // namespace
}  // namespace lumaro
