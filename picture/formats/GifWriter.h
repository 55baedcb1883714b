#pragma once
// Writes the working bitmap as a GIF with giflib. A picture of at most 256
// colours keeps them exactly; a richer one gets a palette made from its own
// pixels by libimagequant and is mapped to it with Floyd-Steinberg error
// diffusion. Pixels with alpha below 128 become the transparent index.
#include <cstdint>
#include <string>
#include <vector>

#include "picture/TBitmap32.h"

namespace lumaro {

// The file's bytes. Throws EImageError("GIF: <reason>").
std::vector<uint8_t> EncodeGif(const TBitmap32& bitmap);

// Encodes and writes through WriteFileAtomic (EFileError when it cannot).
void WriteGif(const TBitmap32& bitmap, const std::string& path);

}  // namespace lumaro
