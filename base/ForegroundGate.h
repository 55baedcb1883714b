#pragma once
// While the picture the user waits for is being opened, and until it is first
// painted, background work (thumbnails, pictures decoded ahead) starts no
// decode of its own: on two cores every competing decode delays the one the
// user sees. Work already under way goes on; cheap steps (a cached thumbnail,
// a header) need not wait.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lumaro {

class TForegroundGate {
 public:
  // The foreground starts or ends its work; holds nest.
  void Hold();
  void Release();
  bool Held() const;
  // The background threads waiting at the gate now.
  int Waiting() const;
  // Waits while the gate is held, until stop is set or at most maxWait: a
  // hold whose release got lost must not stop the background for good.
  // True when the gate is open.
  bool WaitOpen(const std::atomic<bool>& stop,
                std::chrono::milliseconds maxWait = std::chrono::milliseconds(3000)) const;

 private:
  mutable std::mutex Mutex;
  mutable std::condition_variable Opened;
  int Holds = 0;
  mutable int Waiters = 0;
};

// The program's one gate.
TForegroundGate& ForegroundGate();

}  // namespace lumaro
