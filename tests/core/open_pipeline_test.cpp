// The picture side of opening a file: decode into the spare bitmap, the turn
// by the EXIF orientation, the save name and the status text, and the order
// in which the window's own steps run.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exif/EXIF_Intf.h"
#include "picture/ImageOps.h"
#include "support/ExifBuilder.h"
#include "support/ImageFixtures.h"
#include "support/ModernFixtures.h"
#include "support/TestPaths.h"
#include "view/OpenPipeline.h"

namespace lumaro {
namespace {
namespace open_pipeline_test {

using test::TTempDir;
using test::WriteFile;

TEST(OpenPipeline, SaveNameAndTurnByOrientation) {
  EXPECT_EQ(OpenSaveName("/photos/IMG_0042.JPG"), "IMG_0042.bmp");
  EXPECT_EQ(OpenSaveName("/a.b/archive.tar.gz"), "archive.tar.bmp");
  EXPECT_EQ(OpenSaveName("/a.b/noext"), "noext.bmp");
  struct TCase {
    double orientation;
    TUprightTurn turn;
  } cases[] = {
      {6, TUprightTurn::Clockwise},  {8, TUprightTurn::CounterClockwise},
      {0, TUprightTurn::None},       {1, TUprightTurn::None},
      {3, TUprightTurn::None},       {5, TUprightTurn::None},
      {7, TUprightTurn::None},       {6.5, TUprightTurn::None},  // a rational 13/2
      {std::nan(""), TUprightTurn::None}, {1e300, TUprightTurn::None},
      {6 + 4294967296.0, TUprightTurn::None},  // no wrap through an integer
  };
  for (const TCase& c : cases) EXPECT_EQ(UprightTurn(c.orientation), c.turn) << c.orientation;
}

TEST(OpenPipeline, QuarterTurnsMovePixelsAsSpecified) {
  // 3 x 2, each pixel its own value, alpha included.
  TBitmap32 src(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) src.SetPixel(x, y, TColor32(0x10000000u * uint32_t(1 + x + 3 * y) + uint32_t(x + 3 * y)));
  TBitmap32 cw = src, ccw = src;
  RotateRight(cw);
  RotateLeft(ccw);
  ASSERT_EQ(cw.Width(), 2);
  ASSERT_EQ(cw.Height(), 3);
  ASSERT_EQ(ccw.Width(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(cw.Pixel(2 - 1 - y, x), src.Pixel(x, y));   // (H - 1 - y, x)
      EXPECT_EQ(ccw.Pixel(y, 3 - 1 - x), src.Pixel(x, y));  // (y, W - 1 - x)
    }
}

struct TOpenRun {
  std::vector<std::string> steps;
  TOpenHooks hooks;
  TOpenRun(const TBitmap32& working) {
    hooks.BeforeLoad = [this] { steps.push_back("before"); };
    hooks.Loaded = [this, &working] {
      steps.push_back("loaded " + std::to_string(working.Width()) + "x" + std::to_string(working.Height()));
    };
    hooks.ReadInfo = [this](const TDecodeResult&) { steps.push_back("info"); };
    hooks.Turned = [this, &working] {
      steps.push_back("turned " + std::to_string(working.Width()) + "x" + std::to_string(working.Height()));
    };
  }
};

// A JPEG whose EXIF says orientation 6 (turn clockwise), as "turned.jpg".
std::string WriteTurnedJpeg(const TTempDir& dir) {
  test::TExifLayout layout;
  layout.IFD0 = {test::Short(kOrientationTag, {6})};
  const std::string path = (dir / "turned.jpg").string();
  WriteFile(path, test::BuildExifJpeg(layout));
  return path;
}

// The run's info step reads path's EXIF into exif, as the window does.
void ReadInfoInto(TOpenRun& run, TEXIF& exif, const std::string& path) {
  run.hooks.ReadInfo = [&run, &exif, path](const TDecodeResult&) {
    run.steps.push_back("info");
    exif.LoadFromFile(path);
  };
}

TEST(OpenPipeline, OrientationSixTurnsAfterTheStoredSizeWasSeen) {
  TTempDir dir;
  const std::string path = WriteTurnedJpeg(dir);
  TBitmap32 working, spare;
  TEXIF exif;
  TOpenRun run(working);
  ReadInfoInto(run, exif, path);
  const TOpenedPicture opened = OpenPicture(path, working, spare, exif, run.hooks);
  ASSERT_GT(opened.StoredWidth, 0);
  const std::string w = std::to_string(opened.StoredWidth), h = std::to_string(opened.StoredHeight);
  EXPECT_EQ(run.steps, (std::vector<std::string>{"before", "loaded " + w + "x" + h, "info",
                                                 "turned " + h + "x" + w}));
  EXPECT_EQ(opened.Turn, TUprightTurn::Clockwise);
  EXPECT_EQ(opened.StatusText, "turned.jpg (" + h + " x " + w + ")");
}

TEST(OpenPipeline, AFailedDecodeLeavesThePreviousPicture) {
  TTempDir dir;
  const std::string good = (dir / "good.png").string();
  WriteFile(good, test::MakePngFromBitmap(test::PhotoLikeBitmap(7, 5)));
  TBitmap32 working, spare;
  TEXIF exif;
  TOpenRun run(working);
  const TOpenedPicture opened = OpenPicture(good, working, spare, exif, run.hooks);
  EXPECT_EQ(opened.StatusText, "good.png (7 x 5)");
  EXPECT_EQ(opened.Turn, TUprightTurn::None);
  EXPECT_EQ(run.steps, (std::vector<std::string>{"before", "loaded 7x5", "info"}));
  const TColor32 corner = working.Pixel(0, 0);

  // A PNG under a JPEG name goes to the JPEG reader, which refuses it.
  const std::string bad = (dir / "bad.JPG").string();
  WriteFile(bad, test::MakePngFromBitmap(test::PhotoLikeBitmap(3, 3)));
  run.steps.clear();
  EXPECT_ANY_THROW(OpenPicture(bad, working, spare, exif, run.hooks));
  EXPECT_EQ(run.steps, std::vector<std::string>{"before"});
  EXPECT_EQ(working.Width(), 7);
  EXPECT_EQ(working.Pixel(0, 0), corner);
}

// A picture decoded ahead enters instead of the decode; every later step
// runs as for a decode, the turn by the file's orientation included. Without
// one the file is decoded.
TEST(OpenPipeline, APictureDecodedAheadTakesThePlaceOfTheDecode) {
  TTempDir dir;
  const std::string path = WriteTurnedJpeg(dir);
  TBitmap32 working, spare;
  TEXIF exif;
  TOpenRun run(working);
  ReadInfoInto(run, exif, path);
  int decodes = 0;
  run.hooks.Decode = [&](const std::string& p, TBitmap32& out) {
    ++decodes;
    out.SetSize(6, 2);
    EXPECT_EQ(p, path);
    return TDecodeResult{};
  };
  bool ahead = true;
  run.hooks.TakeDecoded = [&](const std::string& p, TBitmap32& out, TBitmap32&, TDecodeResult&) {
    EXPECT_EQ(p, path);
    if (!ahead) return false;
    out.SetSize(4, 3);
    out.Clear(Color32(1, 2, 3));
    return true;
  };
  TOpenedPicture opened = OpenPicture(path, working, spare, exif, run.hooks);
  EXPECT_EQ(decodes, 0);
  EXPECT_EQ(run.steps, (std::vector<std::string>{"before", "loaded 4x3", "info", "turned 3x4"}));
  EXPECT_EQ(opened.StatusText, "turned.jpg (3 x 4)");
  EXPECT_EQ(working.Pixel(0, 0), Color32(1, 2, 3));

  ahead = false;
  run.steps.clear();
  opened = OpenPicture(path, working, spare, exif, run.hooks);
  EXPECT_EQ(decodes, 1);
  EXPECT_EQ(run.steps, (std::vector<std::string>{"before", "loaded 6x2", "info", "turned 2x6"}));
}

// The info step learns what the decode said of the picture (the tree marks a
// camera preview by it), whether the file was decoded or a picture decoded
// ahead was taken over.
TEST(OpenPipeline, TheInfoStepSeesWhatTheDecodeOrTheTakeOverSaid) {
  TBitmap32 working, spare;
  TEXIF exif;
  TOpenRun run(working);
  std::vector<TDecodedAs> seen;
  run.hooks.ReadInfo = [&](const TDecodeResult& decoded) { seen.push_back(decoded.DecodedAs); };
  run.hooks.Decode = [](const std::string&, TBitmap32& out) {
    out.SetSize(4, 3);
    TDecodeResult decoded;
    decoded.DecodedAs = TDecodedAs::RawHalfSize;
    return decoded;
  };
  bool ahead = false;
  run.hooks.TakeDecoded = [&](const std::string&, TBitmap32& out, TBitmap32&, TDecodeResult& decoded) {
    if (!ahead) return false;
    out.SetSize(5, 2);
    decoded.DecodedAs = TDecodedAs::RawPreview;
    return true;
  };
  // Both hooks stand in for the reader: the file is never read.
  const std::string path = "/nowhere/cam.dng";
  EXPECT_EQ(OpenPicture(path, working, spare, exif, run.hooks).StatusText, "cam.dng (4 x 3, half-size)");
  ahead = true;
  EXPECT_EQ(OpenPicture(path, working, spare, exif, run.hooks).StatusText, "cam.dng (5 x 2, preview)");
  EXPECT_EQ(seen, (std::vector<TDecodedAs>{TDecodedAs::RawHalfSize, TDecodedAs::RawPreview}));
}

// A camera RAW shown through its embedded preview, or developed at half size
// when it has none, says so in the status text; the reader tells which.
TEST(OpenPipeline, RawPicturesSayTheyShowAPreviewOrAHalfSizeDevelopment) {
  TTempDir dir;
  test::TDngOptions withPreview;
  withPreview.previews = {test::MakeJpeg(test::PhotoLikeBitmap(60, 40), 90),
                          test::MakeJpeg(test::PhotoLikeBitmap(30, 20), 90)};
  test::TDngOptions bare;
  bare.rawWidth = 64, bare.rawHeight = 48;
  WriteFile(dir / "cam.dng", test::MakeDng(withPreview));
  WriteFile(dir / "bare.dng", test::MakeDng(bare));
  TBitmap32 working, spare;
  TEXIF exif;
  TOpenRun run(working);
  TOpenedPicture opened = OpenPicture((dir / "cam.dng").string(), working, spare, exif, run.hooks);
  EXPECT_EQ(opened.StatusText, "cam.dng (60 x 40, preview)");
  EXPECT_EQ(opened.DecodedAs, TDecodedAs::RawPreview);
  // In the window's language when it gives the words.
  TOpenRun czech(working);
  czech.hooks.Words = [](std::string_view name) { return name == "lc_Preview" ? "náhled" : "?"; };
  EXPECT_EQ(OpenPicture((dir / "cam.dng").string(), working, spare, exif, czech.hooks).StatusText,
            "cam.dng (60 x 40, náhled)");
  opened = OpenPicture((dir / "bare.dng").string(), working, spare, exif, run.hooks);
  EXPECT_EQ(opened.DecodedAs, TDecodedAs::RawHalfSize);
  EXPECT_EQ(opened.StatusText, "bare.dng (" + std::to_string(working.Width()) + " x " +
                                   std::to_string(working.Height()) + ", half-size)");
  EXPECT_GT(working.Width(), 0);
}

// Files whose reader turns the picture by the file's own structure also
// carry an EXIF orientation now read: the picture must be turned once.
TEST(OpenPipeline, AReaderThatTurnedThePictureIsNotTurnedAgainByExif) {
  TTempDir dir;
  test::TDngOptions o;
  o.previews = {test::MakeJpeg(test::PhotoLikeBitmap(60, 40), 90)};
  o.orientation = 6;
  o.exifAndGps = true;
  const std::string path = (dir / "portrait.dng").string();
  WriteFile(path, test::MakeDng(o));
  TBitmap32 working, spare;
  TEXIF exif;
  TOpenRun run(working);
  run.hooks.ReadInfo = [&](const TDecodeResult&) { exif.LoadFromFile(path); };
  const TOpenedPicture opened = OpenPicture(path, working, spare, exif, run.hooks);
  ASSERT_EQ(exif.FindIFD0Tag(kOrientationTag).Values[0], 6);
  EXPECT_EQ(opened.Turn, TUprightTurn::None);
  EXPECT_EQ(opened.StatusText, "portrait.dng (40 x 60, preview)");
}

}  // namespace open_pipeline_test
}  // namespace
}  // namespace lumaro
