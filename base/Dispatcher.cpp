/*
 * Closures pass through one deque under a mutex: posting appends and signals, draining pops from
 * the front and runs on the calling thread, and the timed loop alternates draining with waiting.
 */
#include "base/Dispatcher.h"

#include <chrono>

namespace lumaro {

void TQueueDispatcher::Post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  arrived_.notify_one();
}

size_t TQueueDispatcher::RunPending() {
  size_t ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) return ran;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    // Run outside the lock: the closure may post, or wait for a worker that posts.
    fn();
    ++ran;
  }
}

bool TQueueDispatcher::RunUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    RunPending();
    if (done()) return true;
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate catches a closure posted after the drain but before the lock, whose signal
    // found no waiter. A done() that turns true without a post is noticed only at the deadline.
    if (!arrived_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) {
      lock.unlock();
      RunPending();
      return done();
    }
  }
}

size_t TQueueDispatcher::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

}  // namespace lumaro
