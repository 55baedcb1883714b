#pragma once
// GIF with giflib: the first frame on the logical screen, its transparent
// colour as alpha 0, interlaced rows put in place. Screen outside the first
// frame is transparent. A file cut inside the pixel data shows the rows that
// arrived; the rest stays transparent.
#include "picture/formats/PictureReader.h"

namespace lumaro {

// Throws EImageError("GIF: <reason>").
TDecodeResult DecodeGif(TByteSpan bytes, TBitmap32& bitmap, const TDecodeOptions& options = {});
TPictureSize QueryGifSize(TByteSpan bytes);

std::unique_ptr<TPictureReader> MakeGifReader(std::string_view description);

}  // namespace lumaro
