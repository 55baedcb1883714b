#pragma once
// Writes the working bitmap as a Windows bitmap, bottom-up. 32 bits per pixel:
// a plain 40-byte header when every pixel is opaque, else a version 4 header
// with an alpha mask so that readers keep the transparency. 24 bits drop alpha.
#include <string>

#include "picture/TBitmap32.h"

namespace lumaro {

// bitsPerPixel is 32 or 24. Throws EImageError("BMP: <reason>"). The file is
// replaced only when written whole (WriteFileAtomic): on failure the old one
// stays as it was.
void WriteBmp(const TBitmap32& bitmap, const std::string& path, int bitsPerPixel = 32);

}  // namespace lumaro
