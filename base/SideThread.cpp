/*
 * One slot, job_, carries work from the caller to the thread: Post fills it under mutex_ and
 * signals wake_, then Work runs it, empties it and signals idle_. An empty slot therefore means
 * the last job has finished, not merely been picked up.
 */
#include "base/SideThread.h"

#include "base/ThreadStart.h"

namespace lumaro {

TSideThread::~TSideThread() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock lock(mutex_);
    WaitIdle(lock);
    quit_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void TSideThread::WaitIdle(std::unique_lock<std::mutex>& lock) {
  idle_.wait(lock, [&] { return !job_; });
}

void TSideThread::Post(std::function<void()> job) {
  if (!tried_) {
    tried_ = true;
    TryStartThread(thread_, [this] { Work(); });
  }
  if (!thread_.joinable()) {
    if (error_) std::rethrow_exception(error_);
    try {
      job();
    } catch (...) {
      error_ = std::current_exception();
      throw;
    }
    return;
  }
  {
    std::unique_lock lock(mutex_);
    WaitIdle(lock);
    if (error_) std::rethrow_exception(error_);
    job_ = std::move(job);
  }
  wake_.notify_one();
}

void TSideThread::Wait() {
  std::unique_lock lock(mutex_);
  WaitIdle(lock);
  if (error_) std::rethrow_exception(error_);
}

void TSideThread::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return quit_ || job_; });
    if (quit_) return;
    lock.unlock();
    std::exception_ptr error;
    try {
      // Runs without the lock, yet job_ cannot change meanwhile: Post waits for it to be empty
      // before storing the next one.
      job_();
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error && !error_) error_ = error;
    job_ = nullptr;
    idle_.notify_all();
  }
}

}  // namespace lumaro
