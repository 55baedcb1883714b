#include "picture/formats/AvifCommon.h"

#include <algorithm>
#include <thread>

#include "picture/ColorManage.h"
#include "picture/formats/CodecLibraries.h"
#include "picture/formats/ModernCommon.h"

namespace lumaro {

namespace {

[[noreturn]] void Fail(const std::string& reason) { throw EImageError("AVIF: " + reason); }

}  // namespace

void AvifParse(avifDecoder* decoder, TByteSpan bytes) {
  if (!decoder) Fail("out of memory");
  if (bytes.size() < 12) Fail("the file ends early (truncated header)");
  decoder->maxThreads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  // Real files break the letter of the standard in harmless ways (a missing
  // pixi box, a clap that does not round): show them as other viewers do.
  decoder->strictFlags = AVIF_STRICT_DISABLED;
  decoder->ignoreExif = AVIF_TRUE;
  decoder->ignoreXMP = AVIF_TRUE;
  avifResult r = LUMARO_AVIF(avifDecoderSetIOMemory)(decoder, bytes.data(), bytes.size());
  if (r == AVIF_RESULT_OK) r = LUMARO_AVIF(avifDecoderParse)(decoder);
  if (r == AVIF_RESULT_TRUNCATED_DATA) Fail("the file ends early (truncated)");
  if (r == AVIF_RESULT_INVALID_FTYP) Fail("not an AVIF file (no ftyp box of the format)");
  if (r != AVIF_RESULT_OK) Fail(LUMARO_AVIF(avifResultToString)(r));
}

void AvifImageToBitmap(const avifImage* image, TBitmap32& bitmap, const std::atomic<bool>* stop) {
  bitmap.SetSize(int(image->width), int(image->height));
  avifRGBImage rgb;
  LUMARO_AVIF(avifRGBImageSetDefaults)(&rgb, image);
  // The working layout is B, G, R, A in memory: convert straight into it.
  rgb.format = AVIF_RGB_FORMAT_BGRA;
  rgb.depth = 8;
  rgb.pixels = reinterpret_cast<uint8_t*>(bitmap.Bits());
  rgb.rowBytes = uint32_t(image->width) * 4;
  const avifResult c = LUMARO_AVIF(avifImageYUVToRGB)(image, &rgb);
  if (c != AVIF_RESULT_OK) Fail(LUMARO_AVIF(avifResultToString)(c));
  CheckStop(stop, "AVIF");
  ConvertToSrgb(bitmap, {image->icc.data, image->icc.size});
  // The container's transformations: the quarter turns (counter-clockwise)
  // come before the mirror.
  if (image->transformFlags & AVIF_TRANSFORM_IROT) {
    static constexpr int kTurn[4] = {1, 8, 3, 6};
    ApplyOrientation(bitmap, kTurn[image->irot.angle & 3]);
  }
  if (image->transformFlags & AVIF_TRANSFORM_IMIR) ApplyOrientation(bitmap, image->imir.mode ? 2 : 4);
}

}  // namespace lumaro
