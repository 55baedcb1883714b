// Feeds arbitrary bytes to the BMP, DIB, RLE and ICO readers, the first byte
// choosing which: errors are fine, crashes are not, and a picture that
// decodes has the size its headers give.
#include <cstddef>
#include <cstdint>

#include "fuzz/PictureBudget.h"
#include "fuzz/SizeCheck.h"
#include "picture/formats/BmpReader.h"
#include "picture/formats/IcoReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lumaro::TBitmap32 bitmap;  // reused, like the viewer's working bitmap
  const lumaro::TByteSpan bytes(data, size);
  try {
    if (size > 0 && (data[0] & 1)) {
      lumaro::DecodeIco(bytes.subspan(1), bitmap);
      lumaro::fuzz::CheckDecodedSize(bitmap, [&] { return lumaro::QueryIcoSize(bytes.subspan(1)); });
    } else {
      const lumaro::TByteSpan dib = bytes.subspan(size > 0 ? 1 : 0);
      lumaro::DecodeBmp(dib, bitmap);
      lumaro::fuzz::CheckDecodedSize(bitmap, [&] { return lumaro::QueryBmpSize(dib); });
    }
  } catch (const lumaro::EImageError&) {
  }
  return 0;
}
