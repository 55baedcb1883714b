#pragma once
// A slideshow under way: its timer and clock, the window as it was before
// (to go back to it), and the watch on the keyboard and mouse that ends it.
// A child object of the window, made by F6 and gone when the show ends.
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <utility>

#include "app/Slideshow.h"

namespace lumaro {

class TSlideshowRun : public QObject {
 public:
  TSlideshowRun(QWidget* window, int seconds, bool loop, std::function<void()> end)
      : QObject(window), Clock(seconds, loop), window_(window), end_(std::move(end)) {
    Timer.setInterval(Clock.IntervalMs());
  }

  TSlideshow Clock;
  QTimer Timer;
  // The window before the show.
  Qt::WindowStates State;
  // Menu bar, tool bar, status bar, folder tree, side panel, strip.
  std::array<QWidget*, 6> Parts{};
  std::array<bool, 6> PartShown{};

 protected:
  // Any key or click in the window ends the show and goes no further: not to
  // a shortcut (Esc would close the program), not to the control under it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != window_) return false;
    switch (event->type()) {
      case QEvent::ShortcutOverride:
        event->accept();  // the key comes as a key press instead
        return true;
      case QEvent::KeyPress:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        if (end_) end_();
        return true;
      default:
        return false;
    }
  }

 private:
  QWidget* window_;
  std::function<void()> end_;
};

}  // namespace lumaro
