#pragma once
// Kodak Photo-CD image packs (.pcd): the 768 x 512 base image, a luma plane
// at full resolution and two chroma planes at half resolution each way, in
// PhotoYCC; turned as the pack's rotation code says.
#include <atomic>

#include "picture/formats/PictureReader.h"

namespace lumaro {

struct TPcdHeader {
  int width = 768;    // as shown, after turning
  int height = 512;
  int rotation = 0;   // quarter turns counter-clockwise: 0 to 3
};

// Checks the pack's signature and reads the rotation code; throws
// EImageError("PCD: <reason>").
TPcdHeader ParsePcdHeader(TByteReader& reader);

// Throws EImageError("PCD: <reason>"); "PCD: stopped" when stop is set.
void DecodePcd(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop = nullptr);

// PhotoYCC (8-bit luma and the two chroma samples) to 8-bit RGB.
TColor32 PhotoYccToRgb(uint8_t luma, uint8_t chroma1, uint8_t chroma2);

class TPcdReader final : public TPictureReader {
 public:
  std::string Name() const override { return "PCD"; }
  TDecodeResult Load(TByteSpan bytes, TBitmap32& bitmap,
                     const TDecodeOptions& options = {}) const override {
    DecodePcd(bytes, bitmap, options.Stop);
    return {};
  }
  TPictureSize QuerySize(TByteSpan bytes) const override { return SizeFromHeader(*this, bytes, ParsePcdHeader); }
  // The base image is the last thing a decode reads; the larger resolutions
  // after it are never looked at.
  THeadRead SizeQueryHead() const override { return {0xE03}; }
  uint64_t DecodeBytes(TByteSpan) const override;
};

std::unique_ptr<TPictureReader> MakePcdReader(std::string_view description);

}  // namespace lumaro
