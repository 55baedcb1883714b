// The thumbnail strip widget and the wheel scroll box on their own.
#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "TestApplication.h"

#include "browse/ui/Korvan_WheelScrollBox.h"
#include "browse/ui/ThumbStrip.h"
#include "picture/ColorManage.h"
#include "support/ModernFixtures.h"
#include "view/ui/DisplayProfile.h"

namespace lumaro {
namespace {
namespace strip_tiles_test {

// A QWidget can't be constructed before the QApplication exists, so each suite calls this before
// its first widget is made.
void EnsureApp() { test::EnsureTestApplication(); }

// Googletest builds a new fixture for each test, so tiles, hints and highlights set in one test
// never reach the next.
class StripTiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApp(); }
  void SetUp() override {
    // Gives the strip its width; the second Refit below is needed because AddTile leaves the
    // height as it was.
    strip.Refit(kWidth);
    for (int i = 1; i <= 7; ++i) strip.AddTile(QString("/pics/photo%1.jpg").arg(i));
    strip.Refit(kWidth);
    strip.show();
    QApplication::processEvents();
  }
  // Room for three tiles in a row: margins 3 + 3 * 123 + a little.
  static constexpr int kWidth = 6 + 3 * 123 + 20;
  TThumbStrip strip;
};

TEST_F(StripTiles, FlowInRowsOfWholeTilesWithTheirMargins) {
  // 395 px less the 6 px of margins holds 3 whole steps of 123; the 20 px left over don't make a
  // fourth column.
  EXPECT_EQ(strip.Columns(), 3);
  // Tile numbers start at 1. A tile is 120 px and the step 123, which leaves 3 px between
  // neighbours.
  EXPECT_EQ(strip.TileRect(1), QRect(6, 6, 120, 120));
  EXPECT_EQ(strip.TileRect(3), QRect(6 + 2 * 123, 6, 120, 120));
  EXPECT_EQ(strip.TileRect(4), QRect(6, 6 + 123, 120, 120));
  // Seven tiles in three columns take three rows, the last holding only tile 7: 6 + 369 = 375.
  EXPECT_EQ(strip.height(), 6 + 3 * 123);
  EXPECT_TRUE(strip.TileRect(8).isNull());
  // The picture sits above the title inside the bevel and the 5 px border.
  EXPECT_EQ(strip.PictureRect(1).topLeft(), QPoint(12, 12));
  // QRect::bottom() is the last row inside the rectangle, so this is the same 6 px inset as at the
  // top left: 1 of bevel and 5 of border.
  EXPECT_EQ(strip.TitleRect(1).bottom(), strip.TileRect(1).bottom() - 6);
  EXPECT_EQ(strip.PictureRect(1).bottom() + 1, strip.TitleRect(1).top());
  EXPECT_EQ(strip.TitleRect(1).width(), 108);
  // Until re-fitted the height stays, whatever is added.
  for (int i = 0; i < 10; ++i) strip.AddTile("/pics/more.jpg");
  EXPECT_EQ(strip.height(), 6 + 3 * 123);
  strip.Refit(kWidth);
  // 7 + 10 = 17 tiles now need six rows, the last one partly filled.
  EXPECT_EQ(strip.height(), 6 + 6 * 123);
  EXPECT_EQ(TThumbStrip::ColumnsFor(10), 1);  // never fewer than one
}

TEST_F(StripTiles, HitsHintsAndClicksOfTheWholeTile) {
  EXPECT_EQ(strip.TileAt(QPoint(3, 3)), 0);  // panel margin
  EXPECT_EQ(strip.TileAt(strip.TileRect(2).center()), 2);
  // x = 127 falls in the gap: tile 1 ends at 125 and tile 2 starts at 129.
  EXPECT_EQ(strip.TileAt(QPoint(6 + 121, 50)), 0);  // between tiles
  // Tile 7 is the first of the third row, so one step to the right is still inside the widget,
  // where an eighth tile would be.
  EXPECT_EQ(strip.TileAt(strip.TileRect(7).center() + QPoint(123, 0)), 0);  // no tile 8
  EXPECT_EQ(strip.TileTitle(5), "photo5.jpg");
  EXPECT_EQ(strip.HintAt(strip.TitleRect(5).center()), "photo5.jpg");
  strip.SetTileHint(5, "other hint");
  EXPECT_EQ(strip.HintAt(strip.PictureRect(5).center()), "other hint");
  // The error text becomes the hint over the picture only; over the title the file name must still
  // show.
  strip.SetBroken(6, "JPEG: Not a JPEG file");
  EXPECT_TRUE(strip.IsBroken(6));
  EXPECT_EQ(strip.HintAt(strip.PictureRect(6).center()), "JPEG: Not a JPEG file");
  EXPECT_EQ(strip.HintAt(strip.TitleRect(6).center()), "photo6.jpg");

  // The spy collects over the rest of the test, so the count staying at 3 at the end shows that
  // the later presses added nothing.
  QSignalSpy clicks(&strip, &TThumbStrip::TileClicked);
  const QRect tile = strip.TileRect(2);
  // The picture, the title and the border all open the same tile.
  for (QPoint at : {strip.PictureRect(2).center(), strip.TitleRect(2).center(),
                    tile.topLeft() + QPoint(2, 2)})
    QTest::mouseClick(&strip, Qt::LeftButton, Qt::NoModifier, at);
  ASSERT_EQ(clicks.size(), 3);
  for (const auto& c : clicks) EXPECT_EQ(c.at(0).toInt(), 2);
  // Pressed on one tile and released on another: no click.
  QTest::mousePress(&strip, Qt::LeftButton, Qt::NoModifier, strip.TileRect(1).center());
  QTest::mouseRelease(&strip, Qt::LeftButton, Qt::NoModifier, tile.center());
  QTest::mouseClick(&strip, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
  QTest::mouseClick(&strip, Qt::RightButton, Qt::NoModifier, tile.center());
  EXPECT_EQ(clicks.size(), 3);
}

TEST_F(StripTiles, LooksLikeRaisedPanelsWithFittedPictureAndHighlightedTitle) {
  TBitmap32 thumb(100, 50);
  thumb.Clear(Color32(255, 0, 0));
  strip.SetThumbnail(1, thumb);
  strip.SetHighlighted(2, true);
  // One snapshot serves all the checks up to the highlight change, which needs a new grab. Widget
  // coordinates are used directly as image pixels, which relies on a device pixel ratio of 1.
  const QImage shot = strip.grab().toImage();
  const auto colour = [&](QPoint p) { return QColor(shot.pixel(p)); };
  const QRect tile = strip.TileRect(1), pic = strip.PictureRect(1);
  EXPECT_EQ(colour(tile.topLeft() + QPoint(3, 3)), QColor(0xEF, 0xEF, 0xEF));
  EXPECT_EQ(colour(tile.topLeft()), QColor(255, 255, 255));  // raised bevel
  // Only a difference is asked for here, so the exact shade of the bevel's dark side is left open.
  EXPECT_NE(colour(tile.bottomRight()), QColor(0xEF, 0xEF, 0xEF));
  // 100 x 50 fitted into the 108-wide area: 108 x 54 at the top left.
  EXPECT_EQ(colour(pic.topLeft() + QPoint(1, 1)), QColor(255, 0, 0));
  // This point lies outside 100 x 50 but inside 108 x 54, so it is red only if the thumbnail was
  // enlarged.
  EXPECT_EQ(colour(pic.topLeft() + QPoint(106, 52)), QColor(255, 0, 0));
  EXPECT_EQ(colour(pic.topLeft() + QPoint(50, 56)), QColor(0xEF, 0xEF, 0xEF));
  // Title on show: blue with white text; the others on the tile colour.
  const QRect title2 = strip.TitleRect(2), title1 = strip.TitleRect(1);
  EXPECT_EQ(colour(title2.topLeft()), QColor(0, 0, 255));
  bool white = false, black = false;
  // Where the glyphs fall depends on the font, so the whole middle row is searched for one pixel
  // of the text colour.
  for (int x = title2.left(); x <= title2.right(); ++x)
    white |= colour(QPoint(x, title2.center().y())) == QColor(255, 255, 255);
  // Smoothed glyph edges may leave no pure black, hence a lightness limit instead of an exact
  // colour.
  for (int x = title1.left(); x <= title1.right(); ++x)
    black |= colour(QPoint(x, title1.center().y())).lightness() < 80;
  EXPECT_TRUE(white);
  EXPECT_TRUE(black);
  EXPECT_EQ(colour(title1.topLeft()), QColor(0xEF, 0xEF, 0xEF));
  strip.SetHighlighted(2, false);
  EXPECT_EQ(QColor(strip.grab().toImage().pixel(title2.topLeft())), QColor(0xEF, 0xEF, 0xEF));
  // A transparent thumbnail shows the tile colour through it.
  TBitmap32 clear(10, 10);
  clear.Clear(Color32(0, 0, 0, 0));
  strip.SetThumbnail(3, clear);
  EXPECT_EQ(strip.Thumbnail(3).pixelColor(5, 5), QColor(0xEF, 0xEF, 0xEF));
}

// With a display profile the tiles are in the display's colours, as the view
// paints: the sRGB thumbnail through the transform, then onto the tile colour.
TEST_F(StripTiles, ThumbnailsAreConvertedToTheDisplayProfileOnArrival) {
  const std::shared_ptr<const TColorTransform> toDisplay = MakeSrgbToDisplay(test::MakeAdobeLikeProfile());
  ASSERT_TRUE(toDisplay);
  TBitmap32 srgb(64, 40);
  // The ramps stay within a byte (x * 4 ends at 252, y * 6 at 234), and the last ten rows are half
  // transparent so that blending is tested along with conversion.
  for (int y = 0; y < srgb.Height(); ++y)
    for (int x = 0; x < srgb.Width(); ++x)
      srgb.SetPixel(x, y, Color32(uint8_t(x * 4), uint8_t(y * 6), uint8_t(255 - x * 2), uint8_t(y < 30 ? 255 : 128)));
  const TBitmap32 original = srgb;

  // The order matters: tile 1 arrives with no transform and must stay unconverted after one is
  // set, which makes it the reference for tile 2.
  strip.SetColorTransform(nullptr);
  strip.SetThumbnail(1, srgb);
  strip.SetColorTransform(toDisplay);
  strip.SetThumbnail(2, srgb);

  TBitmap32 want = srgb;
  toDisplay->Apply(want);
  const QImage plain = strip.Thumbnail(1), shown = strip.Thumbnail(2);
  ASSERT_EQ(shown.size(), QSize(64, 40));
  const QColor tile = TThumbStrip::kTileColor;
  // Blends in integers, with 127 added to round to nearest. For c = 200, a = 128, back = 239:
  // (25600 + 30353 + 127) / 255 = 219. With a = 255 the result is c itself.
  const auto onTile = [](int c, int a, int back) { return (c * a + back * (255 - a) + 127) / 255; };
  int largest = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 64; ++x) {
      const TColor32 w = want.Pixel(x, y), s = srgb.Pixel(x, y);
      const QColor got = shown.pixelColor(x, y), before = plain.pixelColor(x, y);
      // The converted bitmap's alpha is used for both tiles, so the check on tile 1 also requires
      // that the transform leaves alpha alone.
      const int a = AlphaOf(w);
      ASSERT_EQ(got, QColor(onTile(RedOf(w), a, tile.red()), onTile(GreenOf(w), a, tile.green()),
                            onTile(BlueOf(w), a, tile.blue())))
          << x << "," << y;
      ASSERT_EQ(before, QColor(onTile(RedOf(s), a, tile.red()), onTile(GreenOf(s), a, tile.green()),
                               onTile(BlueOf(s), a, tile.blue())));
      largest = std::max({largest, std::abs(got.red() - before.red()), std::abs(got.green() - before.green()),
                          std::abs(got.blue() - before.blue())});
    }
  // Without this the test would pass even with a transform that changes nothing.
  EXPECT_GT(largest, 10) << "the wide-gamut display moves the colours";
  // The caller's sRGB bitmap (what the shared cache keeps) is not touched.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(srgb.Pixel(x, y), original.Pixel(x, y));
  // And that is what the strip paints.
  TBitmap32 solid(100, 50);
  solid.Clear(Color32(200, 60, 30));
  strip.SetThumbnail(3, solid);
  // Converted here only to get the expected colour; the strip was given the sRGB bitmap and had to
  // convert it by itself.
  toDisplay->Apply(solid);
  const TColor32 c = solid.Pixel(0, 0);
  EXPECT_EQ(QColor(strip.grab().toImage().pixel(strip.PictureRect(3).topLeft() + QPoint(20, 10))),
            QColor(RedOf(c), GreenOf(c), BlueOf(c)));
}

TEST(StripScale, TenThousandTilesAreOneWidget) {
  EnsureApp();
  TThumbStrip strip;
  for (int i = 1; i <= 10000; ++i) strip.AddTile(QString("/big/p%1.jpg").arg(i));
  strip.Refit(1000);
  // The tiles are painted by the strip itself, so their number adds no child widgets.
  EXPECT_TRUE(strip.findChildren<QWidget*>().isEmpty());
  EXPECT_EQ(strip.Count(), 10000);
  // (1000 - 6) / 123 gives 8 columns. Adding 7 before dividing rounds up to whole rows: 10007 / 8
  // = 1250, so the height is 153756.
  EXPECT_EQ(strip.height(), 6 + (10000 + 7) / 8 * 123);
  EXPECT_EQ(strip.TileAt(strip.TileRect(9999).center()), 9999);
}

class WheelBox : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApp(); }
  void SetUp() override {
    content = new QWidget;
    content->setFixedSize(200, 5000);
    box.setWidget(content);
    box.resize(240, 200);
    box.show();
    QApplication::processEvents();
    // Set after the events have run, since a scroll bar clamps its value to the range that layout
    // gives it. Starting at 1000 leaves room to scroll both ways.
    box.verticalScrollBar()->setValue(1000);
  }
  QPoint Inside() const { return box.mapToGlobal(QPoint(50, 50)); }
  TWheelScrollBox box;
  QWidget* content = nullptr;
};

TEST_F(WheelBox, NotchesScrollByTheLineStepAndKeepTheRemainder) {
  // Nine tenths of the viewport is a page and a tenth of that a line: a height of 198 gives 178,
  // then 17.
  const int step = ((box.viewport()->height() * 9) / 10) / 10;
  // With a step of 0 the movement checks below would compare 0 with 0 and prove nothing.
  ASSERT_GT(step, 0);
  EXPECT_EQ(box.LineStep(), step);
  struct TCase {
    int delta;
    bool held;
    bool handled;
    int moved;  // in line steps, + is down
    int accumulator;
  } cases[] = {
      {120, false, true, -1, 0},     // away from the user: up
      {-120, false, true, +1, 0},    // towards: down
      {60, false, true, 0, 60},      // half a notch waits
      {60, false, true, -1, 0},      // and completes
      {-360, false, true, +3, 0},
      {250, false, true, -2, 10},    // the remainder stays
      {-10, false, true, 0, 0},
      {120, true, false, 0, 0},      // modifier or button: used up, no scroll
      {-300, true, false, 0, -60},
      {60, false, true, 0, 0},
  };
  // The rows depend on their order, as the accumulator carries over: 250 scrolls two notches and
  // leaves 10, which the following -10 cancels. The held -300 uses up two notches and leaves -60,
  // which the last 60 cancels without scrolling.
  for (const TCase& c : cases) {
    const int before = box.verticalScrollBar()->value();
    EXPECT_EQ(box.MouseWheel(c.delta, Inside(), c.held), c.handled) << c.delta;
    EXPECT_EQ(box.verticalScrollBar()->value() - before, c.moved * step) << c.delta;
    EXPECT_EQ(box.WheelAccumulator, c.accumulator) << c.delta;
  }
  // Outside the box: nothing at all.
  const int before = box.verticalScrollBar()->value();
  // Two full notches, so a scroll or a saved remainder would show up in the checks that follow.
  EXPECT_FALSE(box.MouseWheel(240, box.mapToGlobal(QPoint(-5, 50)), false));
  EXPECT_EQ(box.WheelAccumulator, 0);
  EXPECT_EQ(box.verticalScrollBar()->value(), before);
}

TEST_F(WheelBox, RealWheelEventsWithCtrlOrShiftDoNotScroll) {
  const QPoint local(50, 50);
  const auto send = [&](Qt::KeyboardModifiers mods) {
    // The pixel delta is empty, so only the angle delta counts: one notch towards the user.
    QWheelEvent e(QPointF(local), QPointF(box.viewport()->mapToGlobal(local)), QPoint(),
                  QPoint(0, -120), Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(box.viewport(), &e);
    return e.isAccepted();
  };
  const int start = box.verticalScrollBar()->value();
  EXPECT_FALSE(send(Qt::ControlModifier));
  EXPECT_FALSE(send(Qt::ShiftModifier));
  EXPECT_EQ(box.verticalScrollBar()->value(), start);
  EXPECT_TRUE(send(Qt::NoModifier));
  // Exactly one step: the two notches sent with a modifier were not saved up for this one.
  EXPECT_EQ(box.verticalScrollBar()->value(), start + box.LineStep());
}

TEST_F(WheelBox, WheelOverItsOwnScrollBarsFollowsTheSameRule) {
  // Over the horizontal bar, too, the wheel must move the vertical one.
  for (QScrollBar* bar : {box.verticalScrollBar(), box.horizontalScrollBar()}) {
    box.verticalScrollBar()->setValue(1000);
    box.WheelAccumulator = 0;
    const auto send = [&](int delta, Qt::KeyboardModifiers mods) {
      const QPoint local(2, 2);
      QWheelEvent e(QPointF(local), QPointF(bar->mapToGlobal(local)), QPoint(), QPoint(0, delta),
                    Qt::NoButton, mods, Qt::NoScrollPhase, false);
      // Delivered straight to the bar and handled before the call returns, so the bar need not be
      // visible and the event can live on the stack.
      QApplication::sendEvent(bar, &e);
    };
    struct TCase {
      int delta;
      Qt::KeyboardModifiers mods;
      int moved;  // in line steps, + is down
      int accumulator;
    } cases[] = {
        {-120, Qt::NoModifier, +1, 0},        // one line step, not three lines
        {60, Qt::NoModifier, 0, 60},          // half a notch waits
        {60, Qt::NoModifier, -1, 0},
        {-120, Qt::ControlModifier, 0, 0},    // no page with Ctrl or Shift
        {-120, Qt::ShiftModifier, 0, 0},
    };
    for (const TCase& c : cases) {
      const int before = box.verticalScrollBar()->value();
      send(c.delta, c.mods);
      EXPECT_EQ(box.verticalScrollBar()->value() - before, c.moved * box.LineStep()) << c.delta;
      EXPECT_EQ(box.WheelAccumulator, c.accumulator) << c.delta;
    }
  }
}

}  // namespace strip_tiles_test
}  // namespace
}  // namespace lumaro
