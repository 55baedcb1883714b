#pragma once
// What the viewer decodes ahead of the picture it shows: which of the listed
// pictures, in what order, and what the worker makes of each besides the
// decode, so that Next and Previous show theirs at once.
#include <functional>
#include <vector>

#include "view/FittedView.h"
#include "view/NeighbourCache.h"

namespace lumaro {

struct TNeighbourPlan {
  // Positions (from 1, in listing order) to decode ahead, most wanted first.
  std::vector<int> Positions;
  // For TNeighbourCache::Prepare: the fitted view the view will draw of the
  // picture, and the counts of its pixels, so that showing it costs neither
  // a resample nor a count.
  std::function<void(const TNeighbourPixels& picture, TNeighbourExtras& made)> Prepare;
};

// The plan for position current among count listed pictures, with the view
// laid out as fit says now (a view resized later makes its own fitted view):
// the next picture first, since stepping forward is what people do most,
// then the previous one; positions off the list are left out.
TNeighbourPlan PlanNeighbours(int current, int count, const TViewFit& fit);

}  // namespace lumaro
