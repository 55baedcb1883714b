#pragma once
// Portable pixel, grey and bit maps: P1 to P6, maxval up to 65535, comments.
// Whatever the extension says, the magic number decides the kind. A file that
// ends before its pixels do shows the rows it holds; with less than one row
// it fails.
#include "picture/formats/PictureReader.h"

namespace lumaro {

// Throws EImageError("PNM: <reason>").
TDecodeResult DecodePnm(TByteSpan bytes, TBitmap32& bitmap, const TDecodeOptions& options = {});
TPictureSize QueryPnmSize(TByteSpan bytes);

std::unique_ptr<TPictureReader> MakePnmReader(std::string_view description);

}  // namespace lumaro
