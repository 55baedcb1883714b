#pragma once
// PNG decoding with libpng straight into the working bitmap: every colour type
// and bit depth, palettes with tRNS, Adam7 interlace; 16-bit samples keep their
// high byte. A file cut short in its pixel data shows the rows that arrived
// (the rest transparent); an interlaced one, or one cut before its first row,
// fails with libpng's message.
#include "picture/formats/PictureReader.h"

namespace lumaro {

// Throws EImageError("PNG: <reason>").
TDecodeResult DecodePng(TByteSpan bytes, TBitmap32& bitmap, const TDecodeOptions& options = {});
TPictureSize QueryPngSize(TByteSpan bytes);

// True when bytes begin with the PNG signature.
bool IsPng(TByteSpan bytes);

std::unique_ptr<TPictureReader> MakePngReader(std::string_view description);

}  // namespace lumaro
