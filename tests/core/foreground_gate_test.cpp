// The foreground gate: background work waits while the picture the user
// waits for opens, and never longer than its stop flag or its deadline allow.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/ForegroundGate.h"
#include "tests/support/WaitUntil.h"

namespace lumaro::test {
namespace {
namespace foreground_gate_test {

using namespace std::chrono_literals;

TEST(ForegroundGateThreadTest, WaitersPassOnlyWhenEveryHoldIsGivenBack) {
  TForegroundGate gate;
  const std::atomic<bool> noStop{false};
  EXPECT_TRUE(gate.WaitOpen(noStop, 0ms));  // open: no wait at all

  gate.Hold();
  gate.Hold();  // holds nest
  std::atomic<int> passed{0};
  std::thread waiter([&] {
    if (gate.WaitOpen(noStop, 60s)) passed = 1;
    else passed = -1;
  });
  ASSERT_TRUE(WaitUntil([&] { return gate.Waiting() == 1; }));
  EXPECT_EQ(passed.load(), 0);
  gate.Release();
  EXPECT_TRUE(gate.Held());  // one hold is still there
  EXPECT_EQ(gate.Waiting(), 1);
  EXPECT_EQ(passed.load(), 0);
  gate.Release();
  EXPECT_TRUE(WaitUntil([&] { return passed.load() != 0; }));
  waiter.join();
  EXPECT_EQ(passed.load(), 1);
  EXPECT_EQ(gate.Waiting(), 0);
  gate.Release();  // one too many does not close it for the next hold
  gate.Hold();
  EXPECT_TRUE(gate.Held());
  gate.Release();
  EXPECT_FALSE(gate.Held());
}

TEST(ForegroundGateThreadTest, StopAndDeadlineEndTheWait) {
  TForegroundGate gate;
  gate.Hold();
  std::atomic<bool> stop{false};
  std::atomic<int> result{0};
  std::thread waiter([&] { result = gate.WaitOpen(stop, 60s) ? 1 : -1; });
  stop = true;
  EXPECT_TRUE(WaitUntil([&] { return result.load() != 0; }, 10s));
  waiter.join();
  EXPECT_EQ(result.load(), -1);

  // A hold never given back lets the background go on after the deadline.
  const std::atomic<bool> noStop{false};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(gate.WaitOpen(noStop, 30ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  gate.Release();
}

}  // namespace foreground_gate_test
}  // namespace
}  // namespace lumaro::test
