#pragma once
// Writes the working bitmap as an 8-bit PNG: RGB when every pixel is opaque,
// RGBA otherwise.
#include <string>

#include "picture/TBitmap32.h"

namespace lumaro {

// Throws EImageError("PNG: <reason>") for a picture it cannot encode, and
// EFileError when the file cannot be written. The file is replaced only when
// written whole (WriteFileAtomic): on failure the old one stays as it was.
void WritePng(const TBitmap32& bitmap, const std::string& path);

}  // namespace lumaro
