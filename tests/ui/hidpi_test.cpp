// Drawing at device pixel ratio 2: the view maps picture pixels to device
// pixels, the magnifier samples the device's pixels, tiles are made at the
// device's box, and the plots and tool bar glyphs are drawn for the ratio.
// The whole process runs at ratio 2: QT_SCALE_FACTOR is set before the
// application is made.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QWindow>
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "TestApplication.h"
#include "app/ui/MainIcons.h"
#include "app/ui/ShellTree.h"
#include "browse/TFindFile.h"
#include "browse/ThumbnailCache.h"
#include "browse/ui/ThumbStrip.h"
#include "histogram/ui/XYPlot.h"
#include "main_fixture.h"
#include "picture/Resamplers.h"
#include "picture/formats/BmpWriter.h"
#include "support/TestPaths.h"
#include "view/Lens.h"
#include "view/ui/ImgLayers.h"
#include "view/ui/ImgView32.h"

namespace lumaro {
namespace {
namespace hidpi_test {

namespace fs = std::filesystem;

void EnsureRatio2App() {
  if (!QApplication::instance()) qputenv("QT_SCALE_FACTOR", "2");
  test::EnsureTestApplication();
}

// A picture whose pixels tell where they come from: red and green the
// column, blue the row.
void CodedPicture(TBitmap32& b, int w, int h) {
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, Color32(uint8_t(x), uint8_t(x >> 8), uint8_t(y)));
  b.Changed();
}
int ColumnOf(QRgb c) { return qRed(c) | (qGreen(c) << 8); }

class HiDpiView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureRatio2App(); }
  void SetUp() override {
    view.resize(400, 300);
    view.show();
    QApplication::processEvents();
    ASSERT_EQ(view.viewport()->devicePixelRatioF(), 2.0);
  }
  // The viewport in device pixels.
  QImage Screen() {
    const QImage s = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(s.size(), view.viewport()->size() * 2);
    return s;
  }
  TImgView32 view;
};

struct TZoomCase {
  const char* Name;
  TScaleMode Mode;
  float Scale;
  int W, H;
};

// What the screen holds of the picture, device pixel for device pixel, is
// the picture itself at 100 % and the picture resampled to the device size
// otherwise: never a rendering at the logical size doubled into blocks.
TEST_F(HiDpiView, PicturePixelsMapToDevicePixelsAtEveryZoom) {
  const TZoomCase cases[] = {
      {"natural", smNormal, 1.0f, 300, 200},
      {"user 100 %", smScale, 1.0f, 301, 199},
      {"user 50 %", smScale, 0.5f, 600, 400},
      {"user 200 %", smScale, 2.0f, 120, 80},
      {"fitted", smResize, 1.0f, 1600, 1000},
  };
  for (const TZoomCase& c : cases) {
    SCOPED_TRACE(c.Name);
    CodedPicture(view.Bitmap(), c.W, c.H);
    view.SetScale(c.Scale);
    view.SetScaleMode(c.Mode);
    QApplication::processEvents();
    const QImage s = Screen();
    const float f = view.DisplayScale();
    if (c.Mode != smResize) EXPECT_EQ(f, c.Scale);
    else EXPECT_NEAR(f, 2 * std::min(398.0 / c.W, 298.0 / c.H), 0.02);
    const int dw = std::max(1, int(std::lround(c.W * double(f))));
    const int dh = std::max(1, int(std::lround(c.H * double(f))));
    // Scroll bars and layout stay in logical pixels: half the device size.
    const QRect pic = view.PictureRect();
    EXPECT_NEAR(pic.width(), dw / 2.0, 1.0);
    EXPECT_NEAR(pic.height(), dh / 2.0, 1.0);
    // The part of the picture on screen, in device pixels of the picture.
    const int x0 = std::max(0, -2 * pic.left()), y0 = std::max(0, -2 * pic.top());
    const int x1 = std::min(dw, s.width() - 2 * pic.left()), y1 = std::min(dh, s.height() - 2 * pic.top());
    ASSERT_LT(x0, x1);
    ASSERT_LT(y0, y1);
    TBitmap32 expected;
    if (f == 1.0f) CodedPicture(expected, c.W, c.H);
    else ResampleRect(view.Bitmap(), dw, dh, {0, 0, dw, dh}, expected, view.StretchFilter());
    int wrong = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        wrong += (s.pixel(2 * pic.left() + x, 2 * pic.top() + y) & 0xFFFFFF) != (expected.Pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(wrong, 0) << "of " << (x1 - x0) * (y1 - y0) << " device pixels";
  }
}

// The automatic rule counts device pixels: a picture larger than the view's
// logical size but not its device size is shown at 100 %.
TEST_F(HiDpiView, AutomaticRuleFitsOnlyWhatExceedsTheDevicePixels) {
  CodedPicture(view.Bitmap(), 700, 500);
  QApplication::processEvents();
  EXPECT_EQ(view.AutoScaleMode(), smNormal);
  CodedPicture(view.Bitmap(), 900, 500);
  QApplication::processEvents();
  EXPECT_EQ(view.AutoScaleMode(), smResize);
}

// The back buffer the layers paint on has the device's pixels, and the lens
// magnifies those: turned by 180 degrees at factor 1, each device column of
// the lens shows its own mirror column, not a pair of equal ones.
TEST_F(HiDpiView, LensPaintsOnTheDevicePixels) {
  CodedPicture(view.Bitmap(), 600, 400);
  QApplication::processEvents();
  auto* lens = view.AddLayer<TPositionedLayer>();
  lens->Scaled = false;
  lens->Location = {100, 50, 140, 90};
  TLensSettings settings;
  settings.Magnification = 0;
  settings.Rotation = 180;
  lens->OnPaint = [&](TCustomLayer*, TBitmap32& buffer) { PaintLens(buffer, lens->BufferRect(), settings); };
  const QImage s = Screen();
  EXPECT_EQ(view.BackBuffer().Width(), view.viewport()->width() * 2);
  EXPECT_EQ(view.BackBuffer().Height(), view.viewport()->height() * 2);
  const QRect pic = view.PictureRect();
  ASSERT_TRUE(pic.contains(QRect(100, 50, 40, 40)));
  // Lens column 200 + i samples device column 279 - i; y likewise.
  for (int i = kBevelWidth + 1; i < 80 - kBevelWidth - 1; ++i) {
    const QRgb c = s.pixel(200 + i, 100 + i);
    ASSERT_EQ(ColumnOf(c), 279 - i - 2 * pic.left()) << i;
    ASSERT_EQ(int(qBlue(c)), (179 - i - 2 * pic.top()) & 255) << i;
  }
}

// Grid lines drawn with a cosmetic pen are one device pixel wide: five
// vertical lines cross a row between the horizontal ones.
TEST(HiDpiPlot, GridLinesAreOneDevicePixelWide) {
  EnsureRatio2App();
  TXYPlot plot;
  plot.show();
  QApplication::processEvents();
  const QImage s = plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(s.size(), QSize(408, 100));
  int grey = 0;
  for (int x = 0; x < s.width(); ++x) grey += qRed(s.pixel(x, 17)) > 60;
  EXPECT_EQ(grey, 5);
}

// Every tool bar size asked for at ratio 2 gets a drawing made at that many
// device pixels, not an enlarged smaller one.
TEST(HiDpiIcons, ToolBarGlyphsAreDrawnForTheRatio) {
  EnsureRatio2App();
  for (int index : {0, 7, 18})
    for (int side : {16, 24, 32}) {
      const QPixmap pix = ActionIcon(index).pixmap(QSize(side, side), 2.0);
      EXPECT_EQ(pix.size(), QSize(2 * side, 2 * side)) << index << " " << side;
      EXPECT_EQ(pix.devicePixelRatio(), 2.0);
      EXPECT_EQ(pix.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                ActionGlyph(index, 2 * side).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied))
          << index << " " << side;
    }
}

class HiDpiTiles : public test::TMainWindowTest {
 protected:
  static void SetUpTestSuite() { EnsureRatio2App(); }
  void SetUp() override {
    TMainWindowTest::SetUp();
    ShowWindow();
  }
  void List(const fs::path& folder) {
    Window->ShellTree->SetPath(QString::fromStdString(folder.string()));
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return Window->FindFile && !Window->FindFile->Busy() && !Window->FindThumbnail->Busy(); },
        60000));
  }
  // Neighbouring pixels of the middle row that differ by more than half the range.
  static int SharpSteps(const QImage& image) {
    int steps = 0;
    const int y = image.height() / 2;
    for (int x = 0; x + 1 < image.width(); ++x)
      steps += std::abs(qGray(image.pixel(x, y)) - qGray(image.pixel(x + 1, y))) > 128;
    return steps;
  }
};

// Stripes two picture pixels wide survive in a 200-pixel thumbnail of a
// 400-pixel picture and vanish in a 100-pixel one (or its enlargement). The
// second listing takes the tiles from the desktop's large (256-pixel)
// thumbnails stored by the first: a picture of 200 pixels with stripes one
// pixel wide is kept there as it is, and comes back as sharp as decoded.
TEST_F(HiDpiTiles, TilePicturesHaveTheDevicesPixels) {
  test::TTempDir dir;
  const auto stripes = [](int w, int h, int period) {
    TBitmap32 b(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.SetPixel(x, y, x % period < period / 2 ? Color32(0, 0, 0) : Color32(255, 255, 255));
    return b;
  };
  WriteBmp(stripes(200, 100, 2), (dir / "fine.bmp").string());
  WriteBmp(stripes(400, 200, 4), (dir / "stripes.bmp").string());
  test::TTempDir other;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass ? "from the shared cache" : "first listing");
    List(pass ? other.Path() : dir.Path());  // a folder change in between
    List(dir.Path());
    for (int index : {1, 2}) {
      ASSERT_TRUE(Window->FlowPanel->HasThumbnail(index));
      const QImage tile = Window->FlowPanel->Thumbnail(index);
      EXPECT_EQ(tile.size(), QSize(200, 100));
      EXPECT_EQ(tile.devicePixelRatio(), 2.0);
      EXPECT_EQ(tile.deviceIndependentSize(), QSizeF(100, 50));
      // The 400-pixel picture's large thumbnail is 256 pixels: its stripes
      // do not line up with the tile's pixels any more.
      if (index == 1 || pass == 0) {
        EXPECT_GT(SharpSteps(tile), 150) << index;
      }
    }
    for (const char* name : {"fine.bmp", "stripes.bmp"})
      EXPECT_TRUE(fs::exists(SharedThumbnailPath((dir / name).string(), TSharedSize::Large))) << name;
  }
  // Moved to another screen: the tiles are made again for it, without a new
  // listing, from the same large thumbnails.
  QWindow* handle = Window->windowHandle();
  ASSERT_TRUE(handle);
  const qint64 before = Window->FlowPanel->Thumbnail(1).cacheKey();
  emit handle->screenChanged(handle->screen());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Window->FlowPanel->Thumbnail(1).cacheKey() != before && !Window->FindThumbnail->Busy(); },
      60000));
  EXPECT_EQ(Window->FlowPanel->Thumbnail(1).size(), QSize(200, 100));
  EXPECT_GT(SharpSteps(Window->FlowPanel->Thumbnail(1)), 150);
  EXPECT_EQ(Window->FlowPanel->Count(), 2);
}

}  // namespace hidpi_test
}  // namespace
}  // namespace lumaro
