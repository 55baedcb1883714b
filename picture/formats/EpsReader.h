#pragma once
// Encapsulated PostScript (.eps): only the preview picture that a DOS-binary
// EPS carries beside its PostScript, a TIFF or a Windows metafile. PostScript
// itself is never interpreted, so an EPS without such a preview cannot be shown.
#include <atomic>

#include "picture/formats/PictureReader.h"

namespace lumaro {

enum class TEpsPreview { Tiff, Wmf };

struct TEpsHeader {
  TEpsPreview preview = TEpsPreview::Tiff;
  size_t previewStart = 0;
  size_t previewSize = 0;
  int width = 0;
  int height = 0;
};

// Reads the binary header and the preview's own header. Throws
// EImageError("EPS: ...").
TEpsHeader ParseEpsHeader(TByteReader& r);

// Throws EImageError("EPS: <reason>"), EDecodeStopped when stop is set; the
// stop flag reaches the preview's own decode.
TDecodeResult DecodeEps(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop);

class TEpsReader final : public TPictureReader {
 public:
  std::string Name() const override { return "EPS"; }
  TDecodeResult Load(TByteSpan bytes, TBitmap32& bitmap,
                     const TDecodeOptions& options = {}) const override {
    return DecodeEps(bytes, bitmap, options.Stop);
  }
  TPictureSize QuerySize(TByteSpan bytes) const override { return SizeFromHeader(*this, bytes, ParseEpsHeader); }
};

std::unique_ptr<TPictureReader> MakeEpsReader(std::string_view description);

}  // namespace lumaro
