#pragma once
// Autodesk Animator pictures (.cel, .pic): the 32-byte header of the first
// Animator (magic 0x9119) with a 6-bit palette and raw 8-bit pixels, which
// covers 320 x 200 screens and sized cels alike, and the cels of Animator Pro,
// one-frame flic files (magic 0xAF12) whose frame holds palette and pixel
// chunks. Anything else, such as a .pic of another program, is refused.
#include <atomic>

#include "picture/formats/PictureReader.h"

namespace lumaro {

struct TCelHeader {
  int width = 0;
  int height = 0;
  bool flic = false;      // Animator Pro
  size_t dataOffset = 0;  // pixels (v1) or the first chunk after the flic header
};

// Reads and checks the header; throws EImageError("Autodesk: <reason>").
TCelHeader ParseCelHeader(TByteReader& reader);

// Throws EImageError("Autodesk: <reason>"); "Autodesk: stopped" when stop is set.
// Incomplete when the file ends or breaks before the last row.
TDecodeResult DecodeCel(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop = nullptr);

class TCelReader final : public TPictureReader {
 public:
  std::string Name() const override { return "Autodesk"; }
  TDecodeResult Load(TByteSpan bytes, TBitmap32& bitmap,
                     const TDecodeOptions& options = {}) const override {
    return DecodeCel(bytes, bitmap, options.Stop);
  }
  TPictureSize QuerySize(TByteSpan bytes) const override { return SizeFromHeader(*this, bytes, ParseCelHeader); }
  // The header of either kind, and a first frame a flic may place after
  // other chunks; decodes read the whole file.
  THeadRead SizeQueryHead() const override { return {uint64_t(1) << 20}; }
};

std::unique_ptr<TPictureReader> MakeCelReader(std::string_view description);

}  // namespace lumaro
