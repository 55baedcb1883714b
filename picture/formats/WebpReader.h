#pragma once
// WebP through libwebp: lossy, lossless, with or without alpha. An animation
// shows its first frame as composed on the canvas. An ICCP chunk is applied.
#include <atomic>

#include "picture/formats/PictureReader.h"

namespace lumaro {

struct TWebpHeader {
  int width = 0;
  int height = 0;
  bool alpha = false;
  bool animated = false;
};

// Reads the RIFF header and the first chunks; throws EImageError("WebP: ...").
TWebpHeader ParseWebpHeader(TByteReader& reader);

// Throws EImageError("WebP: <reason>"); "WebP: stopped" when stop is set. A
// truncated still picture keeps the rows that decoded.
void DecodeWebp(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop = nullptr);

class TWebpReader final : public TPictureReader {
 public:
  std::string Name() const override { return "WebP"; }
  TDecodeResult Load(TByteSpan bytes, TBitmap32& bitmap,
                     const TDecodeOptions& options = {}) const override {
    DecodeWebp(bytes, bitmap, options.Stop);
    return {};
  }
  TPictureSize QuerySize(TByteSpan bytes) const override { return SizeFromHeader(*this, bytes, ParseWebpHeader); }
  THeadRead SizeQueryHead() const override { return kNearStart; }
};

std::unique_ptr<TPictureReader> MakeWebpReader(std::string_view description);

}  // namespace lumaro
