#pragma once
// Alias/Wavefront run-length pictures (rla, and rpf, which adds channels of its
// own after the same ones): the active window's colour channels and the first
// matte as alpha, 1 to 16 bits per sample, rows stored from the bottom.
#include <atomic>

#include "picture/formats/PictureReader.h"

namespace lumaro {

struct TRlaHeader {
  int width = 0;
  int height = 0;
  int colourChannels = 0;
  int matteChannels = 0;
  int colourBits = 8;
  int matteBits = 8;
};

// Reads the 740-byte header; throws EImageError("RLA: <reason>").
TRlaHeader ParseRlaHeader(TByteReader& reader);

// Throws EImageError("RLA: <reason>"); "RLA: stopped" when stop is set.
// Incomplete when the file ends or breaks before the last row.
TDecodeResult DecodeRla(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop = nullptr);

class TRlaReader final : public TPictureReader {
 public:
  std::string Name() const override { return "RLA"; }
  TDecodeResult Load(TByteSpan bytes, TBitmap32& bitmap,
                     const TDecodeOptions& options = {}) const override {
    return DecodeRla(bytes, bitmap, options.Stop);
  }
  TPictureSize QuerySize(TByteSpan bytes) const override { return SizeFromHeader(*this, bytes, ParseRlaHeader); }
  // Decodes read the whole file: the row offsets may point anywhere in it.
  THeadRead SizeQueryHead() const override { return {740}; }
};

std::unique_ptr<TPictureReader> MakeRlaReader(std::string_view description);

}  // namespace lumaro
