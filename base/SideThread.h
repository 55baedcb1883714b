#pragma once
// One job at a time on a thread beside the caller's: the caller makes the
// next piece of work while the thread does the last one (a decoder's next
// band of rows while the last goes to the disk). The thread starts with the
// first job; where none can be started, each job runs at once on the
// caller's thread. Post and Wait are for one caller thread.
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace lumaro {

class TSideThread {
 public:
  TSideThread() = default;
  // Waits for the job under way (its error is dropped), then ends the thread.
  ~TSideThread();
  TSideThread(const TSideThread&) = delete;
  TSideThread& operator=(const TSideThread&) = delete;

  // Waits until the job before is done, then starts job. Throws what an
  // earlier job threw instead, and then runs no more jobs.
  void Post(std::function<void()> job);
  // Waits until the last job is done; throws what a job threw.
  void Wait();

 private:
  void Work();
  void WaitIdle(std::unique_lock<std::mutex>& lock);

  bool tried_ = false;  // to start the thread
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::function<void()> job_;  // guarded by mutex_; empty when idle
  bool quit_ = false;          // guarded by mutex_
  std::exception_ptr error_;   // guarded by mutex_
};

}  // namespace lumaro
