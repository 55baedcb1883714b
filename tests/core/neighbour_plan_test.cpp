// What the viewer decodes ahead of the picture shown: which positions, the
// next one first, and what the worker makes of each picture, packed or not.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "histogram/Histogram.h"
#include "support/ImageFixtures.h"
#include "view/NeighbourPlan.h"

namespace lumaro {
namespace {
namespace neighbour_plan_test {

const TViewFit kFit{false, 1.0f, 0, 100, 80, 2, 15, 3};

TEST(NeighbourPlan, TheNextPictureFirstThenThePreviousOneWithinTheList) {
  struct TCase {
    int current, count;
    std::vector<int> positions;
  } cases[] = {
      {2, 3, {3, 1}},  {1, 3, {2}},  {3, 3, {2}},  // the middle and the ends
      {1, 1, {}},      {-1, 0, {}},                 // nothing beside it, an empty folder
      {-1, 3, {}},     {7, 3, {}},                  // nothing shown, or off the list
  };
  for (const TCase& c : cases)
    EXPECT_EQ(PlanNeighbours(c.current, c.count, kFit).Positions, c.positions)
        << c.current << " of " << c.count;
}

// The fitted view is the view's layout of the picture under the fit of the
// plan; the counts are of the picture itself, not of its fitted view.
TEST(NeighbourPlan, PrepareMakesTheFittedViewAndCountsThePicture) {
  const TBitmap32 photo = test::PhotoLikeBitmap(300, 200);
  // A packed picture and the same picture expanded must come out alike.
  TPackedBitmap packed;
  packed.SetSize(photo.Width(), photo.Height());
  for (int y = 0; y < photo.Height(); ++y) packed.PackRow(y, photo.ScanLine(y));
  TBitmap32 full;
  packed.ExpandTo(full);

  const TNeighbourPlan plan = PlanNeighbours(1, 2, kFit);
  ASSERT_TRUE(plan.Prepare);
  TNeighbourExtras fromFull, fromPacked;
  plan.Prepare({&full, nullptr}, fromFull);
  plan.Prepare({nullptr, &packed}, fromPacked);

  const TViewLayout layout = FitLayout(kFit, 300, 200);
  for (const TNeighbourExtras* made : {&fromFull, &fromPacked}) {
    EXPECT_EQ(made->Fitted.Pixels.Width(), layout.ScaledW);
    EXPECT_EQ(made->Fitted.Pixels.Height(), layout.ScaledH);
    EXPECT_EQ(made->Fitted.Filter, kFit.Filter);
    ASSERT_TRUE(made->Counted);
    EXPECT_EQ(std::accumulate(made->Counts.Red.begin(), made->Counts.Red.end(), uint64_t(0)), 300u * 200u);
  }
  THistograms counts;
  CountHistograms(full, counts);
  EXPECT_EQ(fromFull.Counts.Lum, counts.Lum);
  EXPECT_EQ(fromPacked.Counts.Lum, counts.Lum);
  EXPECT_EQ(fromPacked.Counts.Blue, counts.Blue);
  for (int y = 0; y < layout.ScaledH; ++y)
    for (int x = 0; x < layout.ScaledW; ++x)
      ASSERT_EQ(fromPacked.Fitted.Pixels.Pixel(x, y), fromFull.Fitted.Pixels.Pixel(x, y)) << x << "," << y;

  // A picture the view draws at its own size needs no fitted view, but its
  // counts are still made.
  const TBitmap32 small = test::PhotoLikeBitmap(40, 30);
  TNeighbourExtras made;
  plan.Prepare({&small, nullptr}, made);
  EXPECT_TRUE(made.Fitted.Pixels.Empty());
  EXPECT_TRUE(made.Counted);
  CountHistograms(small, counts);
  EXPECT_EQ(made.Counts.Green, counts.Green);
}

}  // namespace neighbour_plan_test
}  // namespace
}  // namespace lumaro
