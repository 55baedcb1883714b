#pragma once
// PNG decoding with libpng straight into the working bitmap: every colour type
// and bit depth, palettes with tRNS, Adam7 interlace; 16-bit samples keep their
// high byte. A truncated or corrupt file fails with libpng's message.
#include "view/formats/PictureReader.h"

namespace lumaro {

// Throws EImageError("PNG: <reason>").
void DecodePng(TByteSpan bytes, TBitmap32& bitmap);

// True when bytes begin with the PNG signature.
bool IsPng(TByteSpan bytes);

std::unique_ptr<TPictureReader> MakePngReader(std::string_view description);

}  // namespace lumaro
