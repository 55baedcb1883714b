// Feeds arbitrary bytes to the JPEG reader three ways: from memory, from a
// file read a chunk at a time, and from that file into packed rows. Errors
// are fine, crashes are not, and the three must agree on every input: the
// same failure, or the same pixels and the same completeness.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/PictureBudget.h"
#include "picture/PackedBitmap.h"
#include "picture/formats/JpegReader.h"

namespace {

bool SamePixels(const lumaro::TBitmap32& a, const lumaro::TBitmap32& b) {
  return a.Width() == b.Width() && a.Height() == b.Height() &&
         std::memcmp(a.Bits(), b.Bits(), a.PixelCount() * 4) == 0;
}

// The input as a file in memory, reached through its /proc path.
bool WriteInput(const uint8_t* data, size_t size, std::string& path) {
  static const int fd = memfd_create("jpeg-fuzz", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, 0) != 0) return false;
  if (size && pwrite(fd, data, size, 0) != ssize_t(size)) return false;
  path = "/proc/self/fd/" + std::to_string(fd);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Reused, like the viewer's working bitmap and the prefetch's buffers.
  static lumaro::TBitmap32 fromMemory, fromFile, expanded;
  static lumaro::TPackedBitmap packed;
  lumaro::TDecodeResult memory, file, rows;
  bool memoryOk = true, fileOk = true, packedOk = true, packable = false;
  try {
    memory = lumaro::DecodeJpeg(data, size, fromMemory);
  } catch (const lumaro::EImageError&) {
    memoryOk = false;
  }
  std::string path;
  if (!WriteInput(data, size, path)) return 0;
  try {
    file = lumaro::DecodeJpegFile(path, fromFile);
  } catch (const lumaro::EImageError&) {
    fileOk = false;
  }
  if (fileOk != memoryOk) __builtin_trap();
  if (memoryOk && (file.Incomplete != memory.Incomplete || !SamePixels(fromFile, fromMemory)))
    __builtin_trap();
  try {
    packable = lumaro::DecodeJpegPacked(path, packed, rows);
  } catch (const lumaro::EImageError&) {
    packedOk = false;
  }
  // A CMYK picture is declined after its header, whatever follows.
  if (!packedOk || packable) {
    if (packedOk != memoryOk) __builtin_trap();
    if (packedOk) {
      packed.ExpandTo(expanded);
      if (rows.Incomplete != memory.Incomplete || !SamePixels(expanded, fromMemory)) __builtin_trap();
    }
  }
  return 0;
}
