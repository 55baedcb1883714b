/*
 * Forks a child that runs the work and sends the growth of its own peak resident size to the
 * parent through a pipe.
 */
#include "tests/support/PeakMemory.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumaro::test {

uint64_t PeakGrowthBytes(const std::function<void()>& run) {
  int fds[2];
  if (::pipe(fds) != 0) return UINT64_MAX;
  const pid_t pid = ::fork();
  if (pid == 0) {
    struct rusage before {}, after {};
    ::getrusage(RUSAGE_SELF, &before);
    try {
      run();
    } catch (...) {
      ::_exit(1);
    }
    ::getrusage(RUSAGE_SELF, &after);
    const uint64_t grown = uint64_t(after.ru_maxrss - before.ru_maxrss) * 1024;
    if (::write(fds[1], &grown, sizeof grown) != sizeof grown) ::_exit(2);
    ::_exit(0);
  }
  ::close(fds[1]);
  uint64_t grown = UINT64_MAX;
  // A child that exits early, or a failed fork, leaves the pipe empty; with the parent's write end
  // closed, the read then returns 0 instead of blocking.
  if (::read(fds[0], &grown, sizeof grown) != sizeof grown) grown = UINT64_MAX;
  ::close(fds[0]);
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  return grown;
}

}  // namespace lumaro::test
