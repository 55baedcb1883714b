#pragma once
// Writes the working bitmap as an LZW-compressed TIFF with libtiff: 8-bit RGB,
// or RGBA with an unassociated alpha sample when any pixel is not opaque.
#include <cstdint>
#include <string>
#include <vector>

#include "picture/TBitmap32.h"

namespace lumaro {

// The file's bytes. Throws EImageError("TIFF: <reason>").
std::vector<uint8_t> EncodeTiff(const TBitmap32& bitmap);

// Encodes and writes through WriteFileAtomic (EFileError when it cannot).
void WriteTiff(const TBitmap32& bitmap, const std::string& path);

}  // namespace lumaro
