#pragma once
// Camera RAW files (cr2, cr3, nef, nrw, arw, srf, sr2, orf, rw2, raf, pef,
// srw, dng). The view shows the largest embedded JPEG preview, the thumbnail
// strip the smallest one that still fills its box, both turned by the file's
// orientation; a file without a usable preview is developed by LibRaw at half
// size.
#include <atomic>
#include <vector>

#include "picture/formats/PictureReader.h"

namespace lumaro {

// One embedded JPEG preview: its bytes (inside the file, or inside owned
// storage of the header) and its coded size.
struct TRawPreview {
  TByteSpan jpeg;
  int width = 0;
  int height = 0;
};

struct TRawHeader {
  std::vector<TRawPreview> previews;  // largest first
  int orientation = 1;                // EXIF style, 1 to 8
  std::vector<uint8_t> owned;         // a preview the library copied out
};

// Finds the previews: the IFDs of TIFF-based files (IFD0 chain, sub-IFDs and
// the RW2 JPEG tag), the Fujifilm header, and what LibRaw finds for the rest
// (cr3). Throws EImageError("RAW: ...") when the file is no RAW LibRaw or
// the walk recognises; an empty list is no error.
TRawHeader ParseRawHeader(TByteReader& reader);

// The largest preview, turned; without one, LibRaw's half-size development.
// Returns false when that development was taken. Throws
// EImageError("RAW: <reason>"); "RAW: stopped" when stop is set.
bool DecodeRaw(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop = nullptr);

// For the thumbnail strip: the smallest preview whose longer side reaches box
// (decoded at the smallest JPEG scale that still does), turned; the largest
// when none reaches it; the half-size development when there is none.
// Returns false when that last, slow path was taken.
bool DecodeRawThumbnail(TByteSpan bytes, int box, TBitmap32& bitmap, const std::atomic<bool>* stop = nullptr);

class TRawReader final : public TPictureReader {
 public:
  std::string Name() const override { return "RAW"; }
  TDecodeResult Load(TByteSpan bytes, TBitmap32& bitmap,
                     const TDecodeOptions& options = {}) const override {
    return UprightResult(DecodeRaw(bytes, bitmap, options.Stop) ? TDecodedAs::RawPreview : TDecodedAs::RawHalfSize);
  }
  // The size of the picture the view shows: the largest preview's, turned.
  TPictureSize QuerySize(TByteSpan bytes) const override;
};

std::unique_ptr<TPictureReader> MakeRawReader(std::string_view description);

}  // namespace lumaro
