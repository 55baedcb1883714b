// Feeds arbitrary bytes to the PNG reader: errors are fine, crashes are not.
#include <cstddef>
#include <cstdint>

#include "view/formats/PngReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lumaro::TBitmap32 bitmap;  // reused, like the viewer's working bitmap
  const lumaro::TByteSpan bytes(data, size);
  try {
    lumaro::DecodePng(bytes, bitmap);
  } catch (const lumaro::EImageError&) {
  }
  return 0;
}
