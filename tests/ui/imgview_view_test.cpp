// The image view on its own: placement, painting over the bitmap's memory,
// repaint on change, scaled drawing from the tile cache, over-size, the
// automatic rule and the wheel notches.
#include <gtest/gtest.h>

#include "TestApplication.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QScrollBar>
#include <QWheelEvent>
#include <new>

#include "picture/Resamplers.h"
#include "sysinfo/ui/HandlerGuard.h"
#include "view/ui/ImgLayers.h"
#include "view/ui/ImgView32.h"

namespace lumaro {
namespace {
namespace imgview_view_test {

// GoogleTest builds a new fixture object for each test, so scale, mode, scroll position and the
// count of rendered tiles start afresh in every one.
class ImgViewTest : public ::testing::Test {
 protected:
  // Runs before the first fixture object is built. The view member is a widget, and Qt needs its
  // application object to exist before any widget is constructed.
  static void SetUpTestSuite() {
    test::EnsureTestApplication();
  }

  void SetUp() override {
    view.resize(400, 300);
    view.show();
    // Delivers the pending show and resize events, so the viewport has its real size before a test
    // reads it.
    QApplication::processEvents();
  }

  // Fills the working bitmap with a picture whose pixels tell where they come
  // from: red and green the column, blue the row.
  void CodedPicture(int w, int h) {
    TBitmap32& b = view.Bitmap();
    b.SetSize(w, h);
    // Column 300 is stored as red 44 and green 1, and ColumnOf gives 44 | (1 << 8) = 300 back. The
    // row has blue alone, so it wraps after 255: row 389 reads as 133.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.SetPixel(x, y, Color32(uint8_t(x), uint8_t(x >> 8), uint8_t(y)));
    // SetPixel alone brings no repaint; the view takes up the new size and pixels on this signal.
    b.Changed();
    QApplication::processEvents();
  }
  static int ColumnOf(QRgb c) { return qRed(c) | (qGreen(c) << 8); }

  // grab() paints at once, without waiting for the event loop. A call therefore also makes the
  // view render the tiles it lacks, and the cache tests call it for that effect alone.
  QImage Screen() { return view.viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32); }

  TImgView32 view;
};

TEST_F(ImgViewTest, NaturalSizeIsCentredAndShowsTheBitmap) {
  CodedPicture(100, 50);
  EXPECT_EQ(view.DisplayScale(), 1.0f);
  const QRect pic = view.PictureRect();
  const QSize area = view.viewport()->size();
  EXPECT_EQ(pic.size(), QSize(100, 50));
  EXPECT_EQ(pic.left(), (area.width() - 100) / 2);
  EXPECT_EQ(pic.top(), (area.height() - 50) / 2);
  const QImage s = Screen();
  // Two opposite corners and one point off the diagonal: a shift, a mirrored axis or swapped axes
  // would each give a wrong code.
  for (auto [x, y] : {std::pair{0, 0}, {99, 49}, {37, 12}}) {
    const QRgb c = s.pixel(pic.left() + x, pic.top() + y);
    EXPECT_EQ(ColumnOf(c), x);
    EXPECT_EQ(qBlue(c), y);
  }
  EXPECT_EQ(view.Cache().RenderedTiles(), 0u);  // 100 % never resamples
  EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
}

TEST_F(ImgViewTest, RepaintsWhenTheBitmapSignalsAChange) {
  CodedPicture(60, 40);
  struct TPaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      // False passes the event on, so the view still paints while the events are counted.
      return false;
    }
  } counter;
  view.viewport()->installEventFilter(&counter);
  // Paints still pending from the set-up are delivered first and then wiped from the count, so
  // later ones can only come from the steps below.
  QApplication::processEvents();
  counter.paints = 0;
  view.Bitmap().SetPixel(5, 5, Color32(1, 2, 3));
  QApplication::processEvents();
  EXPECT_EQ(counter.paints, 0);  // no signal, no repaint
  view.Bitmap().Changed();
  QApplication::processEvents();
  EXPECT_GE(counter.paints, 1);
  const QRect pic = view.PictureRect();
  // The mask drops alpha and leaves red, green and blue.
  EXPECT_EQ(Screen().pixel(pic.left() + 5, pic.top() + 5) & 0xffffffu, 0x010203u);
}

TEST_F(ImgViewTest, NewPictureSizeRelaysOut) {
  CodedPicture(60, 40);
  // The second picture goes through the same bitmap, so the view must notice the changed size and
  // not only the changed pixels.
  CodedPicture(200, 100);
  EXPECT_EQ(view.PictureRect().size(), QSize(200, 100));
  EXPECT_EQ(view.PictureRect().left(), (view.viewport()->width() - 200) / 2);
}

TEST_F(ImgViewTest, ScaledDrawingUsesTheFilterAndTheCache) {
  // A one-pixel checkerboard: nearest doubles it into 2 x 2 blocks, Lanczos
  // turns it into mid grey.
  TBitmap32& b = view.Bitmap();
  b.SetSize(64, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) b.SetPixel(x, y, (x + y) % 2 ? Color32(255, 255, 255) : Color32(0, 0, 0));
  b.Changed();
  view.SetScale(2.0f);
  view.SetScaleMode(smScale);
  QImage s = Screen();
  QRect pic = view.PictureRect();
  EXPECT_EQ(pic.size(), QSize(128, 96));
  // Halving a screen coordinate gives the picture pixel: (30, 20) comes from (15, 10), whose sum
  // 25 is odd, so white. The block lies well inside the picture, away from its edges.
  for (int y = 20; y < 28; ++y)
    for (int x = 30; x < 38; ++x)
      ASSERT_EQ(qRed(s.pixel(pic.left() + x, pic.top() + y)), ((x / 2 + y / 2) % 2) ? 255 : 0) << x << "," << y;
  const uint64_t rendered = view.Cache().RenderedTiles();
  EXPECT_GT(rendered, 0u);

  Screen();
  // One paint through grab() and one straight to the screen; neither may add to the count.
  view.viewport()->repaint();
  EXPECT_EQ(view.Cache().RenderedTiles(), rendered);  // repaints draw from memory

  view.SetStretchFilter(sfLanczos);
  s = Screen();
  EXPECT_GT(view.Cache().RenderedTiles(), rendered);
  // The middle of the 128 x 96 picture. The wide band accepts any mid grey but neither black nor
  // white, which are all that nearest could give.
  const int mid = qRed(s.pixel(pic.left() + 64, pic.top() + 48));
  EXPECT_GT(mid, 60);
  EXPECT_LT(mid, 195);

  const uint64_t afterFilter = view.Cache().RenderedTiles();
  // The pixels are the same as before. The signal alone must make the cached tiles count as
  // outdated.
  b.Changed();  // new version: the old rendering is stale
  Screen();
  EXPECT_GT(view.Cache().RenderedTiles(), afterFilter);
}

TEST_F(ImgViewTest, ScrollingBackDrawsFromTheCache) {
  CodedPicture(1500, 1200);
  view.SetScale(1.5f);
  view.SetScaleMode(smScale);
  QScrollBar* hb = view.horizontalScrollBar();
  // The picture is 2250 pixels wide at this scale and the view 400, so position 1000 shares no
  // column with position 0 and must need new tiles.
  ASSERT_GT(hb->maximum(), 1000);
  hb->setValue(0);
  Screen();
  const uint64_t first = view.Cache().RenderedTiles();
  hb->setValue(1000);
  Screen();
  const uint64_t second = view.Cache().RenderedTiles();
  EXPECT_GT(second, first);
  hb->setValue(0);
  Screen();
  hb->setValue(1000);
  Screen();
  // Both positions are drawn a second time. An unchanged count shows that neither visit pushed the
  // other's tiles out of the cache.
  EXPECT_EQ(view.Cache().RenderedTiles(), second);
}

TEST_F(ImgViewTest, OverSizeKeepsTenPixelsTimesScaleOutOfSight) {
  CodedPicture(600, 400);
  view.SetScale(2.0f);
  view.SetScaleMode(smScale);
  QScrollBar* hb = view.horizontalScrollBar();
  QScrollBar* vb = view.verticalScrollBar();
  ASSERT_TRUE(hb->isVisible());
  ASSERT_TRUE(vb->isVisible());
  hb->setValue(0);
  vb->setValue(0);
  QImage s = Screen();
  // The scroll range starts behind the hidden margin, so even at 0 the first visible column is 10
  // and not 0.
  EXPECT_EQ(ColumnOf(s.pixel(0, 0)), 10);  // 20 screen pixels = 10 picture pixels hidden
  EXPECT_EQ(qBlue(s.pixel(0, 0)), 10);
  hb->setValue(hb->maximum());
  vb->setValue(vb->maximum());
  s = Screen();
  const QSize area = view.viewport()->size();
  // The same margin holds at the far end: the last column is 599, and 589 is the last one that can
  // be reached.
  EXPECT_EQ(ColumnOf(s.pixel(area.width() - 1, 0)), 600 - 1 - 10);
  // Row 389 does not fit in blue, so the expected value is cut to its low eight bits, 133.
  EXPECT_EQ(qBlue(s.pixel(0, area.height() - 1)), (400 - 1 - 10) & 255);

  // Without a margin the scroll range reaches the very first column.
  view.SetOverSize(0);
  hb->setValue(0);
  EXPECT_EQ(ColumnOf(Screen().pixel(0, 0)), 0);
}

TEST_F(ImgViewTest, AutomaticRuleUsesTheOuterSize) {
  view.resize(300, 200);
  QApplication::processEvents();
  struct {
    int w, h;
    // A picture exactly as large as the view still counts as fitting; one pixel more in either
    // direction is enough for smResize. A small picture stays at its natural size.
    TScaleMode mode;
  } cases[] = {{300, 200, smNormal}, {301, 200, smResize}, {300, 201, smResize}, {20, 20, smNormal}};
  for (const auto& c : cases) {
    CodedPicture(c.w, c.h);
    EXPECT_EQ(view.AutoScaleMode(), c.mode) << c.w << "x" << c.h;
  }
}

TEST_F(ImgViewTest, FitShowsTheWholePicture) {
  // The view is about 4:3, so the first picture is limited by its width and the second by its
  // height.
  for (auto [w, h] : {std::pair{1200, 500}, {500, 1200}}) {
    CodedPicture(w, h);
    view.SetScaleMode(smResize);
    const QRect pic = view.PictureRect();
    const QRect area = view.viewport()->rect();
    EXPECT_TRUE(area.contains(pic)) << w << "x" << h;
    EXPECT_TRUE(pic.width() == area.width() || pic.height() == area.height());
    // Sizes are whole pixels, so the ratio is only nearly kept: 1200 x 500 in a width of 400 gives
    // a height of 166.7, which has to be rounded.
    EXPECT_NEAR(double(pic.width()) / pic.height(), double(w) / h, 0.02);
    EXPECT_FALSE(view.horizontalScrollBar()->isVisible() || view.verticalScrollBar()->isVisible());
    // Corner pixels of the picture are on screen.
    const QImage s = Screen();
    // At about a third or a quarter of the size one screen pixel covers several columns, hence the
    // slack. Both edges lie far from a multiple of 256, where blending neighbours would spoil the
    // red and green code.
    EXPECT_LE(ColumnOf(s.pixel(pic.left(), pic.top() + pic.height() / 2)), 3);
    EXPECT_GE(ColumnOf(s.pixel(pic.right(), pic.top() + pic.height() / 2)), w - 4);
    // Back to natural size, so the next picture does not start out in the fitted mode.
    view.SetScaleMode(smNormal);
  }
}

// A layer whose paint runs out of memory (as a lens at a high zoom once
// did) ends neither the paint nor the program: the failure is reported, the
// picture is shown, and the next paint runs again.
TEST_F(ImgViewTest, AFailingLayerPaintIsReportedAndThePictureShown) {
  CodedPicture(100, 50);
  QStringList reports;
  // The hook holds a reference to a local list, so it is taken out again right after the paint.
  SetHandlerReportHook([&](const QString& text) { reports << text; });
  auto* layer = view.AddLayer<TPositionedLayer>();
  int paints = 0;
  layer->OnPaint = [&](TCustomLayer*, TBitmap32&) {
    ++paints;
    throw std::bad_alloc();
  };
  const QImage s = Screen();
  SetHandlerReportHook(nullptr);
  ASSERT_GE(paints, 1);
  // A grab may paint more than once, so the test asks for one report per paint and not for exactly
  // one.
  ASSERT_EQ(reports.size(), paints);
  EXPECT_TRUE(reports[0].startsWith("layer paint: ")) << reports[0].toStdString();
  const QRect pic = view.PictureRect();
  const QRgb c = s.pixel(pic.left() + 37, pic.top() + 12);
  EXPECT_EQ(ColumnOf(c), 37);
  EXPECT_EQ(qBlue(c), 12);
  // The handler refers to a local counter and throws on each paint, so the layer must go before
  // the view can paint again.
  view.DeleteLayer(layer);
}

TEST_F(ImgViewTest, WheelTurnsIntoNotches) {
  CodedPicture(100, 2000);
  int up = 0, down = 0;
  auto wheel = [&](int delta) {
    // Only the angle delta is filled in. Qt counts it in eighths of a degree, and 120 is one notch
    // of an ordinary wheel.
    QWheelEvent e(QPointF(50, 50), QPointF(view.viewport()->mapToGlobal(QPoint(50, 50))), QPoint(),
                  QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &e);
  };
  // Without handlers the wheel scrolls.
  view.SetScaleMode(smNormal);
  ASSERT_GT(view.verticalScrollBar()->maximum(), 0);
  wheel(-120);
  EXPECT_GT(view.verticalScrollBar()->value(), 0);

  view.OnMouseWheelUp = [&](Qt::KeyboardModifiers, const QPoint&) { ++up; };
  view.OnMouseWheelDown = [&](Qt::KeyboardModifiers, const QPoint&) { ++down; };
  // Taken after the unhooked scroll, so the last check can tell whether a hooked notch moved the
  // bar.
  const int scrolled = view.verticalScrollBar()->value();
  wheel(120);
  EXPECT_EQ(up, 1);
  wheel(-240);
  // One event of -240 holds two notches and calls the handler twice.
  EXPECT_EQ(down, 2);
  wheel(60);
  EXPECT_EQ(up, 1);  // half a notch waits for the other half
  wheel(60);
  EXPECT_EQ(up, 2);
  EXPECT_EQ(view.verticalScrollBar()->value(), scrolled);  // hooked: no scrolling
}

}  // namespace imgview_view_test
}  // namespace
}  // namespace lumaro
