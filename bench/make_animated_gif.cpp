// Writes the animated GIF that bench/animation-vs-eog.sh plays: stripes that
// move a few pixels a frame over the whole canvas, so that every frame is a
// full-size change, as in a screen recording or a video clip.
// Usage: make_animated_gif OUT.gif [WIDTH HEIGHT FRAMES DELAY_CS]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "support/AnimationFixtures.h"
#include "support/TestPaths.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_animated_gif OUT.gif [WIDTH HEIGHT FRAMES DELAY_CS]\n");
    return 2;
  }
  const int w = argc > 2 ? std::atoi(argv[2]) : 800, h = argc > 3 ? std::atoi(argv[3]) : 600;
  const int count = argc > 4 ? std::atoi(argv[4]) : 50, delay = argc > 5 ? std::atoi(argv[5]) : 4;
  try {
    std::vector<lumaro::test::TGifFrameSpec> frames(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      lumaro::test::TGifFrameSpec& f = frames[size_t(i)];
      f.w = w, f.h = h, f.delayCs = delay;
      f.index = [i](int x, int y) { return ((x + 6 * i) / 24 + (y + 3 * i) / 32) % 16; };
    }
    lumaro::test::WriteFile(argv[1], lumaro::test::MakeAnimatedGif(w, h, frames, 0));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_animated_gif: %s\n", e.what());
    return 1;
  }
  return 0;
}
