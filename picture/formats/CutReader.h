#pragma once
// Dr. Halo pictures (.cut): 8-bit run-length rows. Colours come from the
// palette file of the same name beside the picture (.pal, any case); without
// one the picture shows as a grey ramp. A file cut short keeps the rows that
// decoded.
#include <atomic>
#include <string>
#include <vector>

#include "picture/formats/PictureReader.h"

namespace lumaro {

struct TCutHeader {
  int width = 0;
  int height = 0;
};

// Reads and checks the 6-byte header; throws EImageError("CUT: <reason>").
TCutHeader ParseCutHeader(TByteReader& reader);

// The colours of a Dr. Halo palette file; throws EImageError("CUT: <reason>").
std::vector<TColor32> ParseHaloPalette(TByteSpan bytes);

// The path of the palette file beside cutPath ("x.cut" -> "x.pal", the name
// compared without regard to case); empty when there is none.
std::string FindHaloPalette(const std::string& cutPath);

// Decodes with palette, or with a grey ramp when palette has fewer than 256
// entries. Throws EImageError("CUT: <reason>"); "CUT: stopped" when stop is set.
// Incomplete when the file ends before the last row.
TDecodeResult DecodeCutWithPalette(TByteSpan bytes, TBitmap32& bitmap, const std::vector<TColor32>& palette,
                          const std::atomic<bool>* stop = nullptr);

// The same with the grey ramp.
TDecodeResult DecodeCut(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop = nullptr);

class TCutReader final : public TPictureReader {
 public:
  std::string Name() const override { return "CUT"; }
  // With options.Path set, the palette file beside the picture gives the
  // colours; bytes alone show the grey ramp.
  TDecodeResult Load(TByteSpan bytes, TBitmap32& bitmap,
                     const TDecodeOptions& options = {}) const override;
  void LoadFile(const std::string& path, TBitmap32& bitmap) const;
  TPictureSize QuerySize(TByteSpan bytes) const override { return SizeFromHeader(*this, bytes, ParseCutHeader); }
  THeadRead SizeQueryHead() const override { return {6}; }
  uint64_t DecodeBytes(TByteSpan head) const override;
};

std::unique_ptr<TPictureReader> MakeCutReader(std::string_view description);

}  // namespace lumaro
