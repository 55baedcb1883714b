// One job at a time beside the caller: jobs run in order, each after the
// one before has ended, on another thread when one can be started and on
// the caller's otherwise; a job's error reaches the caller and stops the
// jobs after it.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "base/SideThread.h"
#include "base/ThreadStart.h"

namespace lumaro {
namespace {
namespace side_thread_test {

TEST(SideThread, RunsJobsInOrderAndPassesOnTheFirstError) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "no thread" : "a thread");
    TThreadStartRefusals refusals(refused ? 1 : 0);
    std::vector<int> done;  // only ever touched by one job at a time
    std::vector<bool> elsewhere;
    const std::thread::id caller = std::this_thread::get_id();
    {
      TSideThread side;
      for (int k = 0; k < 50; ++k)
        side.Post([&, k] {
          done.push_back(k);
          elsewhere.push_back(std::this_thread::get_id() != caller);
        });
      side.Wait();
      ASSERT_EQ(done.size(), 50u);
      for (int k = 0; k < 50; ++k) EXPECT_EQ(done[size_t(k)], k);
      for (bool e : elsewhere) EXPECT_EQ(e, !refused);

      const auto fail = [] { throw std::runtime_error("disk full"); };
      try {
        side.Post(fail);
        side.Post([&] { done.push_back(-1); });
        side.Wait();
        ADD_FAILURE() << "the job's error did not come back";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "disk full");
      }
      EXPECT_THROW(side.Wait(), std::runtime_error);
      EXPECT_THROW(side.Post([&] { done.push_back(-2); }), std::runtime_error);
    }
    EXPECT_EQ(done.size(), 50u);  // nothing ran after the failure
  }
}

}  // namespace side_thread_test
}  // namespace
}  // namespace lumaro
