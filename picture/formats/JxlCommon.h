#pragma once
// What the JPEG XL still reader and the JPEG XL animation source share: the
// profile the pixels need, and the library's byte order turned into the
// working one.
#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include <cstdint>
#include <vector>

#include "picture/TBitmap32.h"
#include "picture/formats/CodecLibraries.h"

namespace lumaro {

// A decoder, with the thread runner the caller may give it, freed together.
struct TJxlDecoder {
  JxlDecoder* dec = LUMARO_JXL(JxlDecoderCreate)(nullptr);
  void* runner = nullptr;
  TJxlDecoder() = default;
  TJxlDecoder(const TJxlDecoder&) = delete;
  TJxlDecoder& operator=(const TJxlDecoder&) = delete;
  ~TJxlDecoder() {
    if (runner) LUMARO_JXL_THREADS(JxlThreadParallelRunnerDestroy)(runner);
    if (dec) LUMARO_JXL(JxlDecoderDestroy)(dec);
  }
};

// The pixels come out in the picture's own colour space; sRGB needs nothing
// (empty), anything else goes through the profile returned.
std::vector<uint8_t> JxlProfileUnlessSrgb(JxlDecoder* dec);

// The decoder writes R, G, B, A bytes; the working layout is one word each.
void JxlRgbaToWorking(TBitmap32& bitmap);

}  // namespace lumaro
