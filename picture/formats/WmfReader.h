#pragma once
// Windows metafiles (.wmf), with or without the 22-byte placeable header in
// front. The header gives the picture's size (at 96 pixels per inch); the
// records are played by the metafile module (see MetafileHook.h).
#include <atomic>

#include "picture/formats/MetafileHook.h"
#include "picture/formats/PictureReader.h"

namespace lumaro {

struct TWmfHeader : TMetafileFrame {
  bool placeable = false;
  size_t recordsStart = 0;  // offset of the first record after the headers
};

// Reads the headers (and, without a placeable header, the mapping records
// before the first drawing) at the reader's start. Throws EImageError("WMF: ...").
TWmfHeader ParseWmfHeader(TByteReader& r);

// Throws EImageError("WMF: <reason>"); "WMF: stopped" when stop is set.
// Incomplete when a budget (bitmap pixels, drawing work) cut the playback short.
TDecodeResult DecodeWmf(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop);

class TWmfReader final : public TPictureReader {
 public:
  std::string Name() const override { return "WMF"; }
  TDecodeResult Load(TByteSpan bytes, TBitmap32& bitmap,
                     const TDecodeOptions& options = {}) const override {
    return DecodeWmf(bytes, bitmap, options.Stop);
  }
  TPictureSize QuerySize(TByteSpan bytes) const override;
};

std::unique_ptr<TPictureReader> MakeWmfReader(std::string_view description);

}  // namespace lumaro
