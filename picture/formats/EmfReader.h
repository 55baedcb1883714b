#pragma once
// Enhanced metafiles (.emf). The header's frame (in hundredths of a
// millimetre) gives the picture's size at 96 pixels per inch; the records are
// played by the metafile module (see MetafileHook.h).
#include <atomic>

#include "picture/formats/MetafileHook.h"
#include "picture/formats/PictureReader.h"

namespace lumaro {

struct TEmfHeader : TMetafileFrame {
  uint32_t headerSize = 0;
};

// Throws EImageError("EMF: ...").
TEmfHeader ParseEmfHeader(TByteReader& r);

// Throws EImageError("EMF: <reason>"); "EMF: stopped" when stop is set.
// Incomplete when a budget (bitmap pixels, drawing work) cut the playback short.
TDecodeResult DecodeEmf(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop);

class TEmfReader final : public TPictureReader {
 public:
  std::string Name() const override { return "EMF"; }
  TDecodeResult Load(TByteSpan bytes, TBitmap32& bitmap,
                     const TDecodeOptions& options = {}) const override {
    return DecodeEmf(bytes, bitmap, options.Stop);
  }
  TPictureSize QuerySize(TByteSpan bytes) const override;
};

std::unique_ptr<TPictureReader> MakeEmfReader(std::string_view description);

}  // namespace lumaro
