#pragma once
// AVIF through libavif: the primary picture at 8 to 12 bits, with alpha, its
// rotation and mirroring applied and its ICC profile converted to sRGB.
#include <atomic>

#include "picture/formats/PictureReader.h"

namespace lumaro {

struct TAvifHeader {
  int width = 0;  // as displayed: after a quarter turn
  int height = 0;
  bool alpha = false;
};

// Parses the container (no pixel data); throws EImageError("AVIF: ...").
TAvifHeader ParseAvifHeader(TByteReader& reader);

// Throws EImageError("AVIF: <reason>"); "AVIF: stopped" when stop is set. The
// codec gives no partial pictures: a truncated file is an error.
void DecodeAvif(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop = nullptr);

class TAvifReader final : public TPictureReader {
 public:
  std::string Name() const override { return "AVIF"; }
  TDecodeResult Load(TByteSpan bytes, TBitmap32& bitmap,
                     const TDecodeOptions& options = {}) const override {
    DecodeAvif(bytes, bitmap, options.Stop);
    return UprightResult();
  }
  TPictureSize QuerySize(TByteSpan bytes) const override { return SizeFromHeader(*this, bytes, ParseAvifHeader); }
  THeadRead SizeQueryHead() const override { return kNearStart; }
};

std::unique_ptr<TPictureReader> MakeAvifReader(std::string_view description);

}  // namespace lumaro
