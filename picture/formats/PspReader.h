#pragma once
// Paint Shop Pro images (file versions 3 and later): the raster layers of the
// layer bank, uncompressed, run-length or LZ77 (zlib) channels, composed from
// the bottom up with each layer's opacity and transparency mask; hidden layers
// and layers without pixels (vector, adjustment, group) are left out.
#include <atomic>

#include "picture/formats/PictureReader.h"

namespace lumaro {

struct TPspHeader {
  int major = 0, minor = 0;  // file version
  int width = 0, height = 0;
  int compression = 0;       // 0 none, 1 run-length, 2 LZ77
  int bitDepth = 0;          // 1, 4, 8 (indexed or grey) or 24
  bool greyscale = false;
};

// Reads the signature, the version and the general attributes block;
// throws EImageError("PSP: <reason>").
TPspHeader ParsePspHeader(TByteReader& reader);

// Throws EImageError("PSP: <reason>"); "PSP: stopped" when stop is set.
// Incomplete when the file ends or breaks before the last row.
TDecodeResult DecodePsp(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop = nullptr);

class TPspReader final : public TPictureReader {
 public:
  std::string Name() const override { return "PSP"; }
  TDecodeResult Load(TByteSpan bytes, TBitmap32& bitmap,
                     const TDecodeOptions& options = {}) const override {
    return DecodePsp(bytes, bitmap, options.Stop);
  }
  TPictureSize QuerySize(TByteSpan bytes) const override { return SizeFromHeader(*this, bytes, ParsePspHeader); }
  // The signature and the general image attributes, which come first.
  THeadRead SizeQueryHead() const override { return {uint64_t(64) << 10}; }
};

std::unique_ptr<TPictureReader> MakePspReader(std::string_view description);

}  // namespace lumaro
