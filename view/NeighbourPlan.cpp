/*
 * Picks the listed pictures on either side of the current one and builds the callback that makes
 * their fitted view and pixel counts.
 */
#include "view/NeighbourPlan.h"

#include "histogram/Histogram.h"

namespace lumaro {

TNeighbourPlan PlanNeighbours(int current, int count, const TViewFit& fit) {
  TNeighbourPlan plan;
  for (const int p : {current + 1, current - 1})
    if (p >= 1 && p <= count) plan.Positions.push_back(p);
  // The callback leaves with the plan, so it holds its own copy of fit.
  plan.Prepare = [fit](const TNeighbourPixels& picture, TNeighbourExtras& made) {
    picture.Visit([&](const auto& pixels) {
      MakeFittedView(pixels, fit, made.Fitted);
      // Unless the decode counted the rows as they came.
      if (!made.Counted) CountHistograms(pixels, made.Counts);
    });
    made.Counted = true;
  };
  return plan;
}

}  // namespace lumaro
