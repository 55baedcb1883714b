#pragma once
// Writes the working bitmap as a binary pixmap (P6, maxval 255); alpha is
// dropped.
#include <string>

#include "view/TBitmap32.h"

namespace lumaro {

// Throws EImageError("PPM: <reason>"). The file is replaced only when
// written whole (WriteFileAtomic): on failure the old one stays as it was.
void WritePpm(const TBitmap32& bitmap, const std::string& path);

}  // namespace lumaro
