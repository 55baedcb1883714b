// The picture commands, the histogram refresh and the magnifier lens at the
// window.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <numeric>
#include <stdexcept>

#include "app/ui/FlipPanel.h"
#include "main_fixture.h"
#include "support/ImageFixtures.h"
#include "support/TestPaths.h"
#include "view/ui/ImgLayers.h"
#include "view/ui/ImgView32.h"

namespace lumaro::test {
namespace {
namespace main_imageops_test {

// Drives the picture commands, the histograms and the magnifier lens through a shown main window,
// and checks the state they leave behind. Open writes a generated picture to the temporary folder
// and loads it by path; most tests begin there, or with OpenLarge when mouse travel has to be
// measured in picture pixels. Commands are mostly triggered through their actions, and drags are
// sent as press, move and release to the view's viewport. Lens checks compare its Location, in
// picture pixels, with its ScreenRect, in view pixels, so the view's scale has to be settled
// first.
class TImageOpsTest : public TMainWindowTest {
 protected:
  void SetUp() override {
    TMainWindowTest::SetUp();
    ShowWindow();
  }
  void Open(int w, int h) {
    const auto path = dir / ("p" + std::to_string(w) + "x" + std::to_string(h) + ".png");
    WriteFile(path, MakePngFromBitmap(PhotoLikeBitmap(w, h)));
    Window->OpenImage(QString::fromStdString(path.string()));
    QApplication::processEvents();
  }
  TImgView32& View() { return *Window->ImgView1; }
  // A mouse event on the view's viewport, as the user's hand makes it.
  void Mouse(QEvent::Type type, QPointF pos, Qt::KeyboardModifiers mods) {
    QWidget* vp = View().viewport();
    // Qt tells the button that caused an event from the buttons held during it. A move has no
    // causing button but the left one held; a release is caused by the left button and leaves none
    // held.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, pos, vp->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  buttons, mods);
    QApplication::sendEvent(vp, &e);
  }
  // Opens a picture larger than the view, shown at its natural size.
  void OpenLarge() {
    Open(1200, 1000);
    Window->acMode->trigger();
    View().SetScale(1.0f);
    QApplication::processEvents();
    // At scale 1 a drag of 20 screen pixels is also 20 picture pixels, so the tests can compare
    // mouse travel with the lens Location directly.
    ASSERT_EQ(View().DisplayScale(), 1.0f);
  }
  void Magnifier() {
    Window->acMagnifier->trigger();
    QApplication::processEvents();
  }
  TTempDir dir;
};

TEST_F(TImageOpsTest, OpeningCountsAndPlotsTheHistogram) {
  Open(47, 33);
  // Every pixel is counted once in each table, so the 256 levels add up to 47 x 33 = 1551.
  EXPECT_EQ(std::accumulate(Window->HistLum.begin(), Window->HistLum.end(), 0u), 47u * 33u);
  EXPECT_EQ(std::accumulate(Window->HistBlue.begin(), Window->HistBlue.end(), 0u), 47u * 33u);
  const std::pair<TXYPlot*, TXYSeries*> plots[] = {{Window->XYPlotR, &Window->xyline_Red},
                                                   {Window->XYPlotG, &Window->xyline_Green},
                                                   {Window->XYPlotB, &Window->xyline_Blue},
                                                   {Window->xyPlotI, &Window->xyline_Lum}};
  for (auto [plot, series] : plots) {
    EXPECT_EQ(plot->Series(), series);
    ASSERT_EQ(series->Points().size(), 256);
    double sum = 0, top = 0;
    for (const QPointF& p : series->Points()) {
      sum += p.y();
      top = std::max(top, p.y());
    }
    // The points are percentages of the pixel count, not raw counts, so each curve adds up to 100
    // whatever the size of the picture.
    EXPECT_NEAR(sum, 100.0, 1e-9);
    // The axis ends 2.5 % above the highest point: a peak of 4 gives a top of 4.1.
    EXPECT_DOUBLE_EQ(plot->YMax(), top * 1.025);
  }
  EXPECT_EQ(Window->xyline_Green.Color(), QColor(0, 255, 0));
  EXPECT_EQ(Window->xyline_Lum.Color(), QColor(255, 255, 255));
}

TEST_F(TImageOpsTest, OnlyValueChangesRecountTheHistogram) {
  Open(50, 40);
  // A mark in the counts that only a recount removes.
  const auto mark = [&] { Window->HistGreen[7] = 4000000; };
  const auto marked = [&] { return Window->HistGreen[7] == 4000000; };
  for (QAction* a : {Window->acRotateLeft, Window->acRotateRight, Window->acFlipHorz, Window->acFlipVert}) {
    mark();
    a->trigger();
    // Turning and flipping move pixels without changing their values, so the old counts still hold
    // and the mark stays.
    EXPECT_TRUE(marked()) << a->objectName().toStdString();
  }
  for (QAction* a : {Window->acInvert, Window->acGrayScale, Window->acEqualize}) {
    mark();
    a->trigger();
    EXPECT_FALSE(marked()) << a->objectName().toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
  EXPECT_TRUE(Reports.isEmpty());
  // After grey scale (and equalize of grey) the four counts agree.
  EXPECT_EQ(Window->HistRed, Window->HistLum);
  EXPECT_EQ(Window->HistBlue, Window->HistLum);
}

TEST_F(TImageOpsTest, WaitCursorShowsDuringTheOperationAndGoesOnFailure) {
  Open(20, 10);
  TBitmap32& bitmap = View().Bitmap();
  // The view's own listener is kept and put back at the end, because the replacement refers to
  // locals of this test and must not be called once they are gone.
  const std::function<void()> viewListener = bitmap.OnChange;
  Qt::CursorShape during = Qt::ArrowCursor;
  bitmap.OnChange = [&] {
    if (const QCursor* c = QApplication::overrideCursor()) during = c->shape();
    throw std::runtime_error("disk on fire");
  };
  // Called directly and not through the action, since Qt does not support exceptions thrown
  // through its signal dispatch.
  EXPECT_THROW(Window->acInvertExecute(), std::runtime_error);
  EXPECT_EQ(during, Qt::WaitCursor);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_THROW(Window->acEqualizeExecute(), std::runtime_error);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  bitmap.OnChange = viewListener;
}

TEST_F(TImageOpsTest, ARotationLaysTheViewOutAnew) {
  Open(60, 40);
  EXPECT_EQ(View().PictureRect().size(), QSize(60, 40));
  Window->acRotateRight->trigger();
  EXPECT_EQ(View().PictureRect().size(), QSize(40, 60));
  EXPECT_EQ(View().Bitmap().Width(), 40);
  // The status bar keeps the size as opened.
  EXPECT_TRUE(Window->StatusPanelText(2).contains("60 x 40"));
}

TEST_F(TImageOpsTest, LensAtTheCentreScaledWithTheView) {
  Open(1000, 800);
  Window->acMode->trigger();  // the user's own zoom, at 50 %
  View().SetScale(0.5f);
  QApplication::processEvents();
  Magnifier();
  ASSERT_TRUE(Window->acMagnifier->isChecked());
  ASSERT_NE(Window->Lens, nullptr);
  const TFloatRect screen = Window->Lens->ScreenRect();
  // The lens is 320 picture pixels wide, which is 160 on screen at 50 % and 320 again at full size
  // below.
  EXPECT_FLOAT_EQ(screen.Width(), 160);
  EXPECT_FLOAT_EQ(screen.Height(), 160);
  const QRect area = View().viewport()->rect();
  const QPoint p = View().ScreenToPicture(QPoint(area.width() / 2, area.height() / 2));
  EXPECT_EQ(Window->Lens->Location, NewLensLocation(p.x(), p.y()));
  // The frame holds the lens and lies on top of it; the settings show.
  ASSERT_NE(Window->ResizeFrame, nullptr);
  EXPECT_EQ(Window->ResizeFrame->ChildLayer(), Window->Lens);
  EXPECT_EQ(View().Layer(View().LayerCount() - 1), Window->ResizeFrame);
  EXPECT_TRUE(Window->FlipPanel2->isVisible());
  // Zooming in enlarges it with the picture.
  View().SetScale(1.0f);
  EXPECT_FLOAT_EQ(Window->Lens->ScreenRect().Width(), 320);
}

TEST_F(TImageOpsTest, CtrlDragResizesAboutTheCentre) {
  OpenLarge();
  Magnifier();
  ASSERT_NE(Window->Lens, nullptr);
  const TFloatRect before = Window->Lens->Location;
  const TFloatRect s = Window->Lens->ScreenRect();
  // The middle of the left edge, away from the corners, so that the drag changes the width alone.
  const QPointF edge(s.Left, (s.Top + s.Bottom) / 2);
  Mouse(QEvent::MouseButtonPress, edge, Qt::ControlModifier);
  Mouse(QEvent::MouseMove, edge + QPointF(20, 0), Qt::ControlModifier);
  Mouse(QEvent::MouseButtonRelease, edge + QPointF(20, 0), Qt::ControlModifier);
  const TFloatRect after = Window->Lens->Location;
  // With Ctrl both sides move: the left edge goes in by 20 and the right one by 20 as well, so 320
  // becomes 280.
  EXPECT_FLOAT_EQ(after.Width(), 280);
  EXPECT_FLOAT_EQ(after.Height(), 320);
  // Left plus Right is twice the centre, so equal sums mean that the centre has not moved.
  EXPECT_FLOAT_EQ(after.Left + after.Right, before.Left + before.Right);
  // Without Ctrl only the dragged edge moves.
  const TFloatRect s2 = Window->Lens->ScreenRect();
  const QPointF right(s2.Right, (s2.Top + s2.Bottom) / 2);
  Mouse(QEvent::MouseButtonPress, right, Qt::NoModifier);
  Mouse(QEvent::MouseMove, right + QPointF(-30, 0), Qt::NoModifier);
  Mouse(QEvent::MouseButtonRelease, right + QPointF(-30, 0), Qt::NoModifier);
  EXPECT_FLOAT_EQ(Window->Lens->Location.Left, after.Left);
  // Only the right edge came in by 30, so 280 becomes 250.
  EXPECT_FLOAT_EQ(Window->Lens->Location.Width(), 250);
}

TEST_F(TImageOpsTest, SwitchingOffAndOnMakesANewLensAtTheCentre) {
  OpenLarge();
  Magnifier();
  const TFloatRect first = Window->Lens->Location;
  const TFloatRect s = Window->Lens->ScreenRect();
  // A press in the middle, away from the edges, moves the lens instead of resizing it.
  const QPointF inside((s.Left + s.Right) / 2, (s.Top + s.Bottom) / 2);
  Mouse(QEvent::MouseButtonPress, inside, Qt::NoModifier);
  Mouse(QEvent::MouseMove, inside + QPointF(-40, 25), Qt::NoModifier);
  Mouse(QEvent::MouseButtonRelease, inside + QPointF(-40, 25), Qt::NoModifier);
  EXPECT_FLOAT_EQ(Window->Lens->Location.Left, first.Left - 40);

  Magnifier();  // off
  EXPECT_FALSE(Window->acMagnifier->isChecked());
  EXPECT_EQ(Window->Lens, nullptr);
  EXPECT_FALSE(Window->ResizeFrame->Visible);
  // The frame stays in the layer list while the lens is off, so it must give up the mouse as well
  // as be hidden.
  EXPECT_FALSE(Window->ResizeFrame->MouseEvents);
  EXPECT_FALSE(Window->FlipPanel2->isVisible());
  EXPECT_EQ(View().LayerCount(), 1);  // the frame is kept

  Magnifier();  // on again
  ASSERT_NE(Window->Lens, nullptr);
  // The new lens starts from the centre again; the drag by -40 and 25 is forgotten.
  EXPECT_EQ(Window->Lens->Location, first);
  EXPECT_TRUE(Window->ResizeFrame->Visible);
  EXPECT_TRUE(Window->FlipPanel2->isVisible());
  EXPECT_EQ(View().Layer(View().LayerCount() - 1), Window->ResizeFrame);
}

TEST_F(TImageOpsTest, TheLensPaintsFromTheSliders) {
  Open(400, 300);
  Magnifier();
  QWidget* vp = View().viewport();
  Window->MagnOpacity->setValue(0);  // only the bevel shows
  // A repaint runs at once, unlike an update, so the back buffer already holds the new setting
  // when it is copied.
  vp->repaint();
  const TFloatRect s = Window->Lens->ScreenRect();
  const int left = int(s.Left), top = int(s.Top);
  // With the lens off the same pixels are the picture's own.
  const TBitmap32 withLens = View().BackBuffer();
  Window->MagnOpacity->setValue(255);
  Window->MagnMagnification->setValue(0);
  vp->repaint();
  const TBitmap32 plain = View().BackBuffer();
  // A point 40 pixels inside the lens corner, clear of the bevel. A corner left of or above the
  // view counts as 0, so a left of -20 still gives x = 40.
  const int x = std::max(left, 0) + 40, y = std::max(top, 0) + 40;
  // Full opacity without magnification must look the same here as opacity 0. The mask leaves the
  // alpha byte out of the comparison.
  EXPECT_EQ(withLens.Pixel(x, y) & 0xFFFFFF, plain.Pixel(x, y) & 0xFFFFFF);
  EXPECT_EQ(Window->lMag->text(), "Magnification: 0");
  EXPECT_EQ(Window->lOpa->text(), "Opacity: 255");
}

TEST_F(TImageOpsTest, CommandsBeforeAPictureDoNothing) {
  // No picture has been opened in this test, so each command has to return without a lens, a
  // leftover wait cursor or an error report.
  for (QAction* a : {Window->acRotateLeft, Window->acInvert, Window->acEqualize, Window->acMagnifier}) a->trigger();
  EXPECT_FALSE(Window->acMagnifier->isChecked());
  EXPECT_EQ(Window->Lens, nullptr);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(Reports.isEmpty());
}

}  // namespace main_imageops_test
}  // namespace
}  // namespace lumaro::test
