#pragma once
// Builders of JPEG files with an EXIF thumbnail, as cameras write them; the
// tests and benchmarks of the thumbnail maker make their pictures with these.
#include <cstdint>
#include <string>
#include <vector>

#include "picture/TBitmap32.h"

namespace lumaro {

// Baseline JPEG of the bitmap (alpha dropped). Throws EImageError.
std::vector<uint8_t> EncodeJpegBytes(const TBitmap32& bitmap, int quality = 90);

// mainJpeg with an EXIF block (APP1, right after SOI) whose IFD1 holds
// thumbJpeg as its JPEG thumbnail. The thumbnail must stay under 64 KiB.
std::vector<uint8_t> AddExifThumbnail(const std::vector<uint8_t>& mainJpeg,
                                      const std::vector<uint8_t>& thumbJpeg,
                                      bool bigEndian = false);

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace lumaro
