// Feeds arbitrary bytes to the PNG reader: errors are fine, crashes are not,
// and a picture that decodes has the size its headers give.
#include <cstddef>
#include <cstdint>

#include "fuzz/PictureBudget.h"
#include "fuzz/SizeCheck.h"
#include "picture/formats/PngReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lumaro::TBitmap32 bitmap;  // reused, like the viewer's working bitmap
  const lumaro::TByteSpan bytes(data, size);
  try {
    lumaro::DecodePng(bytes, bitmap);
    lumaro::fuzz::CheckDecodedSize(bitmap, [&] { return lumaro::QueryPngSize(bytes); });
  } catch (const lumaro::EImageError&) {
  }
  return 0;
}
