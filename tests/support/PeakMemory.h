#pragma once
// Peak memory of a piece of work, measured apart from the rest of the tests.
#include <cstdint>
#include <functional>

namespace lumaro::test {

// The growth of the peak resident memory while run() works, in a forked
// child so that earlier tests' peaks do not hide it. run() fails the
// measurement by calling _exit with a non-zero status; an exception out of it
// does too. UINT64_MAX when the child gave no figure.
uint64_t PeakGrowthBytes(const std::function<void()>& run);

// False in a sanitizer build: its shadow memory and the allocator's
// quarantine grow with every allocation, so a peak says nothing of the
// program's own.
constexpr bool PeakMemoryIsMeaningful() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return false;
#else
  return true;
#endif
}

}  // namespace lumaro::test
