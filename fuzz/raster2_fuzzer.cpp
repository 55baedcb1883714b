// Feeds arbitrary bytes to the Photoshop, Paint Shop Pro and Alias/Wavefront
// readers; the first byte picks the reader. Errors are fine, crashes are not.
#include <cstddef>
#include <cstdint>

#include "fuzz/PictureBudget.h"
#include "picture/formats/PsdReader.h"
#include "picture/formats/PspReader.h"
#include "picture/formats/RlaReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static lumaro::TBitmap32 bitmap;  // reused, like the viewer's working bitmap
  const lumaro::TByteSpan bytes(data + 1, size - 1);
  try {
    switch (data[0] % 3) {
      case 0:
        lumaro::TPsdReader().QuerySize(bytes);
        lumaro::DecodePsd(bytes, bitmap);
        break;
      case 1:
        lumaro::TPspReader().QuerySize(bytes);
        lumaro::DecodePsp(bytes, bitmap);
        break;
      default:
        lumaro::TRlaReader().QuerySize(bytes);
        lumaro::DecodeRla(bytes, bitmap);
    }
  } catch (const lumaro::EImageError&) {
  }
  return 0;
}
