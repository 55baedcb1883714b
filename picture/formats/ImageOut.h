#pragma once
// Small helpers the writers share.
#include <cstdint>
#include <functional>
#include <string>

#include "picture/TBitmap32.h"

namespace lumaro {

// True when any pixel is less than fully opaque.
bool HasTransparency(const TBitmap32& bitmap);

// Writes all of size bytes to fd, retrying short writes; throws
// EImageError("<format>: cannot write \"<path>\": <reason>").
void WriteAllBytes(int fd, const void* data, size_t size, const std::string& path,
                   const char* format);

// Writes path through WriteFileAtomic: write fills a temporary file beside
// it, which replaces path only when complete, so a failure leaves the old
// file as it was. File errors become EImageError("<format>: cannot ...").
void WritePictureFile(const std::string& path, const char* format,
                      const std::function<void(int fd)>& write);

}  // namespace lumaro
