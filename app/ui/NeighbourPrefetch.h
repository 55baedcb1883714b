#pragma once
// The window's pictures decoded ahead: the neighbour cache and the hand-over
// of its results to the user-interface thread. A child object of the window,
// made with the first picture opened from the strip.
#include <QObject>

#include "app/ui/QtDispatcher.h"
#include "view/NeighbourCache.h"

namespace lumaro {

class TNeighbourPrefetch : public QObject {
 public:
  explicit TNeighbourPrefetch(QObject* parent) : QObject(parent), Dispatcher(this), Cache(Dispatcher) {}
  // Members go in reverse order: the cache (which stops and waits for its
  // worker) before the dispatcher its closures were posted to.
  TQtDispatcher Dispatcher;
  TNeighbourCache Cache;
};

}  // namespace lumaro
