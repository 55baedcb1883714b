// OpenImage at the window: what the user sees after an open, the failure
// block, the EXIF orientation, and the automatic fit on every open.
#include <QAction>
#include <QApplication>
#include <QComboBox>

#include "main_fixture.h"
#include "support/ExifBuilder.h"
#include "support/ImageFixtures.h"
#include "support/TestPaths.h"
#include "view/ui/ImgView32.h"

namespace lumaro::test {
namespace {
namespace main_open_pipeline_test {

// Four flat quadrants, big enough that JPEG keeps each colour clearly.
TBitmap32 Quadrants(int w, int h) {
  TBitmap32 b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool right = x >= w / 2, bottom = y >= h / 2;
      b.SetPixel(x, y, !bottom ? (right ? Color32(0, 255, 0) : Color32(255, 0, 0))
                               : (right ? Color32(255, 255, 255) : Color32(0, 0, 255)));
    }
  return b;
}

// A JPEG of the picture whose EXIF block holds the given orientation.
std::string OrientedJpeg(const TBitmap32& picture, uint16_t orientation) {
  TExifLayout layout;
  layout.IFD0.push_back(Short(274, {orientation}));
  const std::string jpeg = MakeJpeg(picture, 95);
  return jpeg.substr(0, 2) + Segment(0xE1, BuildExifApp1(layout)) + jpeg.substr(2);
}

// The same with an orientation entry of any type.
std::string OrientedJpeg(const TBitmap32& picture, const TExifField& orientation) {
  TExifLayout layout;
  layout.IFD0.push_back(orientation);
  const std::string jpeg = MakeJpeg(picture, 95);
  return jpeg.substr(0, 2) + Segment(0xE1, BuildExifApp1(layout)) + jpeg.substr(2);
}

// The quadrant a pixel shows: 'R', 'G', 'B' or 'W'.
char QuadrantAt(const TBitmap32& b, int x, int y) {
  const TColor32 c = b.Pixel(x, y);
  const bool r = RedOf(c) > 128, g = GreenOf(c) > 128, bl = BlueOf(c) > 128;
  if (r && g && bl) return 'W';
  if (r) return 'R';
  if (g) return 'G';
  if (bl) return 'B';
  return '?';
}

class TOpenImageTest : public TMainWindowTest {
 protected:
  QString Save(const std::string& name, const std::string& bytes) {
    WriteFile(dir / name, bytes);
    return QString::fromStdString((dir / name).string());
  }
  TImgView32& View() { return *Window->ImgView1; }
  TTempDir dir;
};

TEST_F(TOpenImageTest, OpenShowsPictureAndNamesIt) {
  TBitmap32 picture = PhotoLikeBitmap(40, 30);
  const QString path = Save("IMG_0042.png", MakePngFromBitmap(picture));
  Window->OpenImage(path);
  EXPECT_EQ(Window->CurrentFile, path);
  EXPECT_EQ(Window->ActiveView, Window->ImgView1);
  EXPECT_EQ(Window->SaveFileName, "IMG_0042.bmp");
  EXPECT_EQ(Window->StatusPanelText(2), "IMG_0042.png (40 x 30)");
  const TBitmap32& b = View().Bitmap();
  ASSERT_EQ(b.Width(), 40);
  ASSERT_EQ(b.Height(), 30);
  EXPECT_EQ(b.Pixel(17, 9) | 0xff000000u, picture.Pixel(17, 9) | 0xff000000u);
  EXPECT_TRUE(Reports.isEmpty());
}

TEST_F(TOpenImageTest, PngNamedJpgFailsWithTheJpegMessageAndKeepsThePicture) {
  const QString good = Save("first.png", MakePngFromBitmap(Quadrants(40, 30)));
  Window->OpenImage(good);
  const uint64_t shown = View().Bitmap().Version();
  const QString bad = Save("second.JPG", MakePngFromBitmap(Quadrants(60, 20)));
  RunHandler(Window.get(), [&] { Window->OpenImage(bad); });
  ASSERT_EQ(Reports.size(), 1);
  EXPECT_TRUE(Reports[0].startsWith("JPEG")) << Reports[0].toStdString();
  // The previous picture and its status stay; the steps before the load took effect.
  EXPECT_EQ(View().Bitmap().Version(), shown);
  EXPECT_EQ(View().Bitmap().Width(), 40);
  EXPECT_EQ(Window->StatusPanelText(2), "first.png (40 x 30)");
  EXPECT_EQ(Window->CurrentFile, bad);
  EXPECT_EQ(Window->SaveFileName, "second.bmp");
}

TEST_F(TOpenImageTest, ExifOrientationTurnsThePicture) {
  // Stored 64 x 32: red top-left, green top-right, blue bottom-left, white
  // bottom-right.
  const TBitmap32 stored = Quadrants(64, 32);
  struct {
    uint16_t orientation;
    int w, h;
    const char* corners;  // top-left, top-right, bottom-left, bottom-right
  } cases[] = {
      {6, 32, 64, "BRWG"},  // clockwise
      {8, 32, 64, "GWRB"},  // counter-clockwise
      {3, 64, 32, "RGBW"},  // upside down is shown as stored
      {1, 64, 32, "RGBW"},
      {5, 64, 32, "RGBW"},  // mirrored ones too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("orientation " + std::to_string(c.orientation));
    const QString path = Save("turn.jpg", OrientedJpeg(stored, c.orientation));
    Window->OpenImage(path);
    const TBitmap32& b = View().Bitmap();
    ASSERT_EQ(b.Width(), c.w);
    ASSERT_EQ(b.Height(), c.h);
    const std::string corners{QuadrantAt(b, 2, 2), QuadrantAt(b, c.w - 3, 2), QuadrantAt(b, 2, c.h - 3),
                              QuadrantAt(b, c.w - 3, c.h - 3)};
    EXPECT_EQ(corners, c.corners);
    EXPECT_EQ(Window->StatusPanelText(2), QString("turn.jpg (%1 x %2)").arg(c.w).arg(c.h));
  }

  // Only the values 6 and 8 themselves turn: a rational that a cut toward
  // zero would make 6 or 8 leaves the picture as stored.
  const TExifField odd[] = {Rational(274, {{13, 2}}), Rational(274, {{17, 2}}),
                            Double(274, {6.25}), Double(274, {1e300})};
  for (const TExifField& f : odd) {
    Window->OpenImage(Save("odd.jpg", OrientedJpeg(stored, f)));
    ASSERT_EQ(View().Bitmap().Width(), 64);
    EXPECT_EQ(QuadrantAt(View().Bitmap(), 2, 2), 'R');
  }
  // A rational that is exactly 6 is 6.
  Window->OpenImage(Save("six.jpg", OrientedJpeg(stored, Rational(274, {{12, 2}}))));
  EXPECT_EQ(View().Bitmap().Width(), 32);
}

TEST_F(TOpenImageTest, AutomaticRuleOnEveryOpenOutsideUserScale) {
  ShowWindow();
  View().setFixedSize(300, 500);  // taller than wide
  QApplication::processEvents();
  struct {
    const char* name;
    int w, h;
    uint16_t orientation;
    TScaleMode mode;
  } cases[] = {
      {"small.jpg", 100, 80, 1, smNormal},
      {"wide.jpg", 400, 100, 1, smResize},
      {"high.jpg", 200, 520, 1, smResize},  // portrait stored upright
      // Wider than the view as stored, so fitted, though it would fit once turned.
      {"turned.jpg", 320, 200, 6, smResize},
      {"exact.jpg", 300, 500, 1, smNormal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Window->OpenImage(Save(c.name, OrientedJpeg(Quadrants(c.w, c.h), c.orientation)));
    EXPECT_EQ(View().ScaleMode(), c.mode);
    if (c.mode == smResize) {
      EXPECT_TRUE(View().viewport()->rect().contains(View().PictureRect()));
    } else {
      EXPECT_EQ(View().DisplayScale(), 1.0f);
    }
  }
  // In user scale every picture keeps the chosen zoom.
  Window->acMode->trigger();
  ASSERT_EQ(View().ScaleMode(), smScale);
  Window->ScaleCombo->setEditText("300%");
  Window->OpenImage(Save("later.jpg", OrientedJpeg(Quadrants(900, 700), 1)));
  EXPECT_EQ(View().ScaleMode(), smScale);
  EXPECT_EQ(View().DisplayScale(), 3.0f);
  EXPECT_TRUE(Window->acMode->isChecked());
}

}  // namespace main_open_pipeline_test
}  // namespace
}  // namespace lumaro::test
