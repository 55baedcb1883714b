// Feeds arbitrary bytes to the WebP, AVIF, HEIF, JPEG XL and camera RAW
// readers; the first byte picks the reader. Errors are fine, crashes are not.
#include <cstddef>
#include <cstdint>

#include "fuzz/PictureBudget.h"
#include "picture/formats/AvifReader.h"
#include "picture/formats/HeifReader.h"
#include "picture/formats/JxlReader.h"
#include "picture/formats/RawReader.h"
#include "picture/formats/WebpReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static lumaro::TBitmap32 bitmap;  // reused, like the viewer's working bitmap
  const lumaro::TByteSpan bytes(data + 1, size - 1);
  try {
    switch (data[0] % 5) {
      case 0:
        lumaro::TWebpReader().QuerySize(bytes);
        lumaro::DecodeWebp(bytes, bitmap);
        break;
      case 1:
        lumaro::TAvifReader().QuerySize(bytes);
        lumaro::DecodeAvif(bytes, bitmap);
        break;
      case 2:
        lumaro::THeifReader().QuerySize(bytes);
        lumaro::DecodeHeif(bytes, bitmap);
        break;
      case 3:
        lumaro::TJxlReader().QuerySize(bytes);
        lumaro::DecodeJxl(bytes, bitmap);
        break;
      default:
        lumaro::TRawReader().QuerySize(bytes);
        lumaro::DecodeRaw(bytes, bitmap);
        lumaro::DecodeRawThumbnail(bytes, 100, bitmap);
    }
  } catch (const lumaro::EImageError&) {
  }
  return 0;
}
