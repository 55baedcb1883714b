#pragma once
// Windows icons (and cursors): of all the images in the file, the largest and,
// among equals, the deepest is shown. Entries may be bitmaps with an AND mask,
// which becomes the alpha, or whole PNG files.
#include "picture/formats/PictureReader.h"

namespace lumaro {

// Throws EImageError("ICO: <reason>").
TDecodeResult DecodeIco(TByteSpan bytes, TBitmap32& bitmap, const TDecodeOptions& options = {});
TPictureSize QueryIcoSize(TByteSpan bytes);

std::unique_ptr<TPictureReader> MakeIcoReader(std::string_view description);

}  // namespace lumaro
