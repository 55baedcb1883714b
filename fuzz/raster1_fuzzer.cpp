// Feeds arbitrary bytes to the Targa, PCX, SGI, Autodesk, Dr. Halo and
// Photo-CD readers; the first byte picks the reader. Errors are fine, crashes
// are not.
#include <cstddef>
#include <cstdint>

#include "fuzz/PictureBudget.h"
#include "picture/formats/CelReader.h"
#include "picture/formats/CutReader.h"
#include "picture/formats/PcdReader.h"
#include "picture/formats/PcxReader.h"
#include "picture/formats/SgiReader.h"
#include "picture/formats/TgaReader.h"

namespace {

template <class Reader, class Decode>
void Run(Decode decode, lumaro::TByteSpan bytes, lumaro::TBitmap32& bitmap) {
  try {
    Reader().QuerySize(bytes);
  } catch (const lumaro::EImageError&) {
  }
  try {
    decode(bytes, bitmap, nullptr);
  } catch (const lumaro::EImageError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lumaro::TBitmap32 bitmap;  // reused, like the viewer's working bitmap
  if (size == 0) return 0;
  const lumaro::TByteSpan bytes(data + 1, size - 1);
  switch (data[0] % 6) {
    case 0: Run<lumaro::TTgaReader>(lumaro::DecodeTga, bytes, bitmap); break;
    case 1: Run<lumaro::TPcxReader>(lumaro::DecodePcx, bytes, bitmap); break;
    case 2: Run<lumaro::TSgiReader>(lumaro::DecodeSgi, bytes, bitmap); break;
    case 3: Run<lumaro::TCelReader>(lumaro::DecodeCel, bytes, bitmap); break;
    case 4: Run<lumaro::TCutReader>(lumaro::DecodeCut, bytes, bitmap); break;
    default: Run<lumaro::TPcdReader>(lumaro::DecodePcd, bytes, bitmap); break;
  }
  return 0;
}
