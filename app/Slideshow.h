#pragma once
// The slideshow's clock: which picture comes next, when the show stops, and
// how long each picture stays. The window runs a timer with Interval() and
// asks Step() at each tick.
#include "prefs/Settings.h"

namespace lumaro {

class TSlideshow {
 public:
  // seconds out of the preference's range give its default.
  TSlideshow(int seconds, bool loop) : seconds_(ValidSlideshowSeconds(seconds)), loop_(loop) {}

  int Seconds() const { return seconds_; }
  bool Loop() const { return loop_; }
  int IntervalMs() const { return seconds_ * 1000; }

  // The position (from 1) to show after current among count listed pictures:
  // the next one; after the last, the first when looping, else 0 (the show
  // stops). 0 as well for an empty list or a current position off the list.
  int Step(int current, int count) const;

 private:
  int seconds_;
  bool loop_;
};

}  // namespace lumaro
