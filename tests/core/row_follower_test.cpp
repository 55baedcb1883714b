// Rows handed on as they decode: a decode with a row follower gives the same
// picture as one without, hands every row over once, top to bottom, before it
// returns (on another core or, without a thread, on its own), and the
// histogram counted that way equals the one counted after the decode.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/ThreadStart.h"
#include "histogram/Histogram.h"
#include "picture/ImageFormats.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/ModernFixtures.h"
#include "tests/support/PixelCompare.h"
#include "tests/support/TestPaths.h"

namespace lumaro::test {
namespace {
namespace row_follower_test {

// Notes the bands it is given and keeps a copy of each row as it was then:
// a row must not change after it was handed over.
class TRecorder final : public TRowFollower {
 public:
  void Rows(const TBitmap32& picture, int y0, int y1) override {
    if (y0 != next) ++outOfOrder;
    next = y1;
    ++bands;
    for (int y = y0; y < y1; ++y)
      rows.emplace_back(picture.ScanLine(y), picture.ScanLine(y) + picture.Width());
  }
  int next = 0, bands = 0, outOfOrder = 0;
  std::vector<std::vector<TColor32>> rows;
};

// jpeg with the profile in one APP2 segment behind the SOI marker.
std::string WithIccSegment(const std::string& jpeg, const std::vector<uint8_t>& icc) {
  std::string body = std::string("ICC_PROFILE", 12) + '\x01' + '\x01' + std::string(icc.begin(), icc.end());
  const size_t len = body.size() + 2;
  return jpeg.substr(0, 2) + "\xFF\xE2" + char(len >> 8) + char(len & 0xFF) + body + jpeg.substr(2);
}

// A BMP whose pixels are a JPEG stream (compression 4).
std::string JpegInBmp(const std::string& jpeg, int w, int h) {
  std::string b = "BM";
  const auto le = [&b](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b += char((v >> (8 * i)) & 0xFF);
  };
  le(uint32_t(54 + jpeg.size()), 4), le(0, 4), le(54, 4);
  le(40, 4), le(uint32_t(w), 4), le(uint32_t(h), 4), le(1, 2), le(24, 2), le(4, 4);
  le(uint32_t(jpeg.size()), 4), le(0, 4), le(0, 4), le(0, 4), le(0, 4);
  return b + jpeg;
}

std::string Pattern(int w, int h, int components, bool progressive) {
  return MakeSampledJpeg(w, h, components, 85, progressive, [](int x, int y, int c) {
    return uint8_t((x * 7 + y * 3 + c * 90 + ((x / 5 + y / 3) % 2) * 120) % 256);
  });
}

TEST(RowFollower, SamePictureAndEveryRowOnceInOrder) {
  TTempDir dir;
  const std::string tall = Pattern(50, 200, 3, false);
  struct TCase {
    const char* name;
    std::string file, bytes;
  };
  const TCase cases[] = {
      {"colour", "a.jpg", tall},
      {"profile", "b.jpg", WithIccSegment(tall, MakeAdobeLikeProfile())},
      {"grey", "c.jpg", Pattern(40, 130, 1, false)},
      {"CMYK", "d.jpg", Pattern(40, 70, 4, false)},
      {"progressive", "e.jpg", Pattern(40, 150, 3, true)},
      {"truncated", "f.jpg", tall.substr(0, tall.size() / 2)},
      // No reader but JPEG follows as it goes: the rows come at the end.
      {"PNG", "g.png", MakePngFromBitmap(PhotoLikeBitmap(30, 90))},
      // Nor does a JPEG decode nested in another reader's.
      {"JPEG in a BMP", "h.bmp", JpegInBmp(tall, 50, 200)},
  };
  for (const bool threads : {true, false}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (threads ? "" : ", no thread"));
      const std::string path = (dir / c.file).string();
      WriteFile(path, c.bytes);
      TBitmap32 plain;
      const TDecodeResult plainResult = LoadPicture(path, plain);
      // A refused thread start leaves the rows to the decoding thread.
      TThreadStartRefusals refusals(threads ? 0 : 1);
      TRecorder recorder;
      TDecodeOptions options;
      options.Follower = &recorder;
      TBitmap32 followed;
      const TDecodeResult result = LoadPicture(path, followed, options);
      EXPECT_EQ(result.Incomplete, plainResult.Incomplete);
      EXPECT_TRUE(SamePixels(followed, plain));
      EXPECT_EQ(recorder.outOfOrder, 0);
      ASSERT_EQ(recorder.rows.size(), size_t(plain.Height()));
      for (int y = 0; y < plain.Height(); ++y) {
        ASSERT_EQ(recorder.rows[size_t(y)], std::vector<TColor32>(plain.ScanLine(y), plain.ScanLine(y) + plain.Width()))
            << "row " << y << " changed after it was handed over";
      }
      // A JPEG's rows go as they decode: on the decoding thread, band by
      // band (a thread of its own may take several bands at once).
      if (!threads) {
        EXPECT_EQ(recorder.bands, std::string(c.file).ends_with(".jpg") ? (plain.Height() + 63) / 64 : 1);
      }
    }
  }
}

TEST(RowFollower, CountsAsTheRowsComeEqualTheCountsAfter) {
  TTempDir dir;
  const std::string path = (dir / "p.jpg").string();
  WriteFile(path, WithIccSegment(MakeJpeg(PhotoLikeBitmap(90, 170), 90), MakeAdobeLikeProfile()));
  THistogramFollower counting;
  TDecodeOptions options;
  options.Follower = &counting;
  TBitmap32 picture;
  LoadPicture(path, picture, options);
  THistograms during, after;
  ASSERT_TRUE(counting.Take(picture, during));
  CountHistograms(picture, after);
  EXPECT_EQ(during.Lum, after.Lum);
  EXPECT_EQ(during.Red, after.Red);
  EXPECT_EQ(during.Green, after.Green);
  EXPECT_EQ(during.Blue, after.Blue);
  // Counts of something else, or of nothing, are not given out.
  EXPECT_FALSE(counting.Take(PhotoLikeBitmap(90, 171), during));
  EXPECT_FALSE(THistogramFollower().Take(picture, during));
}

// What the follower throws ends the decode with it, and the decode's thread
// is gone when it does.
TEST(RowFollower, AFollowerThatThrowsEndsTheDecode) {
  class TThrows final : public TRowFollower {
   public:
    void Rows(const TBitmap32&, int, int y1) override {
      if (y1 > 64) throw std::runtime_error("no room for the counts");
    }
  };
  TTempDir dir;
  const std::string path = (dir / "p.jpg").string();
  WriteFile(path, Pattern(50, 300, 3, false));
  for (const bool threads : {true, false}) {
    TThreadStartRefusals refusals(threads ? 0 : 1);
    TThrows throws;
    TDecodeOptions options;
    options.Follower = &throws;
    TBitmap32 picture;
    EXPECT_THROW(LoadPicture(path, picture, options), std::runtime_error);
  }
}

}  // namespace row_follower_test
}  // namespace
}  // namespace lumaro::test
