#pragma once
// Enhanced metafiles (.emf). The header's frame (in hundredths of a
// millimetre) gives the picture's size at 96 pixels per inch; the records are
// played by the metafile module (see MetafileHook.h).
#include <atomic>

#include "view/formats/MetafileHook.h"
#include "view/formats/PictureReader.h"

namespace lumaro {

struct TEmfHeader {
  uint32_t headerSize = 0;
  // The frame in reference-device pixels: what the canvas shows.
  double frameLeft = 0, frameTop = 0, frameWidth = 0, frameHeight = 0;
  int width = 0;  // natural size in pixels, before any fitting to limits
  int height = 0;
};

// Throws EImageError("EMF: ...").
TEmfHeader ParseEmfHeader(TByteReader& r);

// Throws EImageError("EMF: <reason>"); "EMF: stopped" when stop is set.
void DecodeEmf(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop);

class TEmfReader final : public TPictureReader {
 public:
  std::string Name() const override { return "EMF"; }
  TDecodeResult Load(TByteSpan bytes, TBitmap32& bitmap,
                     const TDecodeOptions& options = {}) const override {
    DecodeEmf(bytes, bitmap, options.Stop);
    return {};
  }
  bool QuerySize(TByteSpan bytes, int& width, int& height) const;
  TPictureSize QuerySize(TByteSpan bytes) const override {
    TPictureSize size;
    if (!QuerySize(bytes, size.Width, size.Height))
      throw EImageError(Name() + ": the file's header cannot be read");
    return size;
  }
};

std::unique_ptr<TPictureReader> MakeEmfReader(std::string_view description);

}  // namespace lumaro
