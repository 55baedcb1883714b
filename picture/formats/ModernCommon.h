#pragma once
// Shared by the readers that hand the decoding to a codec library (WebP, AVIF,
// HEIF, JPEG XL, camera RAW): the stop check, the size budget checked before
// allocating, and the turn of a picture by an EXIF-style orientation.
#include <atomic>
#include <cstdint>

#include "picture/TBitmap32.h"
#include "picture/formats/DecodeControl.h"
#include "picture/formats/RasterGuards.h"  // CheckStop

namespace lumaro {

// Entropy-coded pictures can shrink a flat area to almost nothing, so the
// bound is loose: it only keeps a few hundred bytes of hostile header from
// claiming a gigabyte, while any real file (even a flat 24 MP one of a few
// hundred bytes) passes.
constexpr uint64_t kCodecExpansion = uint64_t(1) << 18;

// Checks the size with CheckImageSize, then that bytes can plausibly hold a
// picture of width x height; throws EImageError("<format>: ...") otherwise.
void CheckCodecBudget(int64_t width, int64_t height, uint64_t bytes, const char* format);

// Turns bitmap by an EXIF orientation (1 = as stored ... 8); values out of
// range leave it as it is. Calls Changed() when it moved pixels.
void ApplyOrientation(TBitmap32& bitmap, int orientation);

}  // namespace lumaro
