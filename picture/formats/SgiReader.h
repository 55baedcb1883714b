#pragma once
// SGI images (.sgi, .rgb, .rgba, .bw): verbatim and run-length, 1 to 4
// channels (grey, grey and alpha, RGB, RGBA), 8 and 16 bits per sample. Rows
// are stored from the bottom. A file cut short keeps the rows that decoded.
#include <atomic>

#include "picture/formats/PictureReader.h"

namespace lumaro {

struct TSgiHeader {
  int width = 0;
  int height = 0;
  int channels = 0;        // zsize
  int bytesPerSample = 0;  // 1 or 2
  bool rle = false;
};

// Reads and checks the 512-byte header; throws EImageError("SGI: <reason>").
TSgiHeader ParseSgiHeader(TByteReader& reader);

// Throws EImageError("SGI: <reason>"); "SGI: stopped" when stop is set.
// Incomplete when the file ends or breaks before the last row.
TDecodeResult DecodeSgi(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop = nullptr);

class TSgiReader final : public TPictureReader {
 public:
  std::string Name() const override { return "SGI"; }
  TDecodeResult Load(TByteSpan bytes, TBitmap32& bitmap,
                     const TDecodeOptions& options = {}) const override {
    return DecodeSgi(bytes, bitmap, options.Stop);
  }
  TPictureSize QuerySize(TByteSpan bytes) const override { return SizeFromHeader(*this, bytes, ParseSgiHeader); }
  THeadRead SizeQueryHead() const override { return {512}; }
  uint64_t DecodeBytes(TByteSpan head) const override;
};

std::unique_ptr<TPictureReader> MakeSgiReader(std::string_view description);

}  // namespace lumaro
