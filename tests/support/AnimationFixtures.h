#pragma once
// Builders of animated GIF and APNG files for the frame source and player
// tests: every frame's rectangle, disposal, delay and transparency as given,
// so that a test can compose the frames it expects itself.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "picture/TBitmap32.h"

namespace lumaro::test {

// ---- GIF --------------------------------------------------------------------
// The colours of the animated GIF fixtures: 16 entries, all different.
TColor32 AnimColor(int index);

struct TGifFrameSpec {
  int x = 0, y = 0, w = 1, h = 1;
  // The colour index at (fx, fy) inside the frame.
  std::function<int(int fx, int fy)> index = [](int, int) { return 1; };
  int disposal = 0;     // 0 unspecified, 1 keep, 2 background, 3 previous
  int delayCs = 10;     // hundredths of a second
  int transparent = -1; // index, or -1
  bool interlace = false;
};
// loops: the loop extension's repeat count, or -1 for none.
std::string MakeAnimatedGif(int w, int h, const std::vector<TGifFrameSpec>& frames, int loops = 0);

// ---- APNG -------------------------------------------------------------------
struct TApngFrameSpec {
  TBitmap32 pixels;  // the frame's own size
  int x = 0, y = 0;
  uint16_t delayNum = 1, delayDen = 10;
  uint8_t dispose = 0;  // 0 none, 1 background, 2 previous
  uint8_t blend = 0;    // 0 source, 1 over
};
struct TApngOptions {
  uint32_t plays = 0;             // 0 forever
  bool defaultIsFirst = true;     // the IDAT picture is frame 0; else a hidden default picture
  int64_t claimedFrames = -1;     // acTL's frame count; -1: the real one
};
// An 8-bit RGBA APNG of the canvas w x h.
std::string MakeApng(int w, int h, const std::vector<TApngFrameSpec>& frames, const TApngOptions& options = {});

// A bitmap of w x h filled with color.
TBitmap32 FilledBitmap(int w, int h, TColor32 color);

}  // namespace lumaro::test
