// Feeds arbitrary bytes to the JPEG reader: errors are fine, crashes are not.
#include <cstddef>
#include <cstdint>

#include "view/formats/JpegReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lumaro::TBitmap32 bitmap;  // reused, like the viewer's working bitmap
  try {
    lumaro::DecodeJpeg(data, size, bitmap);
  } catch (const lumaro::EImageError&) {
  }
  return 0;
}
