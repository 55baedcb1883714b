#pragma once
// Windows and OS/2 bitmaps (.bmp, .dib, .rle): 1, 2, 4, 8, 16, 24 and 32 bits,
// RLE4 and RLE8, bit fields with or without alpha, bottom-up and top-down,
// embedded JPEG and PNG. A file may begin with the 14-byte file header or,
// like a clipboard DIB, straight with the info header. Pixel data cut short
// reads as zero bytes, since many writers leave out the last row's padding;
// beyond that, only the rows the file holds are allocated and shown.
#include "picture/formats/PictureReader.h"

namespace lumaro {

// Throws EImageError("BMP: <reason>").
TDecodeResult DecodeBmp(TByteSpan bytes, TBitmap32& bitmap, const TDecodeOptions& options = {});
TPictureSize QueryBmpSize(TByteSpan bytes);

// One image of an icon file: an info header of twice the picture's height,
// the colour bitmap, then the 1-bit AND mask, which becomes the alpha unless
// a 32-bit picture carries alpha of its own. Throws EImageError("ICO: ...").
TDecodeResult DecodeIconDib(TByteSpan bytes, TBitmap32& bitmap, const TDecodeOptions& options = {});

// Width, height and bits per pixel of the info header at the start of bytes,
// the height halved as in icons; false when it is not one.
bool PeekIconDib(TByteSpan bytes, int& width, int& height, int& bitsPerPixel);

std::unique_ptr<TPictureReader> MakeBmpReader(std::string_view description);

}  // namespace lumaro
