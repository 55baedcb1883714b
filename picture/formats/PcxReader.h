#pragma once
// ZSoft Paintbrush (.pcx, .pcc, .scr): 1, 2, 4 and 8 bits with 1 to 4 planes;
// the 16-colour palette of the header, the 256-colour palette at the end of
// the file (grey when it is missing), 24-bit three-plane and 32-bit
// four-plane pictures. A file cut short keeps the rows that decoded.
#include <array>
#include <atomic>

#include "picture/formats/PictureReader.h"

namespace lumaro {

struct TPcxHeader {
  int width = 0;
  int height = 0;
  int version = 0;
  bool rle = true;
  int bitsPerPixel = 0;
  int planes = 0;
  int bytesPerLine = 0;
  std::array<uint8_t, 48> egaPalette{};
};

// Reads and checks the 128-byte header; throws EImageError("PCX: <reason>").
TPcxHeader ParsePcxHeader(TByteReader& reader);

// Throws EImageError("PCX: <reason>"); "PCX: stopped" when stop is set.
// Incomplete when the file ends before the last row.
TDecodeResult DecodePcx(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop = nullptr);

class TPcxReader final : public TPictureReader {
 public:
  std::string Name() const override { return "PCX"; }
  TDecodeResult Load(TByteSpan bytes, TBitmap32& bitmap,
                     const TDecodeOptions& options = {}) const override {
    return DecodePcx(bytes, bitmap, options.Stop);
  }
  TPictureSize QuerySize(TByteSpan bytes) const override { return SizeFromHeader(*this, bytes, ParsePcxHeader); }
  // Decodes read the whole file: the 256-colour palette is at its end.
  THeadRead SizeQueryHead() const override { return {128}; }
};

std::unique_ptr<TPictureReader> MakePcxReader(std::string_view description);

}  // namespace lumaro
