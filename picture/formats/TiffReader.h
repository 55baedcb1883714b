#pragma once
// TIFF (and fax files, which are TIFF files) with libtiff: the first
// directory, strips or tiles, any compression libtiff knows (LZW, Deflate,
// PackBits, JPEG, CCITT G3/G4...), 1 to 16 bits, palettes, CMYK, YCbCr, alpha.
// libtiff's warnings are silenced and its first error becomes the message.
// When a strip or tile fails to decode, what came before it is shown and the
// rest is transparent; only when nothing at all could be read does it fail.
#include "picture/formats/PictureReader.h"

namespace lumaro {

// Throws EImageError("TIFF: <reason>").
TDecodeResult DecodeTiff(TByteSpan bytes, TBitmap32& bitmap, const TDecodeOptions& options = {});
TPictureSize QueryTiffSize(TByteSpan bytes);

std::unique_ptr<TPictureReader> MakeTiffReader(std::string_view description);

}  // namespace lumaro
