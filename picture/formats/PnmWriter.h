#pragma once
// Writes the working bitmap as a binary pixmap (P6, maxval 255); alpha is
// dropped.
#include <string>

#include "picture/TBitmap32.h"

namespace lumaro {

class TPackedBitmap;

// Throws EImageError("PPM: <reason>"). The file is replaced only when
// written whole (WriteFileAtomic): on failure the old one stays as it was.
void WritePpm(const TBitmap32& bitmap, const std::string& path);
// The same from packed rows (blue, green, red), as a JPEG decodes into them.
void WritePpm(const TPackedBitmap& packed, const std::string& path);

}  // namespace lumaro
