#pragma once
// The launch's first picture, decoded while Qt starts and the window is made:
// the decode runs on the worker of the pictures decoded ahead, which the
// window adopts, so that its first open takes the picture over as it takes a
// neighbour (the same pixels, tree, counts and status as a decode of its own).
#include <QStringList>

#include "app/ui/NeighbourPrefetch.h"

namespace lumaro {

// The prefetch with that picture's decode under way, or nullptr when the
// parameters name none.
TNeighbourPrefetch* StartLaunchDecode(const QStringList& params);

}  // namespace lumaro
