// Pictures kept at three bytes a pixel: a JPEG decoded to packed rows, whole
// or a band at a time, gives, once expanded, exactly the pixels of the
// ordinary decode; what is made from
// packed rows (a resampled view, the histogram counts) equals what is made
// from the TBitmap32; and CMYK pictures, which packed rows cannot hold, are
// declined.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "histogram/Histogram.h"
#include "picture/PackedBitmap.h"
#include "picture/Resamplers.h"
#include "picture/formats/JpegReader.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/ModernFixtures.h"
#include "tests/support/PixelCompare.h"
#include "tests/support/TestPaths.h"

namespace lumaro::test {
namespace {
namespace packed_picture_test {

// A JPEG of w x h with components 1 (grey), 3 (RGB) or 4 (CMYK), baseline or
// progressive, of a pattern with edges, so that chroma upsampling shows.
std::string EncodeJpeg(int w, int h, int components, bool progressive) {
  return MakeSampledJpeg(w, h, components, 85, progressive, [](int x, int y, int c) {
    return uint8_t((x * 7 + y * 3 + c * 90 + ((x / 5 + y / 3) % 2) * 120) % 256);
  });
}

// jpeg with the profile in one APP2 segment behind the SOI marker.
std::string WithIccSegment(const std::string& jpeg, const std::vector<uint8_t>& icc) {
  std::string body = std::string("ICC_PROFILE", 12) + '\x01' + '\x01' + std::string(icc.begin(), icc.end());
  const size_t len = body.size() + 2;
  std::string seg = std::string("\xFF\xE2", 2) + char(len >> 8) + char(len & 0xFF) + body;
  return jpeg.substr(0, 2) + seg + jpeg.substr(2);
}

// Gathers the bands a row decode hands over into one packed picture. It may
// ask for red, green, blue, and may keep each band's memory, leaving the
// last band's in its place as a sink that writes on another thread does.
class TGatherRows final : public TPackedRowSink {
 public:
  explicit TGatherRows(TPackedOrder wanted = TPackedOrder::kBgr, bool keeps = false)
      : wanted_(wanted), keeps_(keeps) {}
  TPackedOrder Order() const override { return wanted_; }
  void Begin(int width, int height) override {
    ++begun;
    picture.SetSize(width, height);
  }
  void Rows(TPackedBitmap& band, TPackedOrder order) override {
    ASSERT_EQ(band.Width(), picture.Width());
    ASSERT_LE(rows + band.Height(), picture.Height());
    for (int k = 0; k < band.Height(); ++k) {
      uint8_t* d = picture.ScanLine(rows + k);
      std::memcpy(d, band.ScanLine(k), size_t(band.Width()) * 3);
      if (order == TPackedOrder::kRgb)
        for (int x = 0; x < band.Width(); ++x) std::swap(d[3 * x], d[3 * x + 2]);
    }
    rows += band.Height();
    ++bands;
    if (order == TPackedOrder::kRgb) ++rgbBands;
    if (keeps_) kept_.Swap(band);
  }
  TPackedBitmap picture;
  int begun = 0, bands = 0, rgbBands = 0, rows = 0;

 private:
  TPackedOrder wanted_;
  bool keeps_;
  TPackedBitmap kept_;
};

class PackedJpegTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = Dir / name;
    WriteFile(path, bytes);
    return path.string();
  }
  TTempDir Dir;
};

TEST_F(PackedJpegTest, ExpandedPackedDecodeEqualsTheOrdinaryDecode) {
  struct TCase {
    const char* name;
    std::string bytes;
    bool profiled = false;  // rows that go through a profile come blue, green, red
  };
  const std::string photo = EncodeJpeg(61, 37, 3, false);
  // Tall enough for several bands of rows and a short last one.
  const std::string tall = EncodeJpeg(45, 150, 3, false);
  const TCase cases[] = {
      {"colour", photo},
      {"progressive", EncodeJpeg(61, 37, 3, true)},
      {"grey", EncodeJpeg(33, 20, 1, false)},
      {"one pixel", EncodeJpeg(1, 1, 3, false)},
      {"photo-like", MakeJpeg(PhotoLikeBitmap(130, 70), 90)},
      // Cut inside the scan: the library pads the rest, in both decodes alike.
      {"truncated", photo.substr(0, photo.size() * 2 / 3)},
      // Converted to sRGB through its profile, as the ordinary decode does.
      {"Adobe RGB", WithIccSegment(photo, MakeAdobeLikeProfile()), true},
      {"tall Adobe RGB", WithIccSegment(tall, MakeAdobeLikeProfile()), true},
      {"tall truncated", tall.substr(0, tall.size() / 2)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("p.jpg", c.bytes);
    TBitmap32 expected;
    const TDecodeResult full =
        DecodeJpeg(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), expected);
    TPackedBitmap packed;
    TDecodeResult result;
    ASSERT_TRUE(DecodeJpegPacked(path, packed, result));
    EXPECT_EQ(result.Incomplete, full.Incomplete);
    EXPECT_GE(packed.Capacity(), packed.PixelCount() * 3);
    TBitmap32 out;
    packed.ExpandTo(out);
    EXPECT_TRUE(SamePixels(out, expected));
    // A band at a time, never whole: the same rows, in either byte order,
    // whether or not the sink keeps the bands' memory.
    for (const bool rgb : {false, true}) {
      SCOPED_TRACE(rgb ? "red, green, blue; kept" : "blue, green, red");
      TGatherRows gathered(rgb ? TPackedOrder::kRgb : TPackedOrder::kBgr, rgb);
      TDecodeResult banded;
      ASSERT_TRUE(DecodeJpegPackedRows(path, gathered, banded));
      EXPECT_EQ(gathered.begun, 1);
      EXPECT_EQ(gathered.rows, expected.Height());
      EXPECT_EQ(gathered.bands, (expected.Height() + 63) / 64);
      EXPECT_EQ(gathered.rgbBands, rgb && !c.profiled ? gathered.bands : 0);
      EXPECT_EQ(banded.Incomplete, full.Incomplete);
      gathered.picture.ExpandTo(out);
      EXPECT_TRUE(SamePixels(out, expected));
    }
  }
  // The truncated one said so.
  TPackedBitmap packed;
  TDecodeResult result;
  ASSERT_TRUE(DecodeJpegPacked(Write("t.jpg", photo.substr(0, photo.size() * 2 / 3)), packed, result));
  EXPECT_TRUE(result.Incomplete);
}

TEST_F(PackedJpegTest, CmykIsDeclinedAndBrokenFilesThrow) {
  TPackedBitmap packed;
  TDecodeResult result;
  EXPECT_FALSE(DecodeJpegPacked(Write("cmyk.jpg", EncodeJpeg(16, 16, 4, false)), packed, result));
  EXPECT_TRUE(packed.Empty());
  TGatherRows gathered;
  EXPECT_FALSE(DecodeJpegPackedRows((Dir / "cmyk.jpg").string(), gathered, result));
  EXPECT_EQ(gathered.begun, 0);

  const std::string photo = EncodeJpeg(64, 64, 3, false);
  EXPECT_THROW(DecodeJpegPacked(Write("empty.jpg", ""), packed, result), EImageError);
  EXPECT_THROW(DecodeJpegPacked(Write("junk.jpg", std::string(300, 'x')), packed, result), EImageError);
  // Ends before its first row of blocks, as the ordinary decode reports it.
  const size_t scan = photo.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  EXPECT_THROW(DecodeJpegPacked(Write("head.jpg", photo.substr(0, scan + 20)), packed, result), EImageError);
  EXPECT_THROW(DecodeJpegPacked((Dir / "missing.jpg").string(), packed, result), EImageError);
}

TEST(PackedBitmap, ResampledAndCountedAsItsBitmapIs) {
  const TBitmap32 full = PhotoLikeBitmap(97, 61);
  TPackedBitmap packed;
  packed.SetSize(full.Width(), full.Height());
  for (int y = 0; y < full.Height(); ++y)
    for (int x = 0; x < full.Width(); ++x) {
      const TColor32 c = full.Pixel(x, y);
      uint8_t* p = packed.ScanLine(y) + x * 3;
      p[0] = BlueOf(c);
      p[1] = GreenOf(c);
      p[2] = RedOf(c);
    }
  TBitmap32 expanded;
  packed.ExpandTo(expanded);
  ASSERT_TRUE(SamePixels(expanded, full));

  // Reductions and enlargements take both orders of the filter passes, and
  // one side kept takes the single-pass paths.
  const int sizes[][2] = {{40, 25}, {150, 90}, {97, 30}, {20, 61}, {300, 20}};
  for (int filter = 0; filter < kStretchFilterCount; ++filter)
    for (const auto& size : sizes) {
      SCOPED_TRACE(std::to_string(filter) + ": " + std::to_string(size[0]) + "x" + std::to_string(size[1]));
      TBitmap32 fromFull, fromPacked;
      ResampleBitmap(full, fromFull, size[0], size[1], filter);
      ResampleBitmap(packed, fromPacked, size[0], size[1], filter);
      EXPECT_TRUE(SamePixels(fromPacked, fromFull));
    }

  THistograms a, b;
  CountHistograms(full, a);
  CountHistograms(packed, b);
  EXPECT_EQ(a.Lum, b.Lum);
  EXPECT_EQ(a.Red, b.Red);
  EXPECT_EQ(a.Green, b.Green);
  EXPECT_EQ(a.Blue, b.Blue);

  // Expanding into a bitmap large enough reuses its memory.
  TBitmap32 target(200, 100);
  const TColor32* before = target.Bits();
  packed.ExpandTo(target);
  EXPECT_EQ(target.Bits(), before);
  EXPECT_TRUE(SamePixels(target, full));
}

}  // namespace packed_picture_test
}  // namespace
}  // namespace lumaro::test
