/*
 * Joins two tests for each feature: what the processor reports, cached in a function-local static
 * by the first call, and the current limit, loaded on every call so that a later change still
 * counts.
 */
#include "base/CpuFeatures.h"

#include <atomic>

namespace lumaro {

namespace {

std::atomic<TCpuLevel> gLimit{TCpuLevel::Avx512Vbmi};

// Relies on the order of TCpuLevel: with the limit at Avx2, the Avx2 check passes and the
// Avx512Vbmi one fails.
bool Allowed(TCpuLevel level) { return gLimit.load(std::memory_order_relaxed) >= level; }

}  // namespace

void LimitCpuLevel(TCpuLevel level) { gLimit.store(level); }

TCpuLevel CpuLevelLimit() { return gLimit.load(); }

bool CpuHasAvx2() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return have && Allowed(TCpuLevel::Avx2);
#else
  return false;
#endif
}

bool CpuHasAvx512Vbmi() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
           __builtin_cpu_supports("avx512vbmi") != 0;
  }();
  return have && Allowed(TCpuLevel::Avx512Vbmi);
#else
  return false;
#endif
}

}  // namespace lumaro
