#pragma once
// Starting a thread that the system may refuse. std::thread throws
// std::system_error when no thread can be made (a process at its thread
// limit, memory for the stack exhausted); every worker pool starts its
// threads here and carries on with those it got, down to none, instead of
// letting the error end the program.
#include <system_error>
#include <thread>
#include <utility>

namespace lumaro {

// Consumes one refusal set by TThreadStartRefusals; false otherwise.
bool ThreadStartRefused();

// Starts f(args...) on a new thread held by into; false, with into left
// alone, when the thread could not be started.
template <class F, class... TArgs>
bool TryStartThread(std::thread& into, F&& f, TArgs&&... args) {
  if (ThreadStartRefused()) return false;
  try {
    into = std::thread(std::forward<F>(f), std::forward<TArgs>(args)...);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// For tests: while one lives, the next `count` starts fail as if the system
// had refused them. Not for use by more than one thread at a time.
class TThreadStartRefusals {
 public:
  explicit TThreadStartRefusals(int count);
  ~TThreadStartRefusals();
  TThreadStartRefusals(const TThreadStartRefusals&) = delete;
  TThreadStartRefusals& operator=(const TThreadStartRefusals&) = delete;
  // Starts refused so far.
  int Refused() const;

 private:
  int saved_;
};

}  // namespace lumaro
