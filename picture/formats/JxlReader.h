#pragma once
// JPEG XL through libjxl: the whole picture at 8 bits per channel with alpha,
// turned by its orientation, its colour space converted to sRGB. A truncated
// progressive file shows what arrived.
#include <atomic>

#include "picture/formats/PictureReader.h"

namespace lumaro {

struct TJxlHeader {
  int width = 0;  // as displayed, after the orientation
  int height = 0;
  bool alpha = false;
};

// Reads the basic information of the codestream; throws EImageError("JPEG XL: ...").
TJxlHeader ParseJxlHeader(TByteReader& reader);

// Throws EImageError("JPEG XL: <reason>"); "JPEG XL: stopped" when stop is set.
void DecodeJxl(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop = nullptr);

class TJxlReader final : public TPictureReader {
 public:
  std::string Name() const override { return "JPEG XL"; }
  TDecodeResult Load(TByteSpan bytes, TBitmap32& bitmap,
                     const TDecodeOptions& options = {}) const override {
    DecodeJxl(bytes, bitmap, options.Stop);
    return UprightResult();
  }
  TPictureSize QuerySize(TByteSpan bytes) const override { return SizeFromHeader(*this, bytes, ParseJxlHeader); }
  THeadRead SizeQueryHead() const override { return kNearStart; }
};

std::unique_ptr<TPictureReader> MakeJxlReader(std::string_view description);

}  // namespace lumaro
