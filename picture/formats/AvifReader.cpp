/*
 * Reads a still AVIF picture through libavif, either its header facts alone or its pixels. Both
 * paths own a decoder for the length of one call and parse with AvifParse; only DecodeAvif goes on
 * to decode an image, which AvifImageToBitmap then converts and turns.
 */
#include "picture/formats/AvifReader.h"

#include <algorithm>
#include <thread>

#include <avif/avif.h>

#include "picture/ColorManage.h"
#include "picture/formats/AvifCommon.h"
#include "picture/formats/CodecLibraries.h"
#include "picture/formats/ModernCommon.h"

namespace lumaro {

namespace {

constexpr const char* kFormat = "AVIF";

[[noreturn]] void Fail(const std::string& reason) { throw EImageError(std::string(kFormat) + ": " + reason); }

struct TDecoder {
  avifDecoder* handle = LUMARO_AVIF(avifDecoderCreate)();
  // Runs on exceptions too, so a throw from parsing or decoding does not leak the decoder.
  ~TDecoder() {
    if (handle) LUMARO_AVIF(avifDecoderDestroy)(handle);
  }
};

// The angle counts quarter turns, so 1 and 3 exchange the sides: a stored 4000 x 3000 is reported
// as 3000 x 4000.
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
  AvifParse(dec.handle, reader.Bytes());
  return HeaderOf(dec.handle);
}

void DecodeAvif(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop) {
  CheckStop(stop, kFormat);
  TDecoder dec;
  AvifParse(dec.handle, bytes);
  const avifImage* parsed = dec.handle->image;
  // Parsing yields the size without pixels, so the budget is checked before the costly decode.
  CheckCodecBudget(parsed->width, parsed->height, bytes.size(), kFormat);
  CheckStop(stop, kFormat);
  const avifResult r = LUMARO_AVIF(avifDecoderNextImage)(dec.handle);
  if (r == AVIF_RESULT_TRUNCATED_DATA) Fail("the file ends early (truncated)");
  if (r != AVIF_RESULT_OK) Fail(LUMARO_AVIF(avifResultToString)(r));
  CheckStop(stop, kFormat);
  AvifImageToBitmap(dec.handle->image, bitmap, stop);
  bitmap.Changed();
}

std::unique_ptr<TPictureReader> MakeAvifReader(std::string_view) { return std::make_unique<TAvifReader>(); }

}  // namespace lumaro
