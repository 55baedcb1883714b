#pragma once
// Included once by every fuzzer that decodes pictures: it lowers the memory
// any picture may take to 64 MP (256 MiB) for the run. A header of a few
// bytes may claim a picture of a gigabyte that the file legitimately "fills"
// with a flat colour or leaves blank; clearing and filling that gigabyte is
// correct, but under the sanitizers it costs more than the time an input is
// given, and it finds nothing a 64 MP picture would not. Readers see a
// smaller limit, nothing else changes.
#include "picture/TBitmap32.h"

namespace lumaro::fuzz {

constexpr uint64_t kPictureBytes = uint64_t(64) << 22;  // 64 MP of 4 bytes

}  // namespace lumaro::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lumaro::LimitImageBytes(lumaro::fuzz::kPictureBytes);
  return 0;
}
