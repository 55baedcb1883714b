// The slideshow: F6 shows the folder full screen from the shown picture, each
// timer tick the next one, standing still after the last; a key ends it and
// gives the window back as it was, and only then does Esc close the program.
#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/ui/ShellTree.h"
#include "app/ui/SlideshowRun.h"
#include "browse/TFindFile.h"
#include "main_fixture.h"
#include "support/ImageFixtures.h"
#include "support/TestPaths.h"
#include "view/ui/ImgView32.h"

namespace lumaro {
namespace {
namespace main_slideshow_test {

namespace fs = std::filesystem;

const TColor32 kColours[] = {Color32(230, 20, 20), Color32(20, 200, 30), Color32(20, 30, 210)};

class TSlideshowTest : public test::TMainWindowTest {
 protected:
  void SetUp() override {
    TMainWindowTest::SetUp();
    for (int i = 0; i < 3; ++i) {
      TBitmap32 b(23, 17);
      b.Clear(kColours[i]);
      test::WriteFile(dir / ("p" + std::to_string(i) + ".png"), test::MakePngFromBitmap(b));
    }
    ShowWindow();
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    Window->ShellTree->SetPath(QString::fromStdString(dir.Path().string()));
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return Window->FindFile && !Window->FindFile->Busy() && !Window->FindThumbnail->Busy(); }, 60000));
    ASSERT_EQ(Window->CurrentIndex, 1);
  }

  TColor32 Shown() const { return Window->ImgView1->Bitmap().Pixel(11, 8); }
  void Press(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }
  // What the timer does when it fires.
  void Tick() { ASSERT_TRUE(QMetaObject::invokeMethod(&Window->Slideshow->Timer, "timeout")); }

  test::TTempDir dir;
};

TEST_F(TSlideshowTest, RunsFullScreenStopsAtTheEndAndEscGivesTheWindowBack) {
  Twnd_lm_Main& w = *Window;
  w.SlideshowSeconds = 7;
  const QRect geometry = w.geometry();
  const Qt::WindowStates state = w.windowState();
  QSignalSpy exits(w.acExit, &QAction::triggered);

  Press(Qt::Key_F6);
  ASSERT_NE(w.Slideshow, nullptr);
  EXPECT_TRUE(w.windowState() & Qt::WindowFullScreen);
  for (QWidget* gone : {static_cast<QWidget*>(w.menuBar()), static_cast<QWidget*>(w.ToolBar1),
                        static_cast<QWidget*>(w.sb), static_cast<QWidget*>(w.ShellTree),
                        static_cast<QWidget*>(w.FlipContainer), static_cast<QWidget*>(w.ThumbPanel)})
    EXPECT_FALSE(gone->isVisible()) << gone->objectName().toStdString();
  EXPECT_TRUE(w.Slideshow->Timer.isActive());
  EXPECT_EQ(w.Slideshow->Timer.interval(), 7000);
  EXPECT_EQ(Shown(), kColours[0]);

  Tick();
  EXPECT_EQ(w.CurrentIndex, 2);
  EXPECT_EQ(Shown(), kColours[1]);
  Tick();
  EXPECT_EQ(Shown(), kColours[2]);
  Tick();  // after the last: it stands still there
  EXPECT_EQ(w.CurrentIndex, 3);
  ASSERT_NE(w.Slideshow, nullptr);
  EXPECT_FALSE(w.Slideshow->Timer.isActive());

  Press(Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_EQ(w.Slideshow, nullptr);
  EXPECT_EQ(exits.count(), 0);
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.windowState(), state);
  // Back at its place and size; the offscreen platform's frame may shift it
  // by a pixel or two when full screen ends.
  const QRect back = w.geometry();
  EXPECT_LE(std::abs(back.x() - geometry.x()) + std::abs(back.width() - geometry.width()), 4) << back.x() << " " << back.width();
  EXPECT_LE(std::abs(back.y() - geometry.y()) + std::abs(back.height() - geometry.height()), 4) << back.y() << " " << back.height();
  for (QWidget* back : {static_cast<QWidget*>(w.menuBar()), static_cast<QWidget*>(w.ToolBar1),
                        static_cast<QWidget*>(w.sb), static_cast<QWidget*>(w.ShellTree),
                        static_cast<QWidget*>(w.FlipContainer), static_cast<QWidget*>(w.ThumbPanel)})
    EXPECT_TRUE(back->isVisible()) << back->objectName().toStdString();
  EXPECT_EQ(w.CurrentIndex, 3);

  // Outside the slideshow Esc closes the program again.
  w.ImgView1->setFocus();
  Press(Qt::Key_Escape);
  EXPECT_EQ(exits.count(), 1);
  EXPECT_TRUE(Reports.isEmpty()) << Reports.join("\n").toStdString();
}

// A click ends it too; the window's own full screen (panels hidden) comes
// back as it was, and with Loop the show starts over after the last.
TEST_F(TSlideshowTest, ClickEndsItAndLoopStartsOver) {
  Twnd_lm_Main& w = *Window;
  w.acFullScreen->trigger();
  w.SlideshowLoop = true;
  w.ThumbnailClick(3);
  w.acSlideshow->trigger();
  ASSERT_NE(w.Slideshow, nullptr);
  Tick();
  EXPECT_EQ(w.CurrentIndex, 1);
  EXPECT_EQ(Shown(), kColours[0]);
  EXPECT_TRUE(w.Slideshow->Timer.isActive());

  QTest::mouseClick(w.ImgView1->viewport(), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(w.Slideshow, nullptr);
  EXPECT_TRUE(w.acFullScreen->isChecked());
  EXPECT_FALSE(w.ShellTree->isVisible());
  EXPECT_FALSE(w.ThumbPanel->isVisible());
  EXPECT_TRUE(w.menuBar()->isVisible());
  EXPECT_TRUE(w.ToolBar1->isVisible());
}

}  // namespace main_slideshow_test
}  // namespace
}  // namespace lumaro
