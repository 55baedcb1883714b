#pragma once
// The window's hold on the foreground gate: taken when an open starts, so that
// thumbnails and pictures decoded ahead start no decode meanwhile, and given
// back at the view's first paint after it. A window that is not painted (hidden,
// minimised) gives it back a short while after the open instead.
#include <cstdint>

#include "base/ForegroundGate.h"

namespace lumaro {

class TForegroundHold {
 public:
  TForegroundHold() = default;
  TForegroundHold(const TForegroundHold&) = delete;
  TForegroundHold& operator=(const TForegroundHold&) = delete;
  ~TForegroundHold() { Give(); }

  // Returns the number of this hold, for a late Give(number).
  uint64_t Take() {
    if (!held_) ForegroundGate().Hold();
    held_ = true;
    return ++number_;
  }
  void Give() {
    if (!held_) return;
    held_ = false;
    ForegroundGate().Release();
  }
  // Gives back only the hold of that number: one taken since is kept.
  void Give(uint64_t number) {
    if (number == number_) Give();
  }

 private:
  bool held_ = false;
  uint64_t number_ = 0;
};

}  // namespace lumaro
