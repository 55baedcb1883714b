/*
 * Counts holds under a mutex, and waiters sleep on a condition variable until the count is zero,
 * waking at short intervals to check their stop flag and deadline.
 */
#include "base/ForegroundGate.h"

namespace lumaro {

namespace {

// How often a waiter looks at its stop flag, which is no part of the gate.
constexpr std::chrono::milliseconds kStopPoll{10};

}  // namespace

void TForegroundGate::Hold() {
  std::lock_guard lock(Mutex);
  ++Holds;
}

void TForegroundGate::Release() {
  {
    std::lock_guard lock(Mutex);
    // A surplus release must not reach -1, or the next Hold would only bring the count to 0 and
    // leave the gate open.
    if (Holds > 0) --Holds;
    if (Holds > 0) return;
  }
  Opened.notify_all();
}

bool TForegroundGate::Held() const {
  std::lock_guard lock(Mutex);
  return Holds > 0;
}

int TForegroundGate::Waiting() const {
  std::lock_guard lock(Mutex);
  return Waiters;
}

bool TForegroundGate::WaitOpen(const std::atomic<bool>& stop, std::chrono::milliseconds maxWait) const {
  const auto deadline = std::chrono::steady_clock::now() + maxWait;
  std::unique_lock lock(Mutex);
  ++Waiters;
  bool open = true;
  while (Holds > 0) {
    const auto now = std::chrono::steady_clock::now();
    // Tested only while held, so an open gate gives true even with stop set.
    if (stop.load(std::memory_order_relaxed) || now >= deadline) {
      open = false;
      break;
    }
    Opened.wait_until(lock, std::min(deadline, now + kStopPoll));
  }
  --Waiters;
  return open;
}

TForegroundGate& ForegroundGate() {
  static TForegroundGate gate;
  return gate;
}

}  // namespace lumaro
