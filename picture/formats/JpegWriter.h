#pragma once
// Writes the working bitmap as a baseline JPEG with libjpeg-turbo. Alpha is
// dropped; the quality is the library's default (75) unless given.
#include <cstdint>
#include <string>
#include <vector>

#include "picture/TBitmap32.h"

namespace lumaro {

constexpr int kJpegDefaultQuality = 75;

// The file's bytes. Throws EImageError("JPEG: <reason>").
std::vector<uint8_t> EncodeJpeg(const TBitmap32& bitmap, int quality = kJpegDefaultQuality);

// Encodes and writes through WriteFileAtomic (EFileError when it cannot).
void WriteJpeg(const TBitmap32& bitmap, const std::string& path, int quality = kJpegDefaultQuality);

}  // namespace lumaro
