// The slideshow: the folder full screen from the shown picture, one picture
// every few seconds, each taken from the neighbour prefetch so it shows at
// once. Any key or click ends it and gives the window back as it was.
#include <QApplication>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <array>

#include "app/ui/ErrorReport.h"
#include "app/ui/Main.h"
#include "app/ui/ShellTree.h"
#include "app/ui/SlideshowRun.h"
#include "browse/Navigation.h"
#include "view/ui/ImgView32.h"

namespace lumaro {

void Twnd_lm_Main::acSlideshowExecute() {
  if (Slideshow) {
    EndSlideshow();
    return;
  }
  if (!ListedTile(CurrentIndex, FileCount())) return;
  auto* run = new TSlideshowRun(this, SlideshowSeconds, SlideshowLoop,
                                [this] { RunHandler(this, [this] { EndSlideshow(); }); });
  Slideshow = run;
  run->State = windowState();
  run->Parts = {menuBar(), ToolBar1, sb, ShellTree, FlipContainer, ThumbPanel};
  for (size_t i = 0; i < run->Parts.size(); ++i) {
    run->PartShown[i] = !run->Parts[i]->isHidden();
    run->Parts[i]->hide();
  }
  setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)) | Qt::WindowFullScreen);
  ImgView1->setFocus();
  connect(&run->Timer, &QTimer::timeout, this, [this] { RunHandler(this, [this] { SlideshowTick(); }); });
  run->Timer.start();
  // Seen before the window's own filter: installed last, asked first.
  qApp->installEventFilter(run);
  // The neighbours were fitted to the view before it filled the screen.
  QMetaObject::invokeMethod(
      run,
      [this] {
        RunHandler(this, [this] {
          if (Slideshow) PrefetchNeighbours();
        });
      },
      Qt::QueuedConnection);
}

void Twnd_lm_Main::SlideshowTick() {
  if (!Slideshow) return;
  const int next = Slideshow->Clock.Step(CurrentIndex, FileCount());
  // After the last picture the show stands still on it until a key or click.
  if (!next) {
    Slideshow->Timer.stop();
    return;
  }
  ThumbnailClick(next);
}

void Twnd_lm_Main::EndSlideshow() {
  TSlideshowRun* run = Slideshow;
  if (!run) return;
  Slideshow = nullptr;
  run->Timer.stop();
  qApp->removeEventFilter(run);
  setWindowState(run->State);
  for (size_t i = 0; i < run->Parts.size(); ++i) run->Parts[i]->setVisible(run->PartShown[i]);
  // Ended from inside its own event filter: it goes once that has returned.
  run->deleteLater();
  if (ListedTile(CurrentIndex, FileCount())) PrefetchNeighbours();
}

}  // namespace lumaro
