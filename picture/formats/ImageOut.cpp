/*
 * Gives the picture writers an alpha test and two ways to write a file whose EFileError reaches
 * the caller as an EImageError that starts with the format's name.
 */
#include "picture/formats/ImageOut.h"

#include "base/FileIO.h"

namespace lumaro {

bool HasTransparency(const TBitmap32& bitmap) {
  const TColor32* p = bitmap.Bits();
  const size_t n = bitmap.PixelCount();
  TColor32 all = 0xFF000000u;
  // One pixel below 255 clears a bit for good: alphas 0xFF and 0x80 leave 0x80. An empty bitmap
  // leaves 0xFF and counts as opaque.
  for (size_t i = 0; i < n; ++i) all &= p[i];
  return (all >> 24) != 0xFF;
}

void WriteAllBytes(int fd, const void* data, size_t size, const std::string& path,
                   const char* format) {
  try {
    WriteAll(fd, data, size, path);
  } catch (const EFileError& e) {
    throw EImageError(std::string(format) + ": " + e.what());
  }
}

void WritePictureFile(const std::string& path, const char* format,
                      const std::function<void(int fd)>& write) {
  try {
    WriteFileAtomic(path, write);
  } catch (const EFileError& e) {
    throw EImageError(std::string(format) + ": " + e.what());
  }
}

}  // namespace lumaro
