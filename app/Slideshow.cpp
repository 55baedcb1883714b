#include "app/Slideshow.h"

#include "browse/Navigation.h"

namespace lumaro {

int TSlideshow::Step(int current, int count) const {
  if (!ListedTile(current, count)) return 0;
  if (current < count) return current + 1;
  // A single picture that loops stays: the show goes on, showing it.
  return loop_ ? 1 : 0;
}

}  // namespace lumaro
