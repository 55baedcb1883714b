// The thumbnail maker: the box rule, the embedded-thumbnail path with its
// letterbox crop, the scaled decode, the full decode, and the filter.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/ImageError.h"
#include "browse/ThumbnailMaker.h"
#include "support/ImageFixtures.h"
#include "support/ModernFixtures.h"
#include "support/SampleJpeg.h"
#include "support/TestPaths.h"

namespace lumaro {
namespace {
namespace thumbnail_maker_test {

using test::TTempDir;

TBitmap32 Filled(int w, int h, TColor32 c) {
  TBitmap32 b(w, h);
  b.Clear(c);
  return b;
}

// Mean of one channel over the bitmap; shift 16 red, 8 green, 0 blue.
double Mean(const TBitmap32& b, int shift, int y0 = 0, int y1 = -1) {
  if (y1 < 0) y1 = b.Height();
  double s = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < b.Width(); ++x) s += (b.Pixel(x, y) >> shift) & 0xFF;
  return s / (double(b.Width()) * (y1 - y0));
}

TEST(ThumbnailSizeRule, BoxForCommonShapes) {
  struct TCase {
    int w, h;
    TThumbSize want;
  } cases[] = {
      {4000, 3000, {100, 75}},  // 4:3
      {3000, 4000, {75, 100}},  // 3:4
      {512, 512, {100, 100}},   // square
      {1920, 1080, {100, 56}},  // 16:9
      {800, 100, {100, 12}},    // 8:1: 12.5 rounds to even
      {100, 800, {12, 100}},
      {1000, 1000 * 2 / 5, {100, 40}},
      {3000, 2000, {100, 67}},
      {40, 30, {100, 75}},      // small pictures are enlarged to the box
      {10000, 1, {100, 1}},     // never below one pixel
      {0, 10, {0, 0}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ThumbnailSize(c.w, c.h), c.want) << c.w << " x " << c.h;
  // 100 / 2.5 = 40 exactly; 100 / (200/7) = 3.5 rounds to 4 (even).
  EXPECT_EQ(ThumbnailSize(200, 7), (TThumbSize{100, 4}));
  EXPECT_EQ(ThumbnailSize(200, 9), (TThumbSize{100, 4}));  // 4.5 to even 4
}

TEST(ThumbnailFilter, AveragesAreasAndWeighsColourByAlpha) {
  std::vector<float> tmp;
  TBitmap32 checker(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      checker.SetPixel(x, y, (x + y) % 2 ? Color32(255, 255, 255) : Color32(0, 0, 0));
  TBitmap32 out;
  ReduceToBox(checker, {0, 0, 4, 4}, 2, 2, out, tmp);
  ASSERT_EQ(out.Width(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_NEAR(RedOf(out.Pixel(x, y)), 128, 1);

  // A transparent red pixel must not tint its opaque blue neighbour.
  TBitmap32 pair(2, 1);
  pair.SetPixel(0, 0, Color32(255, 0, 0, 0));
  pair.SetPixel(1, 0, Color32(0, 0, 255, 255));
  ReduceToBox(pair, {0, 0, 2, 1}, 1, 1, out, tmp);
  EXPECT_EQ(RedOf(out.Pixel(0, 0)), 0);
  EXPECT_EQ(BlueOf(out.Pixel(0, 0)), 255);
  EXPECT_NEAR(AlphaOf(out.Pixel(0, 0)), 128, 1);

  // Only the area counts; enlarging keeps flat colour flat.
  TBitmap32 halves(10, 2);
  for (int x = 0; x < 10; ++x) {
    halves.SetPixel(x, 0, Color32(0, 200, 0));
    halves.SetPixel(x, 1, Color32(0, 0, 0));
  }
  ReduceToBox(halves, {2, 0, 5, 1}, 37, 19, out, tmp);
  EXPECT_EQ(out.Width(), 37);
  EXPECT_EQ(out.Height(), 19);
  EXPECT_DOUBLE_EQ(Mean(out, 8), 200.0);
}

// A camera-style file: a main picture and an EXIF thumbnail.
struct TPhoto {
  int w, h;
  TColor32 main;
  int tw, th;        // 0: no EXIF thumbnail
  TColor32 thumb;
  int barTop = 0;    // black bars above and below the thumbnail's picture
};

std::string WritePhoto(const TTempDir& dir, const std::string& name, const TPhoto& p) {
  std::vector<uint8_t> bytes = EncodeJpegBytes(Filled(p.w, p.h, p.main), 85);
  if (p.tw > 0) {
    TBitmap32 t = Filled(p.tw, p.th, p.thumb);
    for (int y = 0; y < p.barTop; ++y)
      for (int x = 0; x < p.tw; ++x) {
        t.SetPixel(x, y, Color32(0, 0, 0));
        t.SetPixel(x, p.th - 1 - y, Color32(0, 0, 0));
      }
    bytes = AddExifThumbnail(bytes, EncodeJpegBytes(t, 90), name.size() % 2 == 0);
  }
  const std::string path = (dir / name).string();
  WriteBytes(path, bytes);
  return path;
}

const TColor32 kRed = Color32(220, 30, 30), kGreen = Color32(30, 200, 40);

TEST(ThumbnailMaker, PicksTheSourceAndKeepsTheBoxOfTheMainPicture) {
  TTempDir dir;
  struct TCase {
    const char* name;
    TPhoto photo;
    TThumbSource source;
    TThumbSize size;
    TColor32 colour;  // where the thumbnail must come from
  } cases[] = {
      {"exif43.jpg", {1600, 1200, kRed, 160, 120, kGreen}, TThumbSource::ExifThumbnail,
       {100, 75}, kGreen},
      {"portrait.JPG", {900, 1200, kRed, 120, 160, kGreen}, TThumbSource::ExifThumbnail,
       {75, 100}, kGreen},
      // 3:2 squeezed into 4:3: stretched back to the picture's own box.
      {"squeezed.jpg", {1500, 1000, kRed, 160, 120, kGreen}, TThumbSource::ExifThumbnail,
       {100, 67}, kGreen},
      // Too small to cover the box: the picture is decoded instead.
      {"small.jpeg", {1600, 1200, kRed, 80, 60, kGreen}, TThumbSource::ScaledDecode,
       {100, 75}, kRed},
      // Turned against the picture: left behind by an editor.
      {"turned.jpg", {1600, 1200, kRed, 120, 160, kGreen}, TThumbSource::ScaledDecode,
       {100, 75}, kRed},
      {"plain.jpe", {2000, 2000, kRed, 0, 0, 0}, TThumbSource::ScaledDecode, {100, 100}, kRed},
      {"wide.jpg", {1600, 200, kRed, 0, 0, 0}, TThumbSource::ScaledDecode, {100, 12}, kRed},
      {"tiny.jfif", {30, 20, kRed, 0, 0, 0}, TThumbSource::ScaledDecode, {100, 67}, kRed},
  };
  TThumbnailMaker maker;
  for (const TCase& c : cases) {
    const std::string path = WritePhoto(dir, c.name, c.photo);
    TBitmap32 out;
    EXPECT_EQ(maker.Make(path, out), c.source) << c.name;
    EXPECT_EQ((TThumbSize{out.Width(), out.Height()}), c.size) << c.name;
    EXPECT_NEAR(Mean(out, 16), RedOf(c.colour), 8) << c.name;
    EXPECT_NEAR(Mean(out, 8), GreenOf(c.colour), 8) << c.name;
  }
}

// A box of 200 device pixels (a screen of ratio 2) takes the same rule: an
// EXIF thumbnail that covers 100 but not 200 gives way to the picture.
TEST(ThumbnailMaker, DeviceBoxOfTwiceTheSideCoversItselfOrDecodes) {
  TTempDir dir;
  struct TCase {
    const char* name;
    TPhoto photo;
    TThumbSource source;
    TThumbSize size;
    TColor32 colour;
  } cases[] = {
      {"exif160.jpg", {1600, 1200, kRed, 160, 120, kGreen}, TThumbSource::ScaledDecode, {200, 150}, kRed},
      {"exif240.jpg", {1600, 1200, kRed, 240, 180, kGreen}, TThumbSource::ExifThumbnail, {200, 150}, kGreen},
      {"wide.jpg", {1600, 200, kRed, 0, 0, 0}, TThumbSource::ScaledDecode, {200, 25}, kRed},
  };
  TThumbnailMaker maker;
  maker.Box = 200;
  for (const TCase& c : cases) {
    const std::string path = WritePhoto(dir, c.name, c.photo);
    TBitmap32 out;
    EXPECT_EQ(maker.Make(path, out), c.source) << c.name;
    EXPECT_EQ((TThumbSize{out.Width(), out.Height()}), c.size) << c.name;
    EXPECT_NEAR(Mean(out, 16), RedOf(c.colour), 8) << c.name;
  }
}

// A camera RAW holds previews of several sizes: the strip takes the smallest
// that fills the box (here the green one), turned by the file's orientation,
// without the viewer's loader; a set stop flag ends it.
TEST(ThumbnailMaker, RawFilesGiveTheirSmallestPreviewThatFillsTheBox) {
  TTempDir dir;
  test::TDngOptions o;
  o.previews = {test::MakeJpeg(Filled(600, 400, kRed), 90), test::MakeJpeg(Filled(150, 100, kGreen), 90),
                test::MakeJpeg(Filled(60, 40, Color32(30, 30, 220)), 90)};
  struct TCase {
    const char* name;
    int orientation;
    TThumbSize size;
  } cases[] = {{"plain.dng", 1, {100, 67}}, {"turned.DNG", 6, {67, 100}}, {"other.nef", 8, {67, 100}}};
  TThumbnailMaker maker;
  maker.LoadFull = [](const std::string& path, TBitmap32&, const TDecodeOptions&) {
    throw EImageError("the viewer's loader was asked for " + path);
  };
  for (const TCase& c : cases) {
    o.orientation = c.orientation;
    const auto path = dir / c.name;
    test::WriteFile(path, test::MakeDng(o));
    TBitmap32 out;
    EXPECT_EQ(maker.Make(path.string(), out), TThumbSource::ScaledDecode) << c.name;
    EXPECT_EQ((TThumbSize{out.Width(), out.Height()}), c.size) << c.name;
    EXPECT_NEAR(Mean(out, 16), RedOf(kGreen), 8) << c.name;
    EXPECT_NEAR(Mean(out, 8), GreenOf(kGreen), 8) << c.name;
  }
  const std::atomic<bool> stop{true};
  TBitmap32 out;
  EXPECT_THROW(maker.Make((dir / "plain.dng").string(), out, &stop), EDecodeStopped);
}

TEST(ThumbnailMaker, CropsLetterboxBarsOfTheEmbeddedThumbnail) {
  TTempDir dir;
  // 16:9 picture in a 160 x 120 thumbnail: 90 rows of picture, 15 black each side.
  TThumbnailMaker maker;
  TBitmap32 out;
  const std::string path =
      WritePhoto(dir, "letterbox.jpg", {1920, 1080, kRed, 160, 120, kGreen, 15});
  ASSERT_EQ(maker.Make(path, out), TThumbSource::ExifThumbnail);
  ASSERT_EQ((TThumbSize{out.Width(), out.Height()}), (TThumbSize{100, 56}));
  // No dark rows left at the top or the bottom.
  EXPECT_GT(Mean(out, 8, 0, 1), 150);
  EXPECT_GT(Mean(out, 8, 55, 56), 150);

  // Bars of the wrong size are not cut blindly: a bright border stays.
  TBitmap32 bright = Filled(160, 120, kGreen);
  const TArea area = FindPictureArea(bright, 1920, 1080);
  EXPECT_EQ(area, (TArea{0, 0, 160, 120}));
  TBitmap32 boxed = Filled(160, 120, Color32(0, 0, 0));
  for (int y = 15; y < 105; ++y)
    for (int x = 0; x < 160; ++x) boxed.SetPixel(x, y, kGreen);
  EXPECT_EQ(FindPictureArea(boxed, 1920, 1080), (TArea{0, 15, 160, 90}));
  // Pillarbox: a 1:1 picture in 160 x 120 with bars left and right.
  TBitmap32 pillar = Filled(160, 120, Color32(0, 0, 0));
  for (int y = 0; y < 120; ++y)
    for (int x = 20; x < 140; ++x) pillar.SetPixel(x, y, kGreen);
  EXPECT_EQ(FindPictureArea(pillar, 1000, 1000), (TArea{20, 0, 120, 120}));
}

TEST(ThumbnailMaker, DamagedInputFailsWithTheReadersMessageOrFallsBack) {
  TTempDir dir;
  TThumbnailMaker maker;
  TBitmap32 out;
  test::WriteFile(dir / "broken.jpg", "not a picture at all");
  try {
    maker.Make((dir / "broken.jpg").string(), out);
    FAIL() << "no error";
  } catch (const EImageError& e) {
    EXPECT_NE(std::string(e.what()), "");
  }
  EXPECT_THROW(maker.Make((dir / "missing.jpg").string(), out), EImageError);

  // A damaged embedded thumbnail does not spoil a sound picture.
  std::vector<uint8_t> bytes = AddExifThumbnail(EncodeJpegBytes(Filled(400, 300, kRed)),
                                                EncodeJpegBytes(Filled(160, 120, kGreen)));
  size_t offset = 0, length = 0;
  ASSERT_TRUE(FindExifThumbnail(bytes.data(), bytes.size(), offset, length));
  for (size_t i = offset + 2; i < offset + length; ++i) bytes[i] = 0x5A;
  WriteBytes((dir / "badthumb.jpg").string(), bytes);
  EXPECT_EQ(maker.Make((dir / "badthumb.jpg").string(), out), TThumbSource::ScaledDecode);
  EXPECT_NEAR(Mean(out, 16), RedOf(kRed), 8);

  // Other formats take the full decoder, and their box comes from its picture.
  maker.LoadFull = [](const std::string& path, TBitmap32& b, const TDecodeOptions&) {
    if (path.ends_with(".bad")) throw EImageError("TGA: unknown image type");
    b = Filled(300, 600, kGreen);
  };
  EXPECT_EQ(maker.Make((dir / "any.tga").string(), out), TThumbSource::FullDecode);
  EXPECT_EQ((TThumbSize{out.Width(), out.Height()}), (TThumbSize{50, 100}));
  try {
    maker.Make((dir / "x.bad").string(), out);
    FAIL() << "no error";
  } catch (const EImageError& e) {
    EXPECT_STREQ(e.what(), "TGA: unknown image type");
  }
}

TEST(ThumbnailMaker, FindsEmbeddedThumbnailOnlyInsideTheData) {
  const std::vector<uint8_t> thumb = EncodeJpegBytes(Filled(160, 120, kGreen));
  for (bool bigEndian : {false, true}) {
    const std::vector<uint8_t> bytes =
        AddExifThumbnail(EncodeJpegBytes(Filled(64, 48, kRed)), thumb, bigEndian);
    size_t offset = 0, length = 0;
    ASSERT_TRUE(FindExifThumbnail(bytes.data(), bytes.size(), offset, length));
    EXPECT_EQ(length, thumb.size());
    EXPECT_EQ(0, std::memcmp(bytes.data() + offset, thumb.data(), thumb.size()));
    int w = 0, h = 0;
    ASSERT_TRUE(FindJpegFrameSize(bytes.data(), bytes.size(), w, h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    // Every cut short of the whole block fails cleanly.
    for (size_t cut = 0; cut < offset + length; cut += 97)
      EXPECT_FALSE(FindExifThumbnail(bytes.data(), cut, offset, length)) << cut;
  }
}

}  // namespace thumbnail_maker_test
}  // namespace
}  // namespace lumaro
