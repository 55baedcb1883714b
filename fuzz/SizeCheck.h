#pragma once
// What every reader fuzzer checks besides "no crash": a picture that decodes
// is as wide as its headers say and no taller (rows past what the file can
// fill are left out), and the header-only size query agrees with it.
#include <cstdlib>

#include "picture/TBitmap32.h"
#include "picture/formats/DecodeControl.h"

namespace lumaro::fuzz {

template <class TQuery>
void CheckDecodedSize(const TBitmap32& bitmap, TQuery query) {
  TPictureSize size;
  try {
    size = query();
  } catch (const EImageError&) {
    std::abort();  // the decode read these headers without complaint
  }
  if (bitmap.Width() != size.Width || bitmap.Height() > size.Height) std::abort();
}

}  // namespace lumaro::fuzz
