#pragma once
// Waiting for another thread in a test: every wait has a deadline, so a
// worker that never gets there fails the test instead of hanging the run.
#include <chrono>
#include <thread>

namespace lumaro::test {

// Polls ready() until it holds (true) or the deadline passes (false).
template <class TReady>
bool WaitUntil(TReady ready, std::chrono::steady_clock::duration limit = std::chrono::minutes(1)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace lumaro::test
