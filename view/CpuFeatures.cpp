/*
 * Asks the processor which vector instruction sets it has, each answer worked out on the first
 * call and kept in a function-local static.
 */
#include "view/CpuFeatures.h"

namespace lumaro {

bool CpuHasAvx2() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return have;
#else
  // Other compilers and processors are answered no without a test.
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
  return have;
#else
  return false;
#endif
}

}  // namespace lumaro
