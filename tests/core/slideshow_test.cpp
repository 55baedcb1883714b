// The slideshow's clock: the next picture, the stop or the loop after the
// last, and the interval kept to the preference's range.
#include <gtest/gtest.h>

#include "app/Slideshow.h"

namespace lumaro {
namespace {
namespace slideshow_test {

TEST(Slideshow, StepsStopsOrLoops) {
  struct TCase {
    bool loop;
    int current, count, next;
  } cases[] = {
      {false, 1, 3, 2}, {false, 2, 3, 3}, {false, 3, 3, 0},  // stops after the last
      {true, 3, 3, 1},  {true, 1, 1, 1},                      // loops, a single picture too
      {false, 1, 1, 0}, {true, 0, 3, 0}, {true, 4, 3, 0}, {true, 1, 0, 0},  // nothing to go on from
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TSlideshow(4, c.loop).Step(c.current, c.count), c.next)
        << c.current << " of " << c.count << (c.loop ? " looping" : "");
}

TEST(Slideshow, IntervalKeepsToTheRange) {
  struct TCase {
    int seconds, ms;
  } cases[] = {{1, 1000}, {4, 4000}, {60, 60000}, {0, 4000}, {61, 4000}, {-3, 4000}};
  for (const TCase& c : cases) EXPECT_EQ(TSlideshow(c.seconds, false).IntervalMs(), c.ms) << c.seconds;
}

}  // namespace slideshow_test
}  // namespace
}  // namespace lumaro
