// The GIF writer's palette: a picture of at most 256 colours comes back
// exactly; a richer one stays close to its source (PSNR), and its transparent
// pixels, and only those, come back transparent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "picture/ImageFormats.h"
#include "picture/formats/GifWriter.h"
#include "tests/support/TestPaths.h"

using namespace lumaro;

namespace {
namespace gif_writer_test {

// A small linear congruential generator, so that the noise, and with it the
// floor below, is the same on every run and every standard library.
struct TNoise {
  uint32_t state = 12345;
  int Next(int spread) {
    state = state * 1664525u + 1013904223u;
    return int((state >> 16) % uint32_t(2 * spread + 1)) - spread;
  }
};

uint8_t Clamp(int v) { return uint8_t(std::clamp(v, 0, 255)); }

// Smooth ramps in all three channels plus noise: thousands of colours, where
// a coarse palette shows as bands and a careless mapping as speckle.
TBitmap32 SmoothWithNoise(int w, int h) {
  TBitmap32 b(w, h);
  TNoise noise;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int r = 30 + x * 200 / w, g = 20 + y * 210 / h, bl = 60 + (x + 2 * y) * 150 / (w + 2 * h);
      b.SetPixel(x, y, Color32(Clamp(r + noise.Next(6)), Clamp(g + noise.Next(6)), Clamp(bl + noise.Next(6))));
    }
  return b;
}

// Over the pixels the source holds opaque (alpha 128 and up), in dB.
double OpaquePsnr(const TBitmap32& source, const TBitmap32& back) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < source.PixelCount(); ++i) {
    const TColor32 p = source.Bits()[i], q = back.Bits()[i];
    if (AlphaOf(p) < 128) continue;
    for (int shift : {0, 8, 16}) {
      const double d = double(int(p >> shift & 0xFF) - int(q >> shift & 0xFF));
      sum += d * d;
    }
    n += 3;
  }
  return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(n) / sum);
}

TBitmap32 WrittenAndRead(const TBitmap32& picture, const test::TTempDir& dir) {
  const std::string path = (dir / "out.gif").string();
  WriteGif(picture, path);
  TBitmap32 back;
  LoadPicture(path, back);
  EXPECT_EQ(back.Width(), picture.Width());
  EXPECT_EQ(back.Height(), picture.Height());
  return back;
}

// A median cut over 5-bit colour boxes gave 28.6 dB on this picture (29.8 on
// the one with a transparent block below); the palette now gives about 36.
TEST(GifWriter, RichPictureStaysCloseToItsSource) {
  test::TTempDir dir;
  const TBitmap32 picture = SmoothWithNoise(203, 117);
  const TBitmap32 back = WrittenAndRead(picture, dir);
  ASSERT_EQ(back.PixelCount(), picture.PixelCount());
  const double psnr = OpaquePsnr(picture, back);
  EXPECT_GE(psnr, 33.0) << "PSNR " << psnr << " dB";
}

TEST(GifWriter, RichPictureKeepsItsTransparentPixelsOnly) {
  test::TTempDir dir;
  TBitmap32 picture = SmoothWithNoise(97, 61);
  for (int y = 10; y < 30; ++y)
    for (int x = 20; x < 50; ++x) picture.SetPixel(x, y, Color32(0, 0, 0, x % 2 ? 0 : 127));
  // Opaque black beside the transparent block: nearest to the transparent
  // entry's colour, yet it must stay opaque.
  for (int x = 0; x < 97; ++x) picture.SetPixel(x, 30, Color32(0, 0, 0, x % 2 ? 255 : 128));
  const TBitmap32 back = WrittenAndRead(picture, dir);
  ASSERT_EQ(back.PixelCount(), picture.PixelCount());
  for (size_t i = 0; i < picture.PixelCount(); ++i)
    ASSERT_EQ(AlphaOf(back.Bits()[i]), AlphaOf(picture.Bits()[i]) < 128 ? 0 : 255) << i;
  const double psnr = OpaquePsnr(picture, back);
  EXPECT_GE(psnr, 33.0) << "PSNR " << psnr << " dB";
}

// 256 colours fill the palette exactly; with a transparent pixel, 255 colours
// and the transparent entry do.
TEST(GifWriter, AtMost256ColoursComeBackExactly) {
  struct TCase {
    int colours;
    bool transparent;
  };
  for (const TCase c : {TCase{256, false}, TCase{255, true}, TCase{2, false}, TCase{1, true}}) {
    test::TTempDir dir;
    TBitmap32 picture(37, 23);
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) {
        const int i = (y * 37 + x * 7) % c.colours;
        picture.SetPixel(x, y, Color32(uint8_t(i * 37), uint8_t(255 - i), uint8_t(i * 11 + (i >> 3))));
      }
    if (c.transparent) picture.SetPixel(36, 22, Color32(9, 9, 9, 0));
    const std::set<TColor32> distinct(picture.Bits(), picture.Bits() + picture.PixelCount());
    ASSERT_EQ(int(distinct.size()), c.colours + (c.transparent ? 1 : 0));
    const TBitmap32 back = WrittenAndRead(picture, dir);
    ASSERT_EQ(back.PixelCount(), picture.PixelCount());
    for (size_t i = 0; i < picture.PixelCount(); ++i) {
      const TColor32 want = AlphaOf(picture.Bits()[i]) ? picture.Bits()[i] : 0;
      ASSERT_EQ(AlphaOf(back.Bits()[i]) ? back.Bits()[i] : 0, want) << c.colours << " colours, pixel " << i;
    }
  }
}

}  // namespace gif_writer_test
}  // namespace
