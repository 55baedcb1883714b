#include "picture/formats/EmfReader.h"

#include <algorithm>
#include <cmath>

namespace lumaro {

namespace {

constexpr uint32_t kEmrHeader = 1;
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"

struct TRect32 {
  int32_t left, top, right, bottom;
};

TRect32 ReadRect(TByteReader& r) {
  TRect32 rc;
  rc.left = r.I32LE();
  rc.top = r.I32LE();
  rc.right = r.I32LE();
  rc.bottom = r.I32LE();
  return rc;
}

}  // namespace

TEmfHeader ParseEmfHeader(TByteReader& r) {
  TEmfHeader h;
  if (r.Size() == 0) r.Fail("the file is empty");
  const uint32_t type = r.U32LE();
  h.headerSize = r.U32LE();
  if (type != kEmrHeader || h.headerSize < 88 || !r.Has(80)) r.Fail("not an enhanced metafile (bad header)");
  const TRect32 bounds = ReadRect(r);
  const TRect32 frame = ReadRect(r);
  if (r.U32LE() != kEmfSignature) r.Fail("not an enhanced metafile (no \" EMF\" signature)");
  r.Skip(20);  // version, bytes, records, handles, reserved, description
  r.Skip(8);   // description offset, palette entries
  const int32_t devW = r.I32LE(), devH = r.I32LE();
  const int32_t mmW = r.I32LE(), mmH = r.I32LE();
  // Reference-device pixels per hundredth of a millimetre; a header without
  // a sensible device is taken as 96 pixels per inch.
  double sx = 96.0 / 2540, sy = 96.0 / 2540;
  if (devW > 0 && devH > 0 && mmW > 0 && mmH > 0) {
    sx = double(devW) / (double(mmW) * 100);
    sy = double(devH) / (double(mmH) * 100);
  }
  const double fw = double(frame.right) - frame.left, fh = double(frame.bottom) - frame.top;
  if (fw > 0 && fh > 0) {
    h.frameLeft = frame.left * sx;
    h.frameTop = frame.top * sy;
    h.frameWidth = fw * sx;
    h.frameHeight = fh * sy;
    h.width = int(std::lround(fw * 96 / 2540));
    h.height = int(std::lround(fh * 96 / 2540));
    // Some writers give the frame's size right but leave its origin at 0
    // while drawing elsewhere; the bounds then show where the drawing is.
    const double bx0 = bounds.left, by0 = bounds.top, bx1 = double(bounds.right) + 1, by1 = double(bounds.bottom) + 1;
    const double boundsArea = (bx1 - bx0) * (by1 - by0);
    if (boundsArea > 0) {
      const double ox = std::min(bx1, h.frameLeft + h.frameWidth) - std::max(bx0, h.frameLeft);
      const double oy = std::min(by1, h.frameTop + h.frameHeight) - std::max(by0, h.frameTop);
      if (ox <= 0 || oy <= 0 || ox * oy < boundsArea / 2) {
        h.frameLeft = bx0;
        h.frameTop = by0;
      }
    }
  } else {
    // No frame: the bounds, inclusive, in reference-device pixels.
    const double bw = double(bounds.right) - bounds.left + 1, bh = double(bounds.bottom) - bounds.top + 1;
    if (bw <= 0 || bh <= 0) r.Fail("the header gives an empty picture");
    h.frameLeft = bounds.left;
    h.frameTop = bounds.top;
    h.frameWidth = bw;
    h.frameHeight = bh;
    h.width = int(std::lround(bw * 96 / (sx * 2540)));
    h.height = int(std::lround(bh * 96 / (sy * 2540)));
  }
  if (h.width < 1) h.width = 1;
  if (h.height < 1) h.height = 1;
  return h;
}

TDecodeResult DecodeEmf(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop) {
  TByteReader r(bytes, "EMF");
  // The header is a record like the others: the whole file is played.
  return RenderMetafileFrame(TMetafileKind::Emf, bytes, ParseEmfHeader(r), stop, bitmap, "EMF");
}

TPictureSize TEmfReader::QuerySize(TByteSpan bytes) const {
  TByteReader r(bytes, "EMF");
  TPictureSize size;
  FittedMetafileSize(ParseEmfHeader(r), size.Width, size.Height);
  return size;
}

std::unique_ptr<TPictureReader> MakeEmfReader(std::string_view) { return std::make_unique<TEmfReader>(); }

}  // namespace lumaro
