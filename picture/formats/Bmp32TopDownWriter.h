#pragma once
// The save dialog's first choice: the working bitmap as an uncompressed
// Windows bitmap of 32 bits per pixel, rows stored from the top (negative
// height), each pixel the bitmap's own word, alpha byte included.
#include <cstdint>
#include <string>
#include <vector>

#include "picture/TBitmap32.h"

namespace lumaro {

// The whole file: 14-byte file header, 40-byte info header, pixels.
// Throws EImageError("BMP: ...") for an empty picture.
std::vector<uint8_t> EncodeBmp32TopDown(const TBitmap32& bitmap);

// Writes it through WriteFileAtomic; throws EFileError when the file cannot be
// written, and leaves an existing file as it was.
void WriteBmp32TopDown(const TBitmap32& bitmap, const std::string& path);

}  // namespace lumaro
