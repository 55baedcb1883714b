#include "picture/formats/AvifReader.h"

#include <algorithm>
#include <thread>

#include <avif/avif.h>

#include "picture/ColorManage.h"
#include "picture/formats/ModernCommon.h"

namespace lumaro {

namespace {

constexpr const char* kFormat = "AVIF";

[[noreturn]] void Fail(const std::string& reason) { throw EImageError(std::string(kFormat) + ": " + reason); }

struct TDecoder {
  avifDecoder* handle = avifDecoderCreate();
  ~TDecoder() {
    if (handle) avifDecoderDestroy(handle);
  }
};

// Opens and parses the container; the decoder's image then holds the size,
// the profile and the transformations, but no pixels.
void Parse(TDecoder& dec, TByteSpan bytes) {
  if (!dec.handle) Fail("out of memory");
  if (bytes.size() < 12) Fail("the file ends early (truncated header)");
  dec.handle->maxThreads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  // Real files break the letter of the standard in harmless ways (a missing
  // pixi box, a clap that does not round): show them as other viewers do.
  dec.handle->strictFlags = AVIF_STRICT_DISABLED;
  dec.handle->ignoreExif = AVIF_TRUE;
  dec.handle->ignoreXMP = AVIF_TRUE;
  avifResult r = avifDecoderSetIOMemory(dec.handle, bytes.data(), bytes.size());
  if (r == AVIF_RESULT_OK) r = avifDecoderParse(dec.handle);
  if (r == AVIF_RESULT_TRUNCATED_DATA) Fail("the file ends early (truncated)");
  if (r == AVIF_RESULT_INVALID_FTYP) Fail("not an AVIF file (no ftyp box of the format)");
  if (r != AVIF_RESULT_OK) Fail(avifResultToString(r));
}

bool QuarterTurned(const avifImage* image) {
  return (image->transformFlags & AVIF_TRANSFORM_IROT) && (image->irot.angle & 1);
}

TAvifHeader HeaderOf(const avifDecoder* dec) {
  const avifImage* image = dec->image;
  TAvifHeader h;
  h.width = int(image->width);
  h.height = int(image->height);
  if (QuarterTurned(image)) std::swap(h.width, h.height);
  h.alpha = dec->alphaPresent != AVIF_FALSE;
  return h;
}

}  // namespace

TAvifHeader ParseAvifHeader(TByteReader& reader) {
  TDecoder dec;
  Parse(dec, reader.Bytes());
  return HeaderOf(dec.handle);
}

void DecodeAvif(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop) {
  CheckStop(stop, kFormat);
  TDecoder dec;
  Parse(dec, bytes);
  const avifImage* parsed = dec.handle->image;
  CheckCodecBudget(parsed->width, parsed->height, bytes.size(), kFormat);
  CheckStop(stop, kFormat);
  const avifResult r = avifDecoderNextImage(dec.handle);
  if (r == AVIF_RESULT_TRUNCATED_DATA) Fail("the file ends early (truncated)");
  if (r != AVIF_RESULT_OK) Fail(avifResultToString(r));
  CheckStop(stop, kFormat);
  avifImage* image = dec.handle->image;
  bitmap.SetSize(int(image->width), int(image->height));
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image);
  // The working layout is B, G, R, A in memory: convert straight into it.
  rgb.format = AVIF_RGB_FORMAT_BGRA;
  rgb.depth = 8;
  rgb.pixels = reinterpret_cast<uint8_t*>(bitmap.Bits());
  rgb.rowBytes = uint32_t(image->width) * 4;
  const avifResult c = avifImageYUVToRGB(image, &rgb);
  if (c != AVIF_RESULT_OK) Fail(avifResultToString(c));
  ConvertToSrgb(bitmap, {image->icc.data, image->icc.size});
  // The container's transformations: the quarter turns (counter-clockwise)
  // come before the mirror.
  if (image->transformFlags & AVIF_TRANSFORM_IROT) {
    static constexpr int kTurn[4] = {1, 8, 3, 6};
    ApplyOrientation(bitmap, kTurn[image->irot.angle & 3]);
  }
  if (image->transformFlags & AVIF_TRANSFORM_IMIR) ApplyOrientation(bitmap, image->imir.mode ? 2 : 4);
  bitmap.Changed();
}

std::unique_ptr<TPictureReader> MakeAvifReader(std::string_view) { return std::make_unique<TAvifReader>(); }

}  // namespace lumaro
