/*
 * Keeps a process-wide count of thread starts to refuse, which TThreadStartRefusals sets and puts
 * back at its end.
 */
#include "base/ThreadStart.h"

#include <atomic>

namespace lumaro {

namespace {

std::atomic<int> gRefusalsLeft{0};
std::atomic<int> gRefused{0};

}  // namespace

bool ThreadStartRefused() {
  int left = gRefusalsLeft.load(std::memory_order_relaxed);
  // A failed exchange reloads left, so two starts cannot both take the last refusal.
  while (left > 0)
    if (gRefusalsLeft.compare_exchange_weak(left, left - 1)) {
      gRefused.fetch_add(1);
      return true;
    }
  return false;
}

TThreadStartRefusals::TThreadStartRefusals(int count) : saved_(gRefusalsLeft.exchange(count)) { gRefused = 0; }

TThreadStartRefusals::~TThreadStartRefusals() { gRefusalsLeft = saved_; }

int TThreadStartRefusals::Refused() const { return gRefused.load(); }

}  // namespace lumaro
