#pragma once
// Hand-over to the Qt user-interface thread. Closures queue up under a short
// lock and run on the thread of this object in order, a slice of about one
// frame at a time: when thousands arrive at once, paint events get in between
// the slices, so the window keeps showing progress instead of freezing.
#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

#include "base/Dispatcher.h"

namespace lumaro {

class TQtDispatcher : public QObject, public TDispatcher {
  Q_OBJECT
 public:
  explicit TQtDispatcher(QObject* parent = nullptr);
  void Post(std::function<void()> fn) override;

  int SliceMs = 12;

 private:
  void Drain();
  void Schedule();  // under mutex_

  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false;
};

}  // namespace lumaro
