#pragma once
// HEIC/HEIF through libheif: the primary picture with the container's
// transformations (crop, turn, mirror) applied, alpha kept and its colour
// profile converted to sRGB.
#include <atomic>

#include "picture/formats/PictureReader.h"

namespace lumaro {

struct THeifHeader {
  int width = 0;  // as displayed, after the transformations
  int height = 0;
  bool alpha = false;
};

// Parses the container (no pixel data); throws EImageError("HEIF: ...").
THeifHeader ParseHeifHeader(TByteReader& reader);

// Throws EImageError("HEIF: <reason>"); "HEIF: stopped" when stop is set. The
// codec gives no partial pictures: a truncated file is an error.
// 8-bit pictures come from the library as planes joined here, anything else
// as one RGBA picture.
void DecodeHeif(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop = nullptr);
// The same always through one RGBA picture, for comparison.
void DecodeHeifThroughLibrary(TByteSpan bytes, TBitmap32& bitmap);

class THeifReader final : public TPictureReader {
 public:
  std::string Name() const override { return "HEIF"; }
  TDecodeResult Load(TByteSpan bytes, TBitmap32& bitmap,
                     const TDecodeOptions& options = {}) const override {
    DecodeHeif(bytes, bitmap, options.Stop);
    return UprightResult();
  }
  TPictureSize QuerySize(TByteSpan bytes) const override { return SizeFromHeader(*this, bytes, ParseHeifHeader); }
  THeadRead SizeQueryHead() const override { return kNearStart; }
};

std::unique_ptr<TPictureReader> MakeHeifReader(std::string_view description);

}  // namespace lumaro
