// lumaro-cli histogram and the picture options of lumaro-cli convert.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "histogram/Histogram.h"
#include "picture/ImageFormats.h"
#include "picture/ImageOps.h"
#include "support/ImageFixtures.h"
#include "support/TestPaths.h"

namespace lumaro {
namespace {
namespace imageops_cli_test {

using namespace test;

// Runs the command line program on PNG files written to a temporary directory and compares its
// text or picture output with what the library functions give when called directly on the same
// pixels. RunCli puts the arguments after the program's path, returns what it printed and passes
// the exit status back through its second parameter. The tests check a successful run's status
// before its output, and quote the output in most failure messages.
std::string RunCli(const std::string& args, int& status) {
  std::string output;
  status = test::RunCommand(test::CliPath().string() + " " + args, output);
  return output;
}

// Alpha is forced to 255, so tests that need other alpha values must set them afterwards. The seed
// is fixed, so equal sizes give equal pictures.
TBitmap32 Noise(int w, int h) {
  TBitmap32 b(w, h);
  std::mt19937 rng(4);
  for (size_t i = 0; i < b.PixelCount(); ++i) b.Bits()[i] = rng() | 0xFF000000u;
  return b;
}

TEST(ImageOpsCli, HistogramPrintsTheFourCountsOfTheUprightPicture) {
  TTempDir dir;
  // Awkward values: a luminance sum that truncates, a repeated colour.
  TBitmap32 b(3, 2);
  const TColor32 px[] = {Color32(255, 0, 1), Color32(10, 20, 30), Color32(255, 255, 255),
                         Color32(0, 0, 0),   Color32(10, 20, 30), Color32(7, 8, 9)};
  // Fills row by row: index 4, the repeated colour, lands at (1, 1).
  for (int i = 0; i < 6; ++i) b.SetPixel(i % 3, i / 3, px[i]);
  const auto png = dir / "p.png";
  test::WriteFile(png, MakePngFromBitmap(b));
  int status = 0;
  const std::string out = RunCli("histogram " + png.string(), status);
  ASSERT_EQ(status, 0) << out;
  THistograms h;
  CountHistograms(b, h);
  std::istringstream lines(out);
  std::string line;
  int v = 0;
  while (std::getline(lines, line)) {
    std::ostringstream want;
    // One row per value, tab-separated: the value, then its luminance, red, green and blue counts.
    // For these pixels the last row is 255, 1, 2, 1, 1, as two of them have full red.
    want << v << '\t' << h.Lum[v] << '\t' << h.Red[v] << '\t' << h.Green[v] << '\t' << h.Blue[v];
    ASSERT_EQ(line, want.str());
    ++v;
  }
  // The loop only compares the rows it is given, so this is what catches output that stops early.
  EXPECT_EQ(v, 256);
  EXPECT_EQ(h.Lum[85], 1u);  // (255, 0, 1)
}

TEST(ImageOpsCli, ConvertAppliesTheOptionsInOrder) {
  TTempDir dir;
  const TBitmap32 start = Noise(7, 5);
  const auto in = dir / "in.png";
  test::WriteFile(in, MakePngFromBitmap(start));
  // Each case pairs an option string with the same steps as direct calls. The first two swap one
  // pair of steps: turning right and then flipping sends (x, y) to (y, x), while flipping first
  // sends it to (h - 1 - y, w - 1 - x). A program that applied its options in a fixed order would
  // fail one of them.
  struct TCase {
    const char* options;
    void (*apply)(TBitmap32&);
  } cases[] = {
      {"--rotate-right --flip-horizontal", [](TBitmap32& b) { RotateRight(b); FlipHorizontal(b); }},
      {"--flip-horizontal --rotate-right", [](TBitmap32& b) { FlipHorizontal(b); RotateRight(b); }},
      {"--rotate-left --flip-vertical --grayscale", [](TBitmap32& b) { RotateLeft(b); FlipVertical(b); GrayScale(b); }},
      {"--equalize --equalize", [](TBitmap32& b) {
         // Counts afresh in each round, since the second equalizing must work from the result of
         // the first and not from the starting picture.
         for (int i = 0; i < 2; ++i) {
           THistograms h;
           CountHistograms(b, h);
           Equalize(b, h.Lum);
         }
       }},
  };
  for (const TCase& c : cases) {
    // All cases write to the same name, so each run has to replace the file of the one before.
    const auto out = dir / "out.png";
    int status = 0;
    const std::string text = RunCli(std::string("convert ") + c.options + " " + in.string() + " " + out.string(), status);
    ASSERT_EQ(status, 0) << c.options << ": " << text;
    TBitmap32 want = start, got;
    c.apply(want);
    LoadPicture(out.string(), got);
    // The sizes are settled first, so that the pixel loop below indexes both pictures within their
    // bounds.
    ASSERT_EQ(got.Width(), want.Width()) << c.options;
    ASSERT_EQ(got.Height(), want.Height()) << c.options;
    for (size_t i = 0; i < got.PixelCount(); ++i) ASSERT_EQ(got.Bits()[i], want.Bits()[i]) << c.options << " " << i;
  }
  int status = 0;
  // An option the program does not know must end it with status 2.
  RunCli("convert --sharpen " + in.string() + " " + (dir / "x.png").string(), status);
  EXPECT_EQ(status, 2);
}


// The command line writes what the viewer shows: an inverted photo has alpha
// 0 everywhere, and every format that could keep it gets the opaque negative.
TEST(ImageOpsCli, ConvertInvertWritesTheOpaqueNegative) {
  TTempDir dir;
  const TBitmap32 start = Noise(9, 4);
  const auto in = dir / "in.png";
  test::WriteFile(in, MakePngFromBitmap(start));
  for (const char* name : {"neg.png", "neg.tif", "neg.bmp"}) {
    const auto out = dir / name;
    int status = 0;
    const std::string text = RunCli("convert --invert " + in.string() + " " + out.string(), status);
    ASSERT_EQ(status, 0) << name << ": " << text;
    TBitmap32 got;
    LoadPicture(out.string(), got);
    ASSERT_EQ(got.PixelCount(), start.PixelCount()) << name;
    // Flips the colour bits and sets alpha to 255: 0xFF0A141E must come back as 0xFFF5EBE1.
    for (size_t i = 0; i < got.PixelCount(); ++i)
      ASSERT_EQ(got.Bits()[i], (start.Bits()[i] ^ 0x00FFFFFFu) | 0xFF000000u) << name << " " << i;
  }
  // GIF: few colours, so that its palette holds them exactly.
  TBitmap32 few(9, 4);
  // Repeats five palette indices over the 36 pixels, far below the 256 entries a GIF palette can
  // hold.
  for (size_t i = 0; i < few.PixelCount(); ++i) few.Bits()[i] = PaletteColor(int(i % 5));
  test::WriteFile(in, MakePngFromBitmap(few));
  const auto gif = dir / "neg.gif";
  int status = 0;
  RunCli("convert --invert " + in.string() + " " + gif.string(), status);
  ASSERT_EQ(status, 0);
  TBitmap32 got;
  LoadPicture(gif.string(), got);
  for (size_t i = 0; i < got.PixelCount(); ++i)
    ASSERT_EQ(got.Bits()[i], (few.Bits()[i] ^ 0x00FFFFFFu) | 0xFF000000u) << i;
  // Turned over twice, the alpha is the file's own again and is kept.
  TBitmap32 clear = Noise(9, 4);
  // Every third pixel, starting with the first, drops from alpha 0xFF to 0x40; the others keep
  // 0xFF.
  for (size_t i = 0; i < clear.PixelCount(); ++i) clear.Bits()[i] &= i % 3 ? 0xFFFFFFFFu : 0x40FFFFFFu;
  test::WriteFile(in, MakePngFromBitmap(clear));
  const auto png = dir / "twice.png";
  // The turn between the two inversions means they are not adjacent, yet they must still cancel:
  // alpha 0x40 becomes 0xBF and then 0x40 again. What is left to expect is the left turn alone.
  RunCli("convert --invert --rotate-left --invert " + in.string() + " " + png.string(), status);
  ASSERT_EQ(status, 0);
  TBitmap32 want = clear;
  RotateLeft(want);
  LoadPicture(png.string(), got);
  ASSERT_EQ(got.PixelCount(), want.PixelCount());
  for (size_t i = 0; i < got.PixelCount(); ++i) ASSERT_EQ(got.Bits()[i], want.Bits()[i]) << i;
}

}  // namespace imageops_cli_test
}  // namespace
}  // namespace lumaro
