// The matrix-shaper conversions against LittleCMS's full-precision pipeline,
// through every instruction set the processor has: the vector pass, the
// gather pass and the portable pass each handle a row's pixels in their own
// way (the vector pass 32 at a time, the rest of a row to the narrower ones),
// so the pictures come in widths around those steps.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/CpuFeatures.h"
#include "picture/ColorManage.h"
#include "tests/support/ModernFixtures.h"

namespace {
namespace colormanage_test {

using namespace lumaro;

struct TLevelGuard {
  TCpuLevel saved = CpuLevelLimit();
  ~TLevelGuard() { LimitCpuLevel(saved); }
};

std::vector<uint8_t> RgbProfile(const cmsCIExyYTRIPLE& primaries, double whiteTemp, cmsToneCurve* curve) {
  return test::MakeRgbProfile(primaries, whiteTemp, curve, "test RGB");
}

// Very wide primaries: the matrix to sRGB has coefficients beyond 2.
std::vector<uint8_t> ProPhotoLike() {
  return RgbProfile({{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}}, 5003,
                    cmsBuildGamma(nullptr, 1.8));
}

// Linear light with sRGB's primaries: the input levels near black are far
// apart in light.
std::vector<uint8_t> LinearSrgbLike() {
  return RgbProfile({{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}}, 6504, cmsBuildGamma(nullptr, 1.0));
}

// A tabulated curve (as calibration tools write them): gamma 2.4 with a
// lifted toe, sampled at 1024 points.
std::vector<uint8_t> TabulatedDisplay() {
  std::vector<cmsUInt16Number> table(1024);
  for (size_t i = 0; i < table.size(); ++i) {
    const double v = double(i) / double(table.size() - 1);
    table[i] = cmsUInt16Number(std::lround(65535 * (v < 0.04 ? v / 12.0 : std::pow((v + 0.02) / 1.02, 2.4))));
  }
  return RgbProfile({{0.68, 0.32, 1.0}, {0.265, 0.69, 1.0}, {0.15, 0.06, 1.0}}, 6504,
                    cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(table.size()), table.data()));
}

// The awkward inputs: every grey, the primaries and secondaries at every
// level, the corners of the cube next to black and white, and scattered
// colours; alpha varies throughout.
std::vector<TColor32> AwkwardColours() {
  std::vector<TColor32> out;
  for (int v = 0; v < 256; ++v) {
    const auto l = uint8_t(v);
    for (TColor32 c : {Color32(l, l, l), Color32(l, 0, 0), Color32(0, l, 0), Color32(0, 0, l), Color32(l, l, 0),
                       Color32(0, l, l), Color32(l, 0, l)})
      out.push_back(c);
  }
  for (int r : {0, 1, 2, 253, 254, 255})
    for (int g : {0, 1, 2, 253, 254, 255})
      for (int b : {0, 1, 2, 253, 254, 255}) out.push_back(Color32(uint8_t(r), uint8_t(g), uint8_t(b)));
  unsigned seed = 12345;
  for (int i = 0; i < 2000; ++i) {
    seed = seed * 1103515245u + 12345u;
    out.push_back(seed >> 8);
  }
  for (size_t i = 0; i < out.size(); ++i) out[i] = (out[i] & 0x00FFFFFFu) | uint32_t((i * 37) & 0xFF) << 24;
  return out;
}

// The colours row after row in a picture `width` wide, the last row filled
// from the start again.
TBitmap32 Picture(const std::vector<TColor32>& colours, int width) {
  const int height = int((colours.size() + size_t(width) - 1) / size_t(width));
  TBitmap32 b(width, height);
  for (int i = 0; i < width * height; ++i) b.Bits()[i] = colours[size_t(i) % colours.size()];
  return b;
}

// LittleCMS's full-precision pipeline: its own 8-bit shortcut strays more
// than a level right above black where an encoding is steep.
TBitmap32 Reference(const TBitmap32& src, cmsHPROFILE in, cmsHPROFILE out) {
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGRA_8, out, TYPE_BGRA_8, INTENT_PERCEPTUAL,
                                       cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOOPTIMIZE);
  TBitmap32 want = src;
  cmsDoTransform(t, src.Bits(), want.Bits(), cmsUInt32Number(src.PixelCount()));
  cmsDeleteTransform(t);
  return want;
}

// The first pixel more than `levels` off in a colour channel, or any whose
// alpha changed; empty when there is none.
std::string FirstStray(const TBitmap32& src, const TBitmap32& got, const TBitmap32& want, int levels) {
  for (size_t i = 0; i < src.PixelCount(); ++i) {
    const TColor32 g = got.Bits()[i], w = want.Bits()[i];
    const int worst = std::max({std::abs(RedOf(g) - RedOf(w)), std::abs(GreenOf(g) - GreenOf(w)),
                                std::abs(BlueOf(g) - BlueOf(w))});
    if (worst > levels || AlphaOf(g) != AlphaOf(src.Bits()[i])) {
      char text[160];
      std::snprintf(text, sizeof text, "pixel %zu: from %08x got %08x, LittleCMS %08x", i, src.Bits()[i], g, w);
      return text;
    }
  }
  return {};
}

struct TCase {
  const char* name;
  std::function<std::vector<uint8_t>()> profile;
};

const TCase kProfiles[] = {
    {"Adobe-like", [] { return test::MakeAdobeLikeProfile(); }},
    {"ProPhoto-like", ProPhotoLike},
    {"linear", LinearSrgbLike},
    {"tabulated", TabulatedDisplay},
};

// Widths below, at and around the vector steps of 8 and 32 pixels.
const int kWidths[] = {1, 7, 31, 32, 33, 45, 97};

const TCpuLevel kLevels[] = {TCpuLevel::Baseline, TCpuLevel::Avx2, TCpuLevel::Avx512Vbmi};

TEST(ColorManage, EveryPassMatchesLcmsOnAwkwardColoursIntoSrgb) {
  TLevelGuard guard;
  const std::vector<TColor32> colours = AwkwardColours();
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  for (const TCase& c : kProfiles) {
    const std::vector<uint8_t> icc = c.profile();
    cmsHPROFILE in = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    for (int width : kWidths) {
      const TBitmap32 src = Picture(colours, width);
      const TBitmap32 want = Reference(src, in, srgb);
      for (TCpuLevel level : kLevels) {
        LimitCpuLevel(level);
        TBitmap32 got = src;
        ASSERT_TRUE(ConvertToSrgb(got, icc)) << c.name;
        EXPECT_EQ(FirstStray(src, got, want, 2), "") << c.name << ", " << width << " wide, level " << int(level);
      }
    }
    cmsCloseProfile(in);
  }
  cmsCloseProfile(srgb);
}

TEST(ColorManage, EveryPassMatchesLcmsOnAwkwardColoursToTheDisplay) {
  TLevelGuard guard;
  const std::vector<TColor32> colours = AwkwardColours();
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  for (const TCase& c : kProfiles) {
    const std::vector<uint8_t> icc = c.profile();
    const std::shared_ptr<const TColorTransform> toDisplay = MakeSrgbToDisplay(icc);
    ASSERT_TRUE(toDisplay) << c.name;
    cmsHPROFILE out = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    for (int width : kWidths) {
      const TBitmap32 src = Picture(colours, width);
      const TBitmap32 want = Reference(src, srgb, out);
      for (TCpuLevel level : kLevels) {
        LimitCpuLevel(level);
        TBitmap32 got = src;
        toDisplay->Apply(got);
        EXPECT_EQ(FirstStray(src, got, want, 2), "") << c.name << ", " << width << " wide, level " << int(level);
      }
    }
    cmsCloseProfile(out);
  }
  cmsCloseProfile(srgb);
}

}  // namespace colormanage_test
}  // namespace
