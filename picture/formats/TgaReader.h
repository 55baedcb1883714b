#pragma once
// Truevision Targa (.tga, .win, .vst, .vda, .icb): colour-mapped, true-colour
// and grey pictures (image types 1, 2, 3 and their run-length forms 9, 10,
// 11) of 8, 15, 16, 24 and 32 bits, colour maps of 15 to 32 bits, any of the
// four origins, and alpha. Runs may cross the ends of rows. A file cut short
// keeps the rows that decoded.
#include <atomic>

#include "picture/formats/PictureReader.h"

namespace lumaro {

struct TTgaHeader {
  int width = 0;
  int height = 0;
  int imageType = 0;     // 1, 2, 3, 9, 10, 11
  int bitsPerPixel = 0;  // 8, 15, 16, 24, 32
  int alphaBits = 0;     // from the descriptor
  bool rightToLeft = false;
  bool topDown = false;
  int mapFirst = 0;
  int mapLength = 0;
  int mapEntryBits = 0;
  size_t mapOffset = 0;   // where the colour map starts
  size_t dataOffset = 0;  // where the pixels start
};

// Reads and checks the 18-byte header (and the lengths of the fields after
// it); throws EImageError("TGA: <reason>").
TTgaHeader ParseTgaHeader(TByteReader& reader);

// Throws EImageError("TGA: <reason>"); "TGA: stopped" when stop is set.
// Incomplete when the file ends before the last row.
TDecodeResult DecodeTga(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop = nullptr);

class TTgaReader final : public TPictureReader {
 public:
  std::string Name() const override { return "TGA"; }
  TDecodeResult Load(TByteSpan bytes, TBitmap32& bitmap,
                     const TDecodeOptions& options = {}) const override {
    return DecodeTga(bytes, bitmap, options.Stop);
  }
  TPictureSize QuerySize(TByteSpan bytes) const override { return SizeFromHeader(*this, bytes, ParseTgaHeader); }
  // The header, the longest image id and the longest colour map.
  THeadRead SizeQueryHead() const override { return {18 + 255 + 65535 * 4}; }
  uint64_t DecodeBytes(TByteSpan head) const override;
};

std::unique_ptr<TPictureReader> MakeTgaReader(std::string_view description);

}  // namespace lumaro
