#pragma once
// Photoshop documents (psd, pdd; also the large-document variant): the merged
// composite that Photoshop stores after the layers. Bitmap, greyscale, duotone,
// indexed, RGB, CMYK and multichannel modes; 1, 8, 16 and 32 (float) bits;
// raw or PackBits rows. The first channel beyond the mode's own is alpha.
#include <atomic>

#include "picture/formats/PictureReader.h"

namespace lumaro {

struct TPsdHeader {
  int version = 1;  // 1: psd, 2: large document (psb)
  int channels = 0;
  int width = 0;
  int height = 0;
  int depth = 0;  // bits per sample: 1, 8, 16 or 32
  int mode = 0;   // colour mode as the file numbers it
};

// Reads the 26-byte file header; throws EImageError("PSD: <reason>").
TPsdHeader ParsePsdHeader(TByteReader& reader);

// Throws EImageError("PSD: <reason>"); "PSD: stopped" when stop is set.
void DecodePsd(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop = nullptr);

class TPsdReader final : public TPictureReader {
 public:
  std::string Name() const override { return "PSD"; }
  TDecodeResult Load(TByteSpan bytes, TBitmap32& bitmap,
                     const TDecodeOptions& options = {}) const override {
    DecodePsd(bytes, bitmap, options.Stop);
    return {};
  }
  TPictureSize QuerySize(TByteSpan bytes) const override { return SizeFromHeader(*this, bytes, ParsePsdHeader); }
  THeadRead SizeQueryHead() const override { return {26}; }
};

std::unique_ptr<TPictureReader> MakePsdReader(std::string_view description);

}  // namespace lumaro
