#pragma once
// Checks shared by the readers of the older raster formats (Targa, PCX, SGI,
// Autodesk, Dr. Halo, Photo-CD): the stop request between rows (the codec
// readers' too), and the decode budget that refuses to allocate a picture
// the file's bytes could never fill, so a 20-byte file cannot claim gigabytes.
#include <atomic>
#include <cstdint>
#include <string>

#include "base/ImageError.h"
#include "picture/TBitmap32.h"
#include "picture/formats/DecodeControl.h"

namespace lumaro {

inline void CheckStop(const std::atomic<bool>* stop, const char* format) {
  if (stop && stop->load(std::memory_order_relaxed))
    throw EDecodeStopped(std::string(format) + ": stopped");
}

// Refuses width x height pixels needing bytesPerPixel bytes each when the
// bytesAvailable of the file, expanded at most expansion times by the codec,
// cannot supply them. Checks the size limits first.
inline void CheckDecodeBudget(int64_t width, int64_t height, double bytesPerPixel,
                              uint64_t bytesAvailable, uint64_t expansion, const char* format) {
  CheckImageSize(width, height, format);
  const double needed = double(width) * double(height) * bytesPerPixel;
  const double supply = double(bytesAvailable) * double(expansion);
  if (needed > supply)
    throw EImageError(std::string(format) + ": the file is too short for a picture of " +
                      std::to_string(width) + " x " + std::to_string(height) + " pixels");
}

}  // namespace lumaro
