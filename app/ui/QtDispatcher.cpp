#include "app/ui/QtDispatcher.h"
#include "sysinfo/ui/HandlerGuard.h"

#include <QElapsedTimer>
#include <QMetaObject>

namespace lumaro {

TQtDispatcher::TQtDispatcher(QObject* parent) : QObject(parent) {}

void TQtDispatcher::Schedule() {
  if (scheduled_) return;
  scheduled_ = true;
  QMetaObject::invokeMethod(this, &TQtDispatcher::Drain, Qt::QueuedConnection);
}

void TQtDispatcher::Post(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(fn));
  Schedule();
}

void TQtDispatcher::Drain() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    scheduled_ = false;
  }
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) return;
      if (clock.elapsed() >= SliceMs) {
        // The rest after the paints that are due.
        Schedule();
        return;
      }
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    // Outside the lock: the closure may wait for a worker that is posting.
    // A failing closure ends itself only; the rest of the queue still runs.
    GuardHandler("queued event", fn);
  }
}

}  // namespace lumaro
