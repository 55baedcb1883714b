// WebP, AVIF, HEIF, JPEG XL and camera RAW readers, on fixtures made by the
// libraries' own encoders; the conversion of embedded profiles to sRGB.
#include <gtest/gtest.h>

#include <lcms2.h>
#include <zlib.h>

#include <cstdio>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <tuple>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/CpuFeatures.h"
#include "picture/ColorManage.h"
#include "picture/ImageFormats.h"
#include "picture/formats/AvifReader.h"
#include "picture/formats/HeifReader.h"
#include "picture/formats/JpegReader.h"
#include "picture/formats/JxlReader.h"
#include "picture/formats/ModernCommon.h"
#include "picture/formats/PngReader.h"
#include "picture/formats/RawReader.h"
#include "picture/formats/WebpReader.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/ModernFixtures.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/SampleJpeg.h"
#include "tests/support/TestPaths.h"
#include "view/ScaledCache.h"

namespace lumaro {
namespace {
namespace formats_webp_avif_heif_jxl_raw_test {

TByteSpan Span(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// The pattern with a ramp of alpha, so that the alpha channel must survive.
TBitmap32 WithAlpha(int w, int h) {
  TBitmap32 b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixel(x, y, (test::PatternColor(x, y) & 0x00FFFFFFu) | TColor32(test::PatternAlpha(x, y)) << 24);
  return b;
}

TBitmap32 Opaque(int w, int h) {
  TBitmap32 b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, test::PatternColor(x, y));
  return b;
}

// Largest difference of any channel over the picture. The colour of a fully
// transparent pixel is invisible, and encoders are free to change it.
int MaxDiff(const TBitmap32& a, const TBitmap32& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return 1000;
  int worst = 0;
  for (size_t i = 0; i < a.PixelCount(); ++i)
    for (int shift = AlphaOf(a.Bits()[i]) == 0 && AlphaOf(b.Bits()[i]) == 0 ? 24 : 0; shift < 32; shift += 8)
      worst = std::max(worst, std::abs(int((a.Bits()[i] >> shift) & 255) - int((b.Bits()[i] >> shift) & 255)));
  return worst;
}

// The four codec formats behind one interface, so that one table covers them.
struct TCodec {
  const char* name;  // the reader's name, the start of every error
  std::function<std::string(const TBitmap32&, const test::TModernOptions&)> make;
  std::function<void(TByteSpan, TBitmap32&, const std::atomic<bool>*)> decode;
  std::function<TPictureSize(TByteSpan)> query;
  int lossyTolerance;  // levels a lossless encode may still move (colour conversion rounding)
};

std::vector<TCodec> Codecs() {
  return {
      {"WebP", test::MakeWebp, DecodeWebp, [](TByteSpan b) { return TWebpReader().QuerySize(b); }, 0},
      {"AVIF", test::MakeAvif, DecodeAvif, [](TByteSpan b) { return TAvifReader().QuerySize(b); }, 0},
      {"HEIF", test::MakeHeic, DecodeHeif, [](TByteSpan b) { return THeifReader().QuerySize(b); }, 3},
      {"JPEG XL", test::MakeJxl, DecodeJxl, [](TByteSpan b) { return TJxlReader().QuerySize(b); }, 0},
  };
}

TEST(ModernCodecs, LosslessFixturesAtAwkwardSizesComeBackWithTheirAlpha) {
  for (const TCodec& c : Codecs()) {
    for (const auto& [w, h] : {std::pair{1, 1}, {17, 5}, {33, 64}}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(w) + "x" + std::to_string(h));
      for (const TBitmap32& src : {WithAlpha(w, h), Opaque(w, h)}) {
        const std::string file = c.make(src, {});
        const TPictureSize size = c.query(Span(file));
        EXPECT_EQ(size.Width, w);
        EXPECT_EQ(size.Height, h);
        TBitmap32 out;
        c.decode(Span(file), out, nullptr);
        EXPECT_LE(MaxDiff(out, src), c.lossyTolerance);
      }
    }
  }
}

TEST(ModernCodecs, LossyFixturesStayCloseToTheSource) {
  const TBitmap32 src = test::PhotoLikeBitmap(70, 46);
  for (const TCodec& c : Codecs()) {
    SCOPED_TRACE(c.name);
    test::TModernOptions o;
    o.lossless = false;
    o.quality = 95;
    const std::string file = c.make(src, o);
    TBitmap32 out;
    c.decode(Span(file), out, nullptr);
    ASSERT_EQ(out.Width(), 70);
    ASSERT_EQ(out.Height(), 46);
    // Mean error, not worst: lossy codecs are allowed their ringing.
    double sum = 0;
    for (size_t i = 0; i < out.PixelCount(); ++i)
      sum += std::abs(int(GreenOf(out.Bits()[i])) - int(GreenOf(src.Bits()[i])));
    EXPECT_LT(sum / double(out.PixelCount()), 6.0);
    EXPECT_EQ(AlphaOf(out.Pixel(5, 5)), 255);
  }
}

// Orientation 6: stored turned left, shown turned right.
TEST(ModernCodecs, ContainerOrientationTurnsThePicture) {
  const TBitmap32 src = Opaque(12, 7);
  for (const TCodec& c : Codecs()) {
    if (std::string(c.name) == "WebP") continue;  // WebP has no orientation of its own
    SCOPED_TRACE(c.name);
    test::TModernOptions o;
    o.orientation = 6;
    const std::string file = c.make(src, o);
    const TPictureSize size = c.query(Span(file));
    EXPECT_EQ(size.Width, 7);
    EXPECT_EQ(size.Height, 12);
    TBitmap32 out;
    c.decode(Span(file), out, nullptr);
    ASSERT_EQ(out.Width(), 7);
    ASSERT_EQ(out.Height(), 12);
    // The stored top-left corner is now the top-right one.
    TBitmap32 turned = src;
    ApplyOrientation(turned, 6);
    EXPECT_EQ(turned.Pixel(6, 0), src.Pixel(0, 0));
    EXPECT_LE(MaxDiff(out, turned), c.lossyTolerance);
  }
}

TEST(ModernCodecs, StopFlagEndsTheDecode) {
  const TBitmap32 src = Opaque(20, 20);
  std::atomic<bool> stop{true};
  for (const TCodec& c : Codecs()) {
    const std::string file = c.make(src, {});
    TBitmap32 out;
    try {
      c.decode(Span(file), out, &stop);
      ADD_FAILURE() << c.name << " ignored the stop flag";
    } catch (const EImageError& e) {
      EXPECT_EQ(std::string(e.what()), std::string(c.name) + ": stopped");
    }
  }
}

// A stop requested from another thread while a HEIF or AVIF decode is in the
// library ends it with EDecodeStopped, not a picture. The library's own
// decode cannot be interrupted, so the request is seen at the first step
// after it (the conversion or the copy into the bitmap). The request lands
// at a share of a whole decode as this build runs it, past the container's
// parse; should a loaded machine let the decode end first, another share
// is tried.
TEST(ModernCodecs, StopFromAnotherThreadEndsHeifAndAvifDecodes) {
  test::TModernOptions lossy;
  lossy.lossless = false;
  const TBitmap32 src = test::PhotoLikeBitmap(1024, 768);
  for (const TCodec& c : Codecs()) {
    if (std::string(c.name) != "HEIF" && std::string(c.name) != "AVIF") continue;
    SCOPED_TRACE(c.name);
    const std::string file = c.make(src, lossy);
    TBitmap32 whole;
    const auto began = std::chrono::steady_clock::now();
    c.decode(Span(file), whole, nullptr);
    const auto wholeTime = std::chrono::steady_clock::now() - began;
    bool stopped = false;
    for (const double share : {0.5, 0.3, 0.7}) {
      std::atomic<bool> stop{false};
      std::atomic<bool> started{false};
      TBitmap32 out;
      std::future<bool> decode = std::async(std::launch::async, [&] {
        started = true;
        try {
          c.decode(Span(file), out, &stop);
          return false;
        } catch (const EDecodeStopped&) {
          return true;
        }
      });
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!started && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::steady_clock::duration>(wholeTime * share));
      stop = true;
      ASSERT_EQ(decode.wait_until(deadline), std::future_status::ready) << "the decode did not end";
      stopped = decode.get();
      if (stopped) break;
    }
    EXPECT_TRUE(stopped) << "every try ran to the whole picture";
  }
}

// A stop requested while a decode runs ends that decode part way (some
// pixels done, others not), instead of after its last row. As a request may
// still land before the first row or after the last, a few tries are allowed.
using TPartWay = std::function<bool(const TBitmap32& stopped, const TBitmap32& whole)>;

// Some pixels decoded, others still the sentinel the bitmap was filled with.
bool SomeRowsDone(const TBitmap32& b, const TBitmap32& whole) {
  if (b.Width() != whole.Width() || b.Height() != whole.Height()) return false;
  size_t same = 0;
  for (size_t i = 0; i < b.PixelCount(); ++i) same += b.Bits()[i] == whole.Bits()[i];
  return same > 0 && same < b.PixelCount();
}

bool StopsPartWay(const std::function<void(TByteSpan, TBitmap32&, const std::atomic<bool>*)>& decode,
                  const std::string& file, const TPartWay& partWay) {
  const TByteSpan bytes = Span(file);
  TBitmap32 reference;
  const auto began = std::chrono::steady_clock::now();
  decode(bytes, reference, nullptr);
  // The stop lands at a share of a whole decode as this build runs it (a
  // sanitizer build decodes many times slower), so that it falls inside the
  // decode on a fast machine and a loaded one alike.
  const auto whole = std::chrono::steady_clock::now() - began;
  constexpr TColor32 kSentinel = 0x12345678u;
  for (const double share : {0.5, 0.35, 0.65, 0.25, 0.75}) {
    std::atomic<bool> stop{false};
    std::atomic<bool> decoding{false};
    TBitmap32 b(reference.Width(), reference.Height());
    std::fill_n(b.Bits(), b.PixelCount(), kSentinel);
    bool partial = false;
    std::thread worker([&] {
      decoding = true;
      try {
        decode(bytes, b, &stop);
      } catch (const EDecodeStopped&) {
        partial = partWay(b, reference);
      }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!decoding.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::steady_clock::duration>(whole * share));
    stop = true;
    worker.join();
    if (partial) return true;
  }
  return false;
}

// JPEG XL is left out: it writes its pixels only at the end of a frame, so a
// stop between its passes leaves nothing to tell from a stop before the
// decode, which StopFlagEndsTheDecode covers; racing for that moment only
// made the test depend on the machine's load.
TEST(ModernCodecs, StopWhileDecodingEndsPartWay) {
  test::TDngOptions dng;
  dng.previews = {test::MakeJpeg(test::PhotoLikeBitmap(3000, 2000), 90)};
  EXPECT_TRUE(StopsPartWay([](TByteSpan b, TBitmap32& out, const std::atomic<bool>* stop) { DecodeRaw(b, out, stop); },
                           test::MakeDng(dng), SomeRowsDone))
      << "RAW preview";
}

// Hostile and cut files fail with the format's name, never crash.
TEST(ModernCodecs, HostileAndTruncatedInputsFailCleanly) {
  const TBitmap32 src = test::PhotoLikeBitmap(40, 30);
  for (const TCodec& c : Codecs()) {
    SCOPED_TRACE(c.name);
    const std::string good = c.make(src, {});
    std::string flipped = good;
    for (size_t i = good.size() / 3; i < good.size(); i += 7) flipped[i] = char(flipped[i] ^ 0x5A);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"eleven bytes", good.substr(0, 11)},
        {"header only", good.substr(0, std::min<size_t>(good.size(), 40))},
        {"png bytes", test::MakePng(4, 4, {})},
        {"corrupt body", flipped},
    };
    for (const auto& [what, bytes] : cases) {
      TBitmap32 out;
      try {
        c.decode(Span(bytes), out, nullptr);
        // A damaged body may decode to noise; it must still have the size.
        EXPECT_EQ(what, "corrupt body") << "accepted";
        EXPECT_EQ(out.Width(), 40);
      } catch (const EImageError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(std::string(c.name) + ": ", 0), 0u) << what << ": " << e.what();
      }
    }
  }
}

TEST(WebpReader, TruncatedFileKeepsTheRowsThatDecoded) {
  const TBitmap32 src = test::PhotoLikeBitmap(256, 256);
  test::TModernOptions lossy;
  lossy.lossless = false;
  const std::string file = test::MakeWebp(src, lossy);
  TBitmap32 out;
  DecodeWebp(Span(file.substr(0, file.size() / 2)), out, nullptr);
  ASSERT_EQ(out.Width(), 256);
  EXPECT_LT(std::abs(int(GreenOf(out.Pixel(3, 0))) - int(GreenOf(src.Pixel(3, 0)))), 12);  // the first rows arrived
  EXPECT_EQ(out.Pixel(3, 255), Color32(0, 0, 0));                                         // the last did not
}

TEST(WebpReader, AnimationShowsItsFirstFrame) {
  const TBitmap32 first = WithAlpha(23, 9);
  const std::string file = test::MakeAnimatedWebp(first);
  TBitmap32 out;
  DecodeWebp(Span(file), out, nullptr);
  EXPECT_EQ(MaxDiff(out, first), 0);
}

// The first frame lands in its rectangle of a transparent canvas.
TEST(WebpReader, FirstFrameSitsAtItsOffsetOnTheCanvas) {
  const TBitmap32 frame = WithAlpha(9, 5);
  TBitmap32 out;
  DecodeWebp(Span(test::MakeWebpOnCanvas(frame, 40, 30, 12, 6)), out, nullptr);
  ASSERT_EQ(out.Width(), 40);
  ASSERT_EQ(out.Height(), 30);
  TBitmap32 expected(40, 30);
  expected.Clear(0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 9; ++x) expected.SetPixel(12 + x, 6 + y, frame.Pixel(x, y));
  EXPECT_EQ(MaxDiff(out, expected), 0);
  // A frame reaching past the canvas is refused.
  EXPECT_THROW(DecodeWebp(Span(test::MakeWebpOnCanvas(frame, 40, 30, 32, 6)), out, nullptr), EImageError);
}

// A small frame on a large canvas is held once: the decode's peak is about
// the bitmap it returns, not the library's canvas, its copy and ours.
TEST(WebpReader, AnimationOnALargeCanvasIsHeldOnce) {
  if (!test::PeakMemoryIsMeaningful()) GTEST_SKIP() << "peak memory is the sanitizer's, not ours";
  const int side = 4096;
  const std::string file = test::MakeWebpOnCanvas(WithAlpha(16, 16), side, side, 100, 200);
  const uint64_t bitmapBytes = uint64_t(side) * side * 4;
  const uint64_t grown = test::PeakGrowthBytes([&] {
    TBitmap32 out;
    DecodeWebp(Span(file), out, nullptr);
    if (out.Width() != side) ::_exit(3);
  });
  EXPECT_LT(grown, bitmapBytes * 5 / 4) << grown / 1048576 << " MB for a bitmap of " << bitmapBytes / 1048576;
}

// What no frame or row reached is blank (transparent, or black without
// alpha) whether the bitmap's memory is fresh, and so left as it is, or
// reused from a picture before, and so cleared: large pictures, so that the
// memory is a mapping of its own.
TEST(WebpReader, UnreachedAreasAreBlankInFreshAndReusedMemory) {
  constexpr TColor32 kSentinel = 0x12345678u;
  const TBitmap32 frame = WithAlpha(9, 5);
  test::TModernOptions lossy;
  lossy.lossless = false;
  const TBitmap32 photo = test::PhotoLikeBitmap(1024, 1024);
  const std::string cut = test::MakeWebp(photo, lossy);
  const std::string cutWithAlpha = test::MakeWebp(WithAlpha(1024, 1024), lossy);
  struct TCase {
    const char* what;
    std::string file;
    int x, y;        // a pixel that nothing reached
    TColor32 blank;  // what it must hold
  };
  const TCase cases[] = {
      {"first frame on a canvas", test::MakeWebpOnCanvas(frame, 1024, 1024, 12, 6), 1000, 1000, 0},
      {"cut picture with alpha", cutWithAlpha.substr(0, cutWithAlpha.size() / 2), 3, 1023, 0},
      {"cut opaque picture", cut.substr(0, cut.size() / 2), 3, 1023, Color32(0, 0, 0)},
  };
  for (const TCase& c : cases) {
    for (const bool reused : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (reused ? ", reused memory" : ", fresh memory"));
      TBitmap32 out;
      if (reused) {
        out.SetSize(1024, 1024);
        std::fill_n(out.Bits(), out.PixelCount(), kSentinel);
      }
      DecodeWebp(Span(c.file), out, nullptr);
      ASSERT_EQ(out.Width(), 1024);
      EXPECT_EQ(out.Pixel(c.x, c.y), c.blank);
      EXPECT_EQ(out.Pixel(1023, 1023), c.blank);
      EXPECT_NE(out.Pixel(12, 6), kSentinel);  // what decoded is there
    }
  }
}

// A small frame on a huge canvas costs the frame: the canvas is fresh memory,
// transparent already, and no page of it is cleared.
TEST(WebpReader, SmallFrameOnAHugeCanvasTouchesLittleMemory) {
  if (!test::PeakMemoryIsMeaningful()) GTEST_SKIP() << "peak memory is the sanitizer's, not ours";
  const int side = 8192;
  const TBitmap32 frame = test::PhotoLikeBitmap(48, 48);
  const std::string file = test::MakeWebpOnCanvas(frame, side, side, 100, 200);
  const uint64_t bitmapBytes = uint64_t(side) * side * 4;
  const uint64_t grown = test::PeakGrowthBytes([&] {
    TBitmap32 out;
    DecodeWebp(Span(file), out, nullptr);
    if (out.Width() != side || out.Pixel(side - 1, side - 1) != 0 || out.Pixel(0, 0) != 0) ::_exit(3);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x)
        if (out.Pixel(100 + x, 200 + y) != frame.Pixel(x, y)) ::_exit(4);
  });
  EXPECT_LT(grown, bitmapBytes / 16) << grown / 1048576 << " MB for a canvas of " << bitmapBytes / 1048576;
}

// The reader converts the library's planes into the bitmap itself; the
// pixels are the ones the library's own RGBA conversion gives.
TEST(HeifReader, OwnConversionOfThePlanesGivesTheLibrarysPixels) {
  test::TModernOptions lossy, turned, lossless;
  lossy.lossless = false;
  turned.lossless = false;
  turned.orientation = 6;
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"lossy, odd size", test::MakeHeic(test::PhotoLikeBitmap(45, 31), lossy)},
      {"lossy with alpha", test::MakeHeic(WithAlpha(40, 26), lossy)},
      {"lossy, turned", test::MakeHeic(test::PhotoLikeBitmap(30, 20), turned)},
      {"lossless with alpha", test::MakeHeic(WithAlpha(17, 9), lossless)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TBitmap32 own, library;
    DecodeHeif(Span(c.file), own, nullptr);
    DecodeHeifThroughLibrary(Span(c.file), library);
    ASSERT_FALSE(own.Empty());
    EXPECT_EQ(MaxDiff(own, library), 0);
  }
}

// The codec's working memory is handed back before the bitmap is made, and
// no RGBA copy of the picture stands beside it: the peak was three times the
// bitmap, and is now the codec's own (under twice).
TEST(HeifReader, DecodePeaksAtTheCodecsOwnMemory) {
  if (!test::PeakMemoryIsMeaningful()) GTEST_SKIP() << "peak memory is the sanitizer's, not ours";
  test::TModernOptions lossy;
  lossy.lossless = false;
  const int w = 1600, h = 1200;
  const std::string file = test::MakeHeic(test::PhotoLikeBitmap(w, h), lossy);
  const uint64_t bitmapBytes = uint64_t(w) * h * 4;
  const uint64_t grown = test::PeakGrowthBytes([&] {
    TBitmap32 out;
    DecodeHeif(Span(file), out, nullptr);
    if (out.Width() != w) ::_exit(3);
  });
  EXPECT_LT(grown, bitmapBytes * 2) << grown / 1048576 << " MB for a bitmap of " << bitmapBytes / 1048576;
}

TEST(WebpReader, HeaderClaimingAHugePictureIsRefusedBeforeAllocating) {
  // A lossless stream header of 16384 x 16384 in a 40-byte file.
  std::string file = test::MakeWebp(Opaque(2, 2), {});
  const uint32_t bits = (16383u) | (16383u << 14);
  file[21] = char(bits), file[22] = char(bits >> 8), file[23] = char(bits >> 16), file[24] = char(bits >> 24);
  TBitmap32 out;
  try {
    DecodeWebp(Span(file), out, nullptr);
    ADD_FAILURE() << "accepted";
  } catch (const EImageError& e) {
    EXPECT_NE(std::string(e.what()).find("too small for a picture of 16384 x 16384"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(out.Empty());
}

// ---- colour ---------------------------------------------------------------

// lcms2's own transform of the picture, as the reference.
TBitmap32 ReferenceToSrgb(const TBitmap32& src, const std::vector<uint8_t>& icc) {
  cmsHPROFILE in = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
  cmsHPROFILE out = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGBA_8, out, TYPE_RGBA_8, INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
  TBitmap32 result = src;
  for (size_t i = 0; i < src.PixelCount(); ++i) {
    const TColor32 c = src.Bits()[i];
    uint8_t px[4] = {RedOf(c), GreenOf(c), BlueOf(c), AlphaOf(c)}, o[4];
    cmsDoTransform(t, px, o, 1);
    result.Bits()[i] = Color32(o[0], o[1], o[2], o[3]);
  }
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  return result;
}

TEST(ColorManage, AdobeLikeProfileMatchesLcmsWithinTwoLevels) {
  const std::vector<uint8_t> icc = test::MakeAdobeLikeProfile();
  const TBitmap32 src = WithAlpha(300, 200);
  TBitmap32 converted = src;
  EXPECT_TRUE(ConvertToSrgb(converted, icc));
  EXPECT_LE(MaxDiff(converted, ReferenceToSrgb(src, icc)), 2);
  EXPECT_GT(MaxDiff(converted, src), 10) << "Adobe RGB greens must move";
  // Large enough for the threaded path.
  const TBitmap32 big = Opaque(1200, 700);
  TBitmap32 bigConverted = big;
  ConvertToSrgb(bigConverted, icc);
  EXPECT_LE(MaxDiff(bigConverted, ReferenceToSrgb(big, icc)), 2);
}

// Grey profiles take LittleCMS's general pipeline rather than the
// matrix-shaper pass.
TEST(ColorManage, GreyProfileGoesThroughLcmsAndKeepsAlpha) {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.0);
  cmsHPROFILE grey = cmsCreateGrayProfile(&white, gamma);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(grey, nullptr, &size);
  std::vector<uint8_t> icc(size);
  cmsSaveProfileToMem(grey, icc.data(), &size);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(grey, TYPE_GRAY_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  TBitmap32 b(256, 2);
  for (int x = 0; x < 256; ++x) {
    b.SetPixel(x, 0, Color32(uint8_t(x), uint8_t(x), uint8_t(x), uint8_t(255 - x)));
    b.SetPixel(x, 1, Color32(uint8_t(x), uint8_t(x), uint8_t(x)));
  }
  ASSERT_TRUE(ConvertToSrgb(b, icc));
  for (int x = 0; x < 256; ++x) {
    const uint8_t in = uint8_t(x);
    uint8_t want[3];
    cmsDoTransform(t, &in, want, 1);
    EXPECT_LE(std::abs(int(GreenOf(b.Pixel(x, 0))) - int(want[1])), 1) << x;
    EXPECT_EQ(AlphaOf(b.Pixel(x, 0)), 255 - x);
  }
  EXPECT_GT(GreenOf(b.Pixel(64, 1)), 100) << "linear grey brightens in sRGB";
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  cmsCloseProfile(grey);
  cmsFreeToneCurve(gamma);
}

TEST(ColorManage, BrokenOrMissingProfileLeavesPixelsAlone) {
  const TBitmap32 src = WithAlpha(30, 20);
  std::vector<uint8_t> broken = test::MakeAdobeLikeProfile();
  broken.resize(broken.size() / 2);
  for (const std::vector<uint8_t>& icc : {std::vector<uint8_t>{}, broken, std::vector<uint8_t>(200, 0x41)}) {
    TBitmap32 b = src;
    EXPECT_FALSE(ConvertToSrgb(b, icc));
    EXPECT_EQ(MaxDiff(b, src), 0);
  }
}

TEST(ColorManage, EveryCodecAppliesItsEmbeddedProfile) {
  const std::vector<uint8_t> icc = test::MakeAdobeLikeProfile();
  const TBitmap32 src = Opaque(40, 24);
  for (const TCodec& c : Codecs()) {
    SCOPED_TRACE(c.name);
    test::TModernOptions o;
    o.icc = icc;
    TBitmap32 with, without;
    c.decode(Span(c.make(src, o)), with, nullptr);
    c.decode(Span(c.make(src, {})), without, nullptr);
    EXPECT_LE(MaxDiff(without, src), c.lossyTolerance) << "no profile: untouched";
    // The same encoder gives the same pixels with or without the profile, so
    // the conversion is measured apart from the codec's own rounding.
    EXPECT_LE(MaxDiff(with, ReferenceToSrgb(without, icc)), 2);
    EXPECT_GT(MaxDiff(with, without), 10);
  }
}

// A JPEG of the picture with the profile cut into APP2 chunks of `piece`
// bytes, written right after SOI in the order `order` gives (sequence numbers
// from 1; a number may repeat or be missing). total overrides the chunk count
// each chunk states. An empty picture gives the APP2 segments alone.
std::vector<uint8_t> JpegWithIccChunks(const TBitmap32& picture, const std::vector<uint8_t>& icc, size_t piece,
                                       const std::vector<int>& order, int total = 0) {
  const int count = int((icc.size() + piece - 1) / piece);
  std::vector<uint8_t> app2;
  for (int seq : order) {
    const size_t from = std::min(icc.size(), size_t(seq - 1) * piece);
    const size_t n = std::min(piece, icc.size() - from);
    const size_t length = 2 + 14 + n;
    app2.insert(app2.end(), {0xFF, 0xE2, uint8_t(length >> 8), uint8_t(length)});
    const char sig[] = "ICC_PROFILE";
    app2.insert(app2.end(), sig, sig + 12);
    app2.push_back(uint8_t(seq));
    app2.push_back(uint8_t(total ? total : count));
    app2.insert(app2.end(), icc.begin() + std::ptrdiff_t(from), icc.begin() + std::ptrdiff_t(from + n));
  }
  std::vector<uint8_t> jpeg = picture.Empty() ? std::vector<uint8_t>() : EncodeJpegBytes(picture, 95);
  jpeg.insert(jpeg.begin() + std::min<std::ptrdiff_t>(2, std::ptrdiff_t(jpeg.size())), app2.begin(), app2.end());
  return jpeg;
}

TEST(ColorManage, JpegProfileChunksAreJoinedInSequenceOrder) {
  const std::vector<uint8_t> icc = test::MakeAdobeLikeProfile();
  ASSERT_GT(icc.size(), 3 * 100u) << "the profile must need several chunks";
  const int count = int((icc.size() + 99) / 100);
  std::vector<int> inOrder, reversed, shuffled;
  for (int i = 1; i <= count; ++i) inOrder.push_back(i), reversed.insert(reversed.begin(), i);
  for (int i = 2; i <= count; i += 2) shuffled.push_back(i);
  for (int i = 1; i <= count; i += 2) shuffled.push_back(i);
  const TBitmap32 src = Opaque(37, 21);
  TBitmap32 plain;
  const std::vector<uint8_t> plainJpeg = EncodeJpegBytes(src, 95);
  DecodeJpeg(plainJpeg.data(), plainJpeg.size(), plain);
  for (const std::vector<int>& order : {inOrder, reversed, shuffled}) {
    const std::vector<uint8_t> jpeg = JpegWithIccChunks(src, icc, 100, order);
    TBitmap32 out;
    DecodeJpeg(jpeg.data(), jpeg.size(), out);
    EXPECT_LE(MaxDiff(out, ReferenceToSrgb(plain, icc)), 2) << "first chunk " << order[0];
    EXPECT_GT(MaxDiff(out, plain), 10);
  }
}

// Chunks that do not make one whole profile, and a whole profile LittleCMS
// cannot read: the picture is shown as it is stored, and standard error says
// why.
TEST(ColorManage, BrokenJpegProfileLeavesPixelsAloneWithAWarning) {
  const std::vector<uint8_t> icc = test::MakeAdobeLikeProfile();
  const int count = int((icc.size() + 99) / 100);
  std::vector<int> all;
  for (int i = 1; i <= count; ++i) all.push_back(i);
  std::vector<int> missing = all, repeated = all, outOfRange = all;
  missing.erase(missing.begin() + 1);
  repeated[2] = 2;
  outOfRange.push_back(count + 1);
  std::vector<uint8_t> garbled = icc;
  std::fill(garbled.begin() + 128, garbled.end(), 0x41);  // the tag table and tags
  struct TCase {
    const char* name;
    std::vector<uint8_t> jpeg;
    const char* says;
  } cases[] = {
      {"missing", JpegWithIccChunks(Opaque(29, 17), icc, 100, missing), "missing"},
      {"repeated", JpegWithIccChunks(Opaque(29, 17), icc, 100, repeated), "twice"},
      {"out of range", JpegWithIccChunks(Opaque(29, 17), icc, 100, outOfRange), "out of range"},
      {"count disagrees", JpegWithIccChunks(Opaque(29, 17), icc, 100, all, count + 3), "missing"},
      {"zero sequence", JpegWithIccChunks(Opaque(29, 17), icc, 100, {0}), "out of range"},
      {"garbled profile", JpegWithIccChunks(Opaque(29, 17), garbled, 100, all), "ignoring"},
  };
  const std::vector<uint8_t> plainJpeg = EncodeJpegBytes(Opaque(29, 17), 95);
  TBitmap32 plain;
  DecodeJpeg(plainJpeg.data(), plainJpeg.size(), plain);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap32 out;
    testing::internal::CaptureStderr();
    DecodeJpeg(c.jpeg.data(), c.jpeg.size(), out);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(MaxDiff(out, plain), 0);
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
}

// A CMYK profile made up for the test: Lab from a grid over CMYK
// that is far from the plain ink arithmetic the reader uses without one.
std::vector<uint8_t> MakeCmykProfile() {
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 2.1);  // version 4 wants curves around the grid
  cmsSetDeviceClass(p, cmsSigInputClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  const auto sample = [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
    const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
    const cmsCIELab lab{100 * (1 - k) * (1 - 0.3 * c - 0.2 * m), 60 * (m - c), 70 * (y - 0.5 * m)};
    cmsFloat2LabEncoded(out, &lab);
    return TRUE;
  };
  cmsStageSampleCLut16bit(grid, sample, nullptr, 0);
  cmsPipelineInsertStage(lut, cmsAT_BEGIN, grid);
  cmsWriteTag(p, cmsSigAToB0Tag, lut);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipelineFree(lut);
  return test::SaveAndCloseProfile(p);
}

// A CMYK JPEG (libjpeg writes the Adobe marker, so the bytes are 255 - ink)
// of flat 8 x 8 blocks, which survive quality 100 all but exactly.
std::vector<uint8_t> EncodeCmykJpeg(const std::vector<uint8_t>& ink, int w, int h) {
  const std::string bytes = test::MakeSampledJpeg(w, h, 4, 100, false, [&](int x, int y, int c) {
    return uint8_t(255 - ink[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)]);
  });
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TEST(ColorManage, CmykJpegGoesThroughItsCmykProfile) {
  const std::vector<uint8_t> icc = MakeCmykProfile();
  const int w = 64, h = 40;
  std::vector<uint8_t> ink(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) ink[(size_t(y) * w + x) * 4 + c] = uint8_t(((x / 8) * 37 + (y / 8) * 53 + c * 71) % 256);
  const std::vector<uint8_t> plainJpeg = EncodeCmykJpeg(ink, w, h);
  std::vector<int> order;
  for (int i = 1; i <= int((icc.size() + 999) / 1000); ++i) order.insert(order.begin(), i);
  std::vector<uint8_t> app2 = JpegWithIccChunks(TBitmap32(), icc, 1000, order);
  std::vector<uint8_t> withProfile = plainJpeg;
  withProfile.insert(withProfile.begin() + 2, app2.begin(), app2.end());

  cmsHPROFILE in = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
  cmsHPROFILE out = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_CMYK_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  ASSERT_TRUE(t);
  TBitmap32 want(w, h);
  for (size_t i = 0; i < want.PixelCount(); ++i) {
    uint8_t rgb[3];
    cmsDoTransform(t, &ink[i * 4], rgb, 1);
    want.Bits()[i] = Color32(rgb[0], rgb[1], rgb[2]);
  }
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  TBitmap32 got, plain;
  DecodeJpeg(withProfile.data(), withProfile.size(), got);
  DecodeJpeg(plainJpeg.data(), plainJpeg.size(), plain);
  EXPECT_LE(MaxDiff(got, want), 3);
  EXPECT_GT(MaxDiff(plain, want), 20) << "the profile must matter";
}

// A PNG chunk of the given type and data, with its length and CRC.
std::string PngChunk(const char* type, const std::string& data) {
  std::string chunk;
  for (int shift = 24; shift >= 0; shift -= 8) chunk += char(uint8_t(data.size() >> shift));
  chunk += std::string(type, 4) + data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), uInt(chunk.size() - 4));
  for (int shift = 24; shift >= 0; shift -= 8) chunk += char(uint8_t(crc >> shift));
  return chunk;
}

// The PNG of the picture with an iCCP chunk, and an sRGB chunk after it when
// asked; both belong between IHDR and the pixel data.
std::string PngWithIccp(const TBitmap32& picture, const std::vector<uint8_t>& icc, bool srgbToo) {
  uLongf packedSize = compressBound(uLong(icc.size()));
  std::string packed(packedSize, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, icc.data(), uLong(icc.size()));
  packed.resize(packedSize);
  std::string png = test::MakePngFromBitmap(picture);
  std::string extra = PngChunk("iCCP", std::string("Adobe-like\0\0", 12) + packed);
  if (srgbToo) extra += PngChunk("sRGB", std::string(1, '\0'));
  png.insert(8 + 25, extra);  // behind the signature and IHDR
  return png;
}

TEST(ColorManage, PngIccpIsConvertedUnlessAnSrgbChunkSaysOtherwise) {
  const std::vector<uint8_t> icc = test::MakeAdobeLikeProfile();
  const TBitmap32 src = WithAlpha(41, 23);
  TBitmap32 with, srgb;
  DecodePng(Span(PngWithIccp(src, icc, false)), with);
  EXPECT_LE(MaxDiff(with, ReferenceToSrgb(src, icc)), 2);
  EXPECT_GT(MaxDiff(with, src), 10);
  DecodePng(Span(PngWithIccp(src, icc, true)), srgb);
  EXPECT_EQ(MaxDiff(srgb, src), 0);
}

// The view's display conversion: sRGB into a wide-gamut gamma-2.2 display,
// whose encoding is steepest right above black.
TEST(ColorManage, SrgbToDisplayMatchesLcmsWithinTwoLevels) {
  const std::vector<uint8_t> icc = test::MakeAdobeLikeProfile();
  const std::shared_ptr<const TColorTransform> toDisplay = MakeSrgbToDisplay(icc);
  ASSERT_TRUE(toDisplay);
  TBitmap32 src = WithAlpha(300, 40);
  for (int x = 0; x < 256; ++x) src.SetPixel(x, 0, Color32(uint8_t(x), uint8_t(x / 2), uint8_t(x / 4)));
  cmsHPROFILE in = cmsCreate_sRGBProfile();
  cmsHPROFILE out = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
  // LittleCMS's full-precision pipeline: its own 8-bit shortcut is up to 3
  // levels off it right above black, where a gamma-2.2 encoding is steep.
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGRA_8, out, TYPE_BGRA_8, INTENT_PERCEPTUAL,
                                       cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOOPTIMIZE);
  TBitmap32 want = src;
  cmsDoTransform(t, src.Bits(), want.Bits(), cmsUInt32Number(src.PixelCount()));
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  // The plain pass and the vector pass (where the processor has it) alike.
  for (TCpuLevel level : {TCpuLevel::Baseline, TCpuLevel::Avx2, TCpuLevel::Avx512Vbmi}) {
    LimitCpuLevel(level);
    TBitmap32 got = src;
    toDisplay->Apply(got);
    EXPECT_LE(MaxDiff(got, want), 1) << int(level);
    EXPECT_GT(MaxDiff(got, src), 10);
  }

  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(srgb, nullptr, &size);
  std::vector<uint8_t> srgbIcc(size);
  cmsSaveProfileToMem(srgb, srgbIcc.data(), &size);
  cmsCloseProfile(srgb);
  EXPECT_FALSE(MakeSrgbToDisplay(srgbIcc)) << "an sRGB display needs no conversion";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(MakeSrgbToDisplay(std::vector<uint8_t>(300, 0x41)));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("broken"), std::string::npos);
}

// The view converts its scaled tiles to the display, never the picture it
// holds; at the picture's own size the tiles are exact copies before that.
TEST(ColorManage, ScaledTilesCarryTheDisplayTransformAndThePictureStaysSrgb) {
  const std::shared_ptr<const TColorTransform> toDisplay = MakeSrgbToDisplay(test::MakeAdobeLikeProfile());
  ASSERT_TRUE(toDisplay);
  const TBitmap32 src = WithAlpha(300, 270);  // two by two tiles, the last ones partial
  TBitmap32 picture = src;
  TBitmap32 want = src;
  toDisplay->Apply(want);
  TScaledCache cache;
  const TPixelRect all{0, 0, 300, 270};
  for (const std::shared_ptr<const TColorTransform>& transform : {std::shared_ptr<const TColorTransform>(), toDisplay}) {
    cache.SetTileTransform(transform);
    cache.Prepare(picture, 1.0f, 0, 300, 270, all);
    TBitmap32 shown(300, 270);
    cache.CopyRect(all, shown.Bits(), 300);
    EXPECT_EQ(MaxDiff(shown, transform ? want : src), 0) << bool(transform);
    EXPECT_EQ(MaxDiff(picture, src), 0);
  }
  // Scaled tiles too: half size, then compared with the plain half-size tiles
  // converted afterwards.
  cache.Prepare(picture, 0.5f, 0, 150, 135, {0, 0, 150, 135});
  TBitmap32 half(150, 135), plainHalf(150, 135);
  cache.CopyRect({0, 0, 150, 135}, half.Bits(), 150);
  cache.SetTileTransform(nullptr);
  cache.Prepare(picture, 0.5f, 0, 150, 135, {0, 0, 150, 135});
  cache.CopyRect({0, 0, 150, 135}, plainHalf.Bits(), 150);
  toDisplay->Apply(plainHalf);
  EXPECT_EQ(MaxDiff(half, plainHalf), 0);
}

// ---- camera RAW -----------------------------------------------------------

TEST(RawReader, DngPreviewsLargestForTheViewSmallestCoveringForTheStrip) {
  test::TDngOptions o;
  o.orientation = 6;
  o.previews = {test::MakeJpeg(test::PhotoLikeBitmap(120, 90), 90), test::MakeJpeg(test::PhotoLikeBitmap(320, 240), 90),
                test::MakeJpeg(test::PhotoLikeBitmap(60, 45), 90)};
  const std::string dng = test::MakeDng(o);
  TByteReader reader(Span(dng), "RAW");
  const TRawHeader h = ParseRawHeader(reader);
  ASSERT_EQ(h.previews.size(), 3u);
  EXPECT_EQ(h.previews[0].width, 320);
  EXPECT_EQ(h.orientation, 6);
  const TPictureSize size = TRawReader().QuerySize(Span(dng));
  EXPECT_EQ(size.Width, 240);
  EXPECT_EQ(size.Height, 320);

  TBitmap32 view;
  DecodeRaw(Span(dng), view);
  EXPECT_EQ(view.Width(), 240);  // turned right
  EXPECT_EQ(view.Height(), 320);
  TBitmap32 reference;
  DecodeJpeg(reinterpret_cast<const uint8_t*>(o.previews[1].data()), o.previews[1].size(), reference);
  EXPECT_EQ(view.Pixel(239, 0), reference.Pixel(0, 0));

  TBitmap32 thumb;
  EXPECT_TRUE(DecodeRawThumbnail(Span(dng), 100, thumb));
  EXPECT_EQ(thumb.Width(), 90);  // the 120 x 90 one, turned
  EXPECT_EQ(thumb.Height(), 120);
  EXPECT_TRUE(DecodeRawThumbnail(Span(dng), 50, thumb));
  EXPECT_EQ(thumb.Height(), 60);  // the 60 x 45 one: smallest covering 50
  EXPECT_TRUE(DecodeRawThumbnail(Span(dng), 400, thumb));
  EXPECT_EQ(thumb.Height(), 320) << "none covers: the largest";
}

TEST(RawReader, ThumbnailUsesJpegScalingWhenAPreviewIsMuchLarger) {
  test::TDngOptions o;
  o.previews = {test::MakeJpeg(test::PhotoLikeBitmap(800, 600), 85)};
  const std::string dng = test::MakeDng(o);
  TBitmap32 thumb;
  ASSERT_TRUE(DecodeRawThumbnail(Span(dng), 120, thumb));
  EXPECT_EQ(thumb.Width(), 200);  // 1/4 still covers 120, 1/8 would not
  EXPECT_EQ(thumb.Height(), 150);
}

TEST(RawReader, WithoutAPreviewLibRawDevelopsAtHalfSizeTurned) {
  test::TDngOptions o;
  o.rawWidth = 64;
  o.rawHeight = 48;
  o.orientation = 6;
  const std::string dng = test::MakeDng(o);
  const TPictureSize size = TRawReader().QuerySize(Span(dng));
  EXPECT_EQ(size.Width, 24);
  EXPECT_EQ(size.Height, 32);
  TBitmap32 view, thumb;
  DecodeRaw(Span(dng), view);
  EXPECT_EQ(view.Width(), 24);
  EXPECT_EQ(view.Height(), 32);
  EXPECT_FALSE(DecodeRawThumbnail(Span(dng), 100, thumb)) << "the slow path is reported";
  EXPECT_EQ(MaxDiff(view, thumb), 0);
  std::atomic<bool> stop{true};
  EXPECT_THROW(DecodeRaw(Span(dng), view, &stop), EImageError);
}

TEST(RawReader, HostileAndTruncatedFilesFailCleanly) {
  test::TDngOptions o;
  o.previews = {test::MakeJpeg(test::PhotoLikeBitmap(64, 48), 90)};
  const std::string dng = test::MakeDng(o);
  std::string loop = dng;  // IFD0 pointing at itself through its next link
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"short", dng.substr(0, 10)},
      {"png", test::MakePng(4, 4, {})},
      {"tiff header only", dng.substr(0, 8)},
      {"cut in the middle", dng.substr(0, dng.size() / 2)},
      {"ifd offset past the end", std::string("II*\0\xff\xff\xff\x7f", 8) + std::string(16, '\0')},
  };
  for (const auto& [what, bytes] : cases) {
    TBitmap32 out;
    try {
      DecodeRaw(Span(bytes), out);
      // A cut file may keep a preview that lies before the cut.
      EXPECT_EQ(what, "cut in the middle") << "accepted";
    } catch (const EImageError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("RAW: ", 0), 0u) << what << ": " << e.what();
    }
  }
}

// ---- registry and lumaro-cli ----------------------------------------------

TEST(ModernFormats, RegistryOpensEveryNewExtension) {
  test::TTempDir dir;
  const TBitmap32 src = Opaque(21, 13);
  test::TDngOptions dng;
  dng.previews = {test::MakeJpeg(test::PhotoLikeBitmap(21, 13), 90)};
  const std::pair<std::string, std::string> files[] = {
      {"a.webp", test::MakeWebp(src, {})}, {"a.AVIF", test::MakeAvif(src, {})},
      {"a.heic", test::MakeHeic(src, {})}, {"a.heif", test::MakeHeic(src, {})},
      {"a.jxl", test::MakeJxl(src, {})},   {"a.dng", test::MakeDng(dng)},
      {"a.NEF", test::MakeDng(dng)},
  };
  for (const auto& [name, bytes] : files) {
    test::WriteFile(dir / name, bytes);
    TBitmap32 b;
    LoadPicture((dir / name).string(), b);
    EXPECT_EQ(b.Width(), 21) << name;
    EXPECT_EQ(b.Height(), 13) << name;
  }
  std::string out;
  const std::string webp = (dir / "a.webp").string(), dngPath = (dir / "a.dng").string();
  EXPECT_EQ(test::RunCommand(test::CliPath().string() + " info " + webp + " " + dngPath, out), 0);
  EXPECT_EQ(out, webp + "\tWebP Image\tWebP\t21\t13\n" + dngPath + "\tCamera RAW Image\tRAW\t21\t13\n");
  const std::string png = (dir / "out.png").string();
  ASSERT_EQ(test::RunCommand(test::CliPath().string() + " convert " + (dir / "a.jxl").string() + " " + png, out), 0);
  TBitmap32 b;
  LoadPicture(png, b);
  EXPECT_EQ(MaxDiff(b, src), 0);
}

// ---- fuzz seeds -------------------------------------------------------------

// The modern fuzzer's seeds, made by the fixture builders; the first byte picks
// the reader as the fuzzer does. With LUMARO_WRITE_SEEDS=<fuzz/seeds folder>
// the test writes them anew; either way each must decode.
TEST(ModernSeeds, AreMadeByTheFixturesAndDecode) {
  TBitmap32 b = test::PhotoLikeBitmap(13, 9);
  for (int i = 0; i < 13; ++i) b.SetPixel(i, 0, b.Pixel(i, 0) & 0x7FFFFFFF);
  test::TModernOptions lossy;
  lossy.lossless = false;
  lossy.quality = 60;
  test::TModernOptions turned;
  turned.orientation = 6;
  test::TDngOptions dng;
  dng.rawWidth = 8;
  dng.rawHeight = 6;
  dng.previews = {test::MakeJpeg(test::PhotoLikeBitmap(8, 6), 50)};
  const std::tuple<std::string, char, std::string> seeds[] = {
      {"webp-lossless", 0, test::MakeWebp(b, {})}, {"webp-lossy", 0, test::MakeWebp(b, lossy)},
      {"webp-anim", 0, test::MakeAnimatedWebp(b)}, {"avif-lossy", 1, test::MakeAvif(b, lossy)},
      {"avif-turned", 1, test::MakeAvif(b, turned)}, {"heic-lossy", 2, test::MakeHeic(b, lossy)},
      {"jxl-lossless", 3, test::MakeJxl(b, {})},   {"jxl-lossy", 3, test::MakeJxl(b, lossy)},
      {"dng-preview", 4, test::MakeDng(dng)},
  };
  const char* out = std::getenv("LUMARO_WRITE_SEEDS");
  for (const auto& [name, selector, bytes] : seeds) {
    SCOPED_TRACE(name);
    TBitmap32 decoded;
    const std::function<void(TByteSpan, TBitmap32&, const std::atomic<bool>*)> decoders[] = {
        DecodeWebp, DecodeAvif, DecodeHeif, DecodeJxl, DecodeRaw};
    EXPECT_NO_THROW(decoders[int(selector)](Span(bytes), decoded, nullptr));
    EXPECT_FALSE(decoded.Empty());
    if (out) {
      std::filesystem::create_directories(std::filesystem::path(out) / "modern_fuzzer");
      test::WriteFile(std::filesystem::path(out) / "modern_fuzzer" / name, std::string(1, selector) + bytes);
    }
  }
}

}  // namespace formats_webp_avif_heif_jxl_raw_test
}  // namespace
}  // namespace lumaro
