#pragma once
// Small helpers the writers share.
#include <cstdint>
#include <string>

#include "view/TBitmap32.h"

namespace lumaro {

// True when any pixel is less than fully opaque.
bool HasTransparency(const TBitmap32& bitmap);

// Writes all of size bytes to fd, retrying short writes; throws
// EImageError("<format>: cannot write \"<path>\": <reason>").
void WriteAllBytes(int fd, const void* data, size_t size, const std::string& path,
                   const char* format);

}  // namespace lumaro
