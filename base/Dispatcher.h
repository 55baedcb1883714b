#pragma once
// Hand-over of work from worker threads to the thread that owns the results.
// The core never touches widgets: a worker posts a closure, and the owner's
// thread runs it later, in the order posted. Post never blocks on the owner's
// thread, so a thread that waits for a worker cannot deadlock with a hand-over.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace lumaro {

class TDispatcher {
 public:
  virtual ~TDispatcher() = default;
  // Callable from any thread; fn runs later on the owner's thread.
  virtual void Post(std::function<void()> fn) = 0;
};

// A plain queue drained by whoever owns it: the command-line tool and tests,
// which have no event loop of their own.
class TQueueDispatcher : public TDispatcher {
 public:
  void Post(std::function<void()> fn) override;

  // Runs what is queued now (and what those closures post). Returns how many ran.
  size_t RunPending();
  // Runs closures as they arrive until done() is true or the timeout (ms) ends.
  // Returns done().
  bool RunUntil(const std::function<bool()>& done, int timeoutMs = 60000);
  size_t Pending() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace lumaro
