// An animated GIF in the window, on a test clock: its frames follow the
// clock, Space pauses and resumes, a picture command pauses and works on the
// frame shown, and opening another picture ends playback.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include "app/ui/AnimationDriver.h"
#include "main_fixture.h"
#include "support/AnimationFixtures.h"
#include "support/ImageFixtures.h"
#include "support/TestPaths.h"
#include "view/ui/ImgView32.h"

namespace lumaro::test {
namespace {
namespace main_animation_test {

class TAnimationWindowTest : public TMainWindowTest {
 protected:
  void SetUp() override {
    TMainWindowTest::SetUp();
    Window->AnimationClock = [this] { return now; };
    ShowWindow();
    // Three frames of 100 ms, forever; the second has a left and a right half.
    std::vector<TGifFrameSpec> frames(3);
    for (int i = 0; i < 3; ++i) {
      frames[size_t(i)].w = 40, frames[size_t(i)].h = 30;
      frames[size_t(i)].index = [i](int x, int) { return i == 1 && x >= 20 ? 4 : i + 1; };
    }
    gif = (dir / "moving.gif").string();
    WriteFile(gif, MakeAnimatedGif(40, 30, frames, 0));
    Window->OpenImage(QString::fromStdString(gif));
  }

  TColor32 Shown(int x = 0) const { return Window->ImgView1->Bitmap().Pixel(x, 0); }

  // Runs the event loop until ready() holds; false after ten seconds.
  template <class TReady>
  bool Pump(TReady ready) {
    QElapsedTimer timer;
    timer.start();
    while (!ready()) {
      if (timer.elapsed() > 10000) return false;
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(1);
    }
    return true;
  }
  // Runs the event loop for a while, for what must not happen.
  void Idle() {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 150) QApplication::processEvents(QEventLoop::AllEvents, 5);
  }

  TAnimationPlayer& Player() { return Window->AnimationDriver->Player(); }
  void Space() { QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : Window.get(), Qt::Key_Space); }

  int64_t now = 0;
  TTempDir dir;
  std::string gif;
};

TEST_F(TAnimationWindowTest, FramesFollowTheClockAndSpacePausesAndResumes) {
  EXPECT_EQ(Shown(), AnimColor(1));  // the first frame is the picture opened
  ASSERT_TRUE(Window->AnimationDriver);
  Idle();
  EXPECT_EQ(Shown(), AnimColor(1));  // nothing is due before 100 ms
  now = 100;
  ASSERT_TRUE(Pump([&] { return Shown() == AnimColor(2); }));

  Space();
  EXPECT_TRUE(Player().Paused());
  now = 5000;
  Idle();
  EXPECT_EQ(Shown(), AnimColor(2));

  Space();
  EXPECT_FALSE(Player().Paused());
  now = 5100;
  ASSERT_TRUE(Pump([&] { return Shown() == AnimColor(3); }));
  now = 5200;
  ASSERT_TRUE(Pump([&] { return Shown() == AnimColor(1); }));  // and round again
}

TEST_F(TAnimationWindowTest, PictureCommandPausesAndWorksOnTheFrameShown) {
  now = 100;
  ASSERT_TRUE(Pump([&] { return Shown() == AnimColor(2); }));
  Window->acFlipHorz->trigger();
  EXPECT_TRUE(Player().Paused());
  EXPECT_EQ(Shown(0), AnimColor(4));  // the second frame, flipped
  EXPECT_EQ(Shown(39), AnimColor(2));
  now = 10000;
  Idle();
  EXPECT_EQ(Shown(0), AnimColor(4));
}

TEST_F(TAnimationWindowTest, OpeningAnotherPictureEndsPlayback) {
  const auto still = dir / "still.png";
  WriteFile(still, MakePngFromBitmap(FilledBitmap(40, 30, Color32(10, 20, 30))));
  Window->OpenImage(QString::fromStdString(still.string()));
  ASSERT_TRUE(Pump([&] { return !Player().Active(); }));
  now = 1000;
  Idle();
  EXPECT_EQ(Shown(), Color32(10, 20, 30));
}

}  // namespace main_animation_test
}  // namespace
}  // namespace lumaro::test
