// Full screen, the window's shortcut keys, and closing.
#include <QAction>
#include <QElapsedTimer>
#include <QFrame>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWidget>

#include "app/ui/ShellTree.h"
#include "browse/TFindFile.h"
#include "browse/ui/ThumbStrip.h"
#include "main_fixture.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TestPaths.h"
#include "view/ui/ImgView32.h"

namespace lumaro::test {
namespace {
namespace main_fullscreen_test {

using TFullScreenTest = TMainWindowTest;

// Whether the handle of a two-part splitter is shown with its middle between
// the two parts (the handle widget reaches a pixel into each to be easier to grab).
bool HandleBetween(QSplitter* splitter) {
  QSplitterHandle* handle = splitter->handle(1);
  if (!handle->isVisible()) return false;
  const QRect first = splitter->widget(0)->geometry();
  const QRect second = splitter->widget(1)->geometry();
  const QPoint middle = handle->geometry().center();
  if (splitter->orientation() == Qt::Horizontal) return first.right() < middle.x() && middle.x() < second.x();
  return first.bottom() < middle.y() && middle.y() < second.y();
}

TEST_F(TFullScreenTest, OnHidesThePanelsOffBringsThemBack) {
  ShowWindow();
  Twnd_lm_Main& w = *Window;
  const QSize windowSize = w.size();
  const int treeWidth = w.ShellTree->width();
  const int sideWidth = w.FlipContainer->width();
  const int stripHeight = w.ThumbPanel->height();
  const int splitter3Y = w.Splitter3->handle(1)->y();

  w.acFullScreen->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(w.acFullScreen->isChecked());
  for (QWidget* gone : {static_cast<QWidget*>(w.ShellTree), static_cast<QWidget*>(w.FlipContainer),
                        static_cast<QWidget*>(w.ThumbPanel), static_cast<QWidget*>(w.Splitter2->handle(1)),
                        static_cast<QWidget*>(w.Splitter1->handle(1)),
                        static_cast<QWidget*>(w.Splitter3->handle(1))}) {
    EXPECT_FALSE(gone->isVisible()) << gone->metaObject()->className();
  }
  // The picture takes the whole middle; menu, tool bar and status bar stay.
  EXPECT_EQ(w.ImagePanel->width(), w.centralWidget()->width());
  EXPECT_TRUE(w.menuBar()->isVisible());
  EXPECT_TRUE(w.ToolBar1->isVisible());
  EXPECT_TRUE(w.sb->isVisible());
  EXPECT_EQ(w.size(), windowSize);

  w.acFullScreen->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(w.acFullScreen->isChecked());
  EXPECT_TRUE(w.ShellTree->isVisible());
  EXPECT_TRUE(w.FlipContainer->isVisible());
  EXPECT_TRUE(w.ThumbPanel->isVisible());
  EXPECT_TRUE(HandleBetween(w.Splitter2));  // tree | picture
  EXPECT_TRUE(HandleBetween(w.Splitter1));  // picture | side panel
  EXPECT_TRUE(HandleBetween(w.Splitter3));  // picture over strip
  EXPECT_EQ(w.ShellTree->width(), treeWidth);
  EXPECT_EQ(w.FlipContainer->width(), sideWidth);
  EXPECT_EQ(w.ThumbPanel->height(), stripHeight);
  EXPECT_EQ(w.Splitter3->handle(1)->y(), splitter3Y);
  EXPECT_EQ(w.size(), windowSize);
}

// A panel width the user dragged to survives a round trip through full screen.
TEST_F(TFullScreenTest, DraggedWidthsSurvive) {
  ShowWindow();
  Twnd_lm_Main& w = *Window;
  const int total = w.Splitter2->sizes()[0] + w.Splitter2->sizes()[1];
  w.Splitter2->setSizes({300, total - 300});
  QApplication::processEvents();
  w.acFullScreen->trigger();
  w.acFullScreen->trigger();
  QApplication::processEvents();
  EXPECT_EQ(w.ShellTree->width(), 300);
  EXPECT_TRUE(HandleBetween(w.Splitter2));
}

class TWindowKeysTest : public TMainWindowTest {
 protected:
  void ShowActive() {
    ShowWindow();
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
  }
};

TEST_F(TWindowKeysTest, F11TogglesFullScreen) {
  ShowActive();
  QTest::keyClick(Window.get(), Qt::Key_F11);
  EXPECT_TRUE(Window->acFullScreen->isChecked());
  EXPECT_FALSE(Window->ShellTree->isVisible());
  QTest::keyClick(Window.get(), Qt::Key_F11);
  EXPECT_FALSE(Window->acFullScreen->isChecked());
  EXPECT_TRUE(Window->ShellTree->isVisible());
}

TEST_F(TWindowKeysTest, ShortcutsReachTheirActions) {
  ShowActive();
  Window->ShellTree->setFocus();
  struct TCase {
    QAction* Action;
    QKeyCombination Key;
  };
  // F9 comes last: it opens the modal Preferences dialog, closed here as it
  // comes up, after which the window system decides where the focus goes.
  const TCase cases[] = {{Window->acRefresh, Qt::Key_F5},
                         {Window->acSave, Qt::ControlModifier | Qt::Key_S},
                         {Window->acPrefs, Qt::Key_F9}};
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
  });
  closer.start(20);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Action->objectName().toStdString());
    QSignalSpy spy(c.Action, &QAction::triggered);
    QTest::keyClick(QApplication::focusWidget(), c.Key.key(), c.Key.keyboardModifiers());
    EXPECT_EQ(spy.count(), 1);
  }
  EXPECT_TRUE(Window->isVisible());
}

TEST_F(TWindowKeysTest, EscapeClosesTheWindow) {
  ShowActive();
  Window->ImgView1->setFocus();
  QSignalSpy exits(Window->acExit, &QAction::triggered);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(exits.count(), 1);
  EXPECT_FALSE(Window->isVisible());
  EXPECT_TRUE(Reports.isEmpty());
}

// No command writes status panel 1 (those that open a modal dialog left out).
TEST_F(TWindowKeysTest, StatusPanelOneStaysEmpty) {
  ShowActive();
  const QList<QAction*> skip = {Window->acExit, Window->miExit, Window->acAbout, Window->acPrefs, Window->acEXIF};
  for (QAction* a : Window->actions()) {
    if (skip.contains(a)) continue;
    a->trigger();
    if (a->isCheckable() && a->isChecked()) a->trigger();
  }
  Window->MagnOpacity->setValue(3);
  QApplication::processEvents();
  EXPECT_TRUE(Window->StatusPanelText(1).isEmpty());
  EXPECT_TRUE(Window->isVisible());
}

// Closing asks the running search to stop and does not wait for its worker
// (a wait would have ended it); a listing stopped so opens no picture and
// starts no thumbnails afterwards.
class TCloseTest : public TMainWindowTest {
 protected:
  void SetUp() override {
    TMainWindowTest::SetUp();
    const std::string bmp = MakeBmp(64, 48, {});
    for (int i = 0; i < 600; ++i) WriteFile(Dir / ("p" + std::to_string(i) + ".bmp"), bmp);
    ShowWindow();
  }
  TTempDir Dir;
};

TEST_F(TCloseTest, DuringTheListing) {
  Window->ShellTree->SetPath(QString::fromStdString(Dir.Path().string()));
  ASSERT_TRUE(Window->FindFile && Window->FindFile->Busy());
  Window->close();
  EXPECT_FALSE(Window->isVisible());
  EXPECT_TRUE(Window->FindFile->Busy());
  EXPECT_TRUE(Window->FindFile->Aborted());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Window->FindFile->Busy(); }, 30000));
  QApplication::processEvents();
  EXPECT_FALSE(Window->FindThumbnail->Busy());
  EXPECT_TRUE(Window->CurrentFile.isEmpty());
  EXPECT_FALSE(Window->FlowPanel->HasThumbnail(1));
  EXPECT_TRUE(Reports.isEmpty());
}

TEST_F(TCloseTest, DuringTheThumbnails) {
  Window->ShellTree->SetPath(QString::fromStdString(Dir.Path().string()));
  ASSERT_TRUE(Window->FindFile && Window->FindFile->Busy());
  // One pass at a time, so the thumbnails have just started when the
  // listing is seen finished.
  QElapsedTimer clock;
  clock.start();
  while (Window->FindFile->Busy() && clock.elapsed() < 60000) QApplication::processEvents();
  ASSERT_FALSE(Window->FindFile->Busy()) << "the listing never finished";
  ASSERT_TRUE(Window->FindThumbnail->Busy());
  Window->close();
  EXPECT_FALSE(Window->isVisible());
  EXPECT_TRUE(Window->FindThumbnail->Busy());
  EXPECT_TRUE(Window->FindThumbnail->Aborted());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Window->FindThumbnail->Busy(); }, 30000));
  EXPECT_FALSE(Window->FlowPanel->HasThumbnail(600));
  EXPECT_TRUE(Reports.isEmpty());
}

}  // namespace main_fullscreen_test
}  // namespace
}  // namespace lumaro::test
