#pragma once
// Writes the working bitmap as a baseline JPEG with libjpeg-turbo. Alpha is
// dropped; the quality is the library's default (75) unless given. An EXIF
// block taken over from the source file goes right behind SOI, in place of
// the JFIF header, as cameras write it.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "picture/TBitmap32.h"

namespace lumaro {

constexpr int kJpegDefaultQuality = 75;

// The file's bytes; exif is an APP1 payload ("Exif\0\0" and the TIFF block),
// none when empty. Throws EImageError("JPEG: <reason>").
std::vector<uint8_t> EncodeJpeg(const TBitmap32& bitmap, int quality = kJpegDefaultQuality,
                                std::span<const uint8_t> exif = {});

// Encodes and writes through WriteFileAtomic (EFileError when it cannot).
void WriteJpeg(const TBitmap32& bitmap, const std::string& path, int quality = kJpegDefaultQuality,
               std::span<const uint8_t> exif = {});

}  // namespace lumaro
