#include "picture/formats/ImageOut.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/FileIO.h"

namespace lumaro {

bool HasTransparency(const TBitmap32& bitmap) {
  const TColor32* p = bitmap.Bits();
  const size_t n = bitmap.PixelCount();
  TColor32 all = 0xFF000000u;
  for (size_t i = 0; i < n; ++i) all &= p[i];
  return (all >> 24) != 0xFF;
}

void WriteAllBytes(int fd, const void* data, size_t size, const std::string& path,
                   const char* format) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw EImageError(std::string(format) + ": cannot write \"" + path + "\": " +
                        std::strerror(n < 0 ? errno : EIO));
    p += n;
    size -= size_t(n);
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
