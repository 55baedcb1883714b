// Stepping through the listed pictures: each navigation key from the ends,
// the middle and from nothing shown, and the tile rule they all go through.
#include <gtest/gtest.h>

#include "browse/Navigation.h"

namespace lumaro {
namespace {
namespace navigation_test {

TEST(Navigation, TheTileRuleKeepsListedPositionsOnly) {
  struct TCase {
    int position, count, tile;
  } cases[] = {
      {1, 3, 1}, {3, 3, 3},                // the ends
      {0, 3, 0}, {-1, 3, 0}, {4, 3, 0},  // off the list
      {1, 0, 0}, {0, 0, 0},                // an empty folder
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ListedTile(c.position, c.count), c.tile) << c.position << " of " << c.count;
}

TEST(Navigation, KeysLeadWithinTheListAndNowhereBeyondIt) {
  using K = TNavKey;
  struct TCase {
    K key;
    int current, count, tile;
  } cases[] = {
      {K::Next, 1, 15, 2},         {K::Previous, 15, 15, 14},
      {K::Next, 15, 15, 0},        {K::Previous, 1, 15, 0},  // no wrap
      {K::First, 7, 15, 1},        {K::Last, 7, 15, 15},
      {K::ForwardTen, 1, 15, 11},  {K::ForwardTen, 5, 15, 15},
      {K::ForwardTen, 6, 15, 0},   {K::ForwardTen, 11, 15, 0},  // past the end: nowhere, not the last
      {K::BackTen, 11, 15, 1},     {K::BackTen, 10, 15, 0},     // before the first: nowhere
      // Nothing shown (-1), or a start file that was not listed (0).
      {K::Next, -1, 3, 0},         {K::Previous, -1, 3, 0},
      {K::Next, 0, 3, 1},          {K::Previous, 0, 3, 0},
      {K::First, -1, 3, 1},        {K::Last, -1, 3, 3},
      // An empty folder: every key goes nowhere.
      {K::First, -1, 0, 0},        {K::Last, -1, 0, 0},
      {K::Next, -1, 0, 0},         {K::ForwardTen, 0, 0, 0},
      // A single picture.
      {K::Next, 1, 1, 0},          {K::Last, 1, 1, 1},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(NavigateTo(c.key, c.current, c.count), c.tile)
        << "key " << int(c.key) << " from " << c.current << " of " << c.count;
}

}  // namespace navigation_test
}  // namespace
}  // namespace lumaro
