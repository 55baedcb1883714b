/*
 * Turns the front of a Windows metafile into a TWmfHeader, which says how large the picture is and
 * where its records begin. ParseWmfHeader takes the size from the placeable header when its key is
 * there, otherwise from the window records that ScanWindow finds. DecodeWmf passes the bytes from
 * recordsStart on, with that header, to RenderMetafileFrame, while QuerySize needs only the header
 * and its fitted size.
 */
#include "picture/formats/WmfReader.h"

#include <cmath>
#include <cstdlib>

namespace lumaro {

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr uint16_t kMetaSetMapMode = 0x0103;
constexpr uint16_t kMetaSetWindowOrg = 0x020B;
constexpr uint16_t kMetaSetWindowExt = 0x020C;
constexpr uint16_t kMetaEof = 0x0000;

// Pixels (at 96 per inch) per logical unit of the fixed mapping modes; the
// others have no physical unit and count a unit as a pixel.
double PixelsPerUnit(uint16_t mapMode) {
  // An inch has 254 tenths of a millimetre, so in mode 2 an extent of 508 units is 2 inches, or
  // 192 pixels.
  switch (mapMode) {
    case 2: return 96.0 / 254;    // MM_LOMETRIC, 0.1 mm
    case 3: return 96.0 / 2540;   // MM_HIMETRIC, 0.01 mm
    case 4: return 96.0 / 100;    // MM_LOENGLISH, 0.01 inch
    case 5: return 96.0 / 1000;   // MM_HIENGLISH, 0.001 inch
    case 6: return 96.0 / 1440;   // MM_TWIPS
    default: return 1;
  }
}

// Consumes 18 bytes, the 9 words that headerWords must state, and leaves the reader at the first
// record.
void ReadStandardHeader(TByteReader& r) {
  const uint16_t type = r.U16LE();
  const uint16_t headerWords = r.U16LE();
  const uint16_t version = r.U16LE();
  if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300))
    r.Fail("not a Windows metafile (bad header)");
  r.Skip(12);  // size, object count, largest record, unused
}

// Without a placeable header the picture's window comes from the records
// that set it up before the drawing starts.
void ScanWindow(TByteReader& r, TWmfHeader& h) {
  uint16_t mapMode = 1;
  bool haveOrg = false, haveExt = false;
  double orgX = 0, orgY = 0, extX = 0, extY = 0;
  while (r.Has(6) && !(haveOrg && haveExt)) {
    const size_t at = r.Pos();
    const uint32_t words = r.U32LE();
    const uint16_t function = r.U16LE();
    // The size counts 16-bit words and includes the size and function fields, which take 3 words
    // by themselves.
    if (words < 3 || function == kMetaEof) break;
    // Only a mapping mode set before the extent counts, because the extent is measured in the mode
    // in force at that moment.
    if (function == kMetaSetMapMode && !haveExt && r.Has(2)) {
      mapMode = r.U16LE();
    } else if (function == kMetaSetWindowOrg && !haveOrg && r.Has(4)) {
      // Parameters are stored last first, so y comes before x; both are signed.
      orgY = int16_t(r.U16LE());
      orgX = int16_t(r.U16LE());
      haveOrg = true;
    } else if (function == kMetaSetWindowExt && !haveExt && r.Has(4)) {
      extY = int16_t(r.U16LE());
      extX = int16_t(r.U16LE());
      haveExt = true;
    }
    if (!r.Has(uint64_t(words) * 2 - (r.Pos() - at))) break;
    r.Seek(at + uint64_t(words) * 2);
  }
  if (!haveExt || extX == 0 || extY == 0)
    r.Fail("the picture has no size (no placeable header and no window extent)");
  const double scale = PixelsPerUnit(mapMode);
  // The frame keeps the sign of the extents, so a mirrored axis stays visible to the player; the
  // pixel size uses their absolute values. Without an origin record the frame starts at 0, 0.
  h.frameLeft = orgX;
  h.frameTop = orgY;
  h.frameWidth = extX;
  h.frameHeight = extY;
  h.width = int(std::lround(std::fabs(extX) * scale));
  h.height = int(std::lround(std::fabs(extY) * scale));
}

}  // namespace

TWmfHeader ParseWmfHeader(TByteReader& r) {
  TWmfHeader h;
  if (r.Size() == 0) r.Fail("the file is empty");
  if (r.Has(4) && r.U32LE() == kPlaceableKey) {
    h.placeable = true;
    r.U16LE();  // handle, unused on disk
    const int16_t left = int16_t(r.U16LE()), top = int16_t(r.U16LE());
    const int16_t right = int16_t(r.U16LE()), bottom = int16_t(r.U16LE());
    uint16_t inch = r.U16LE();
    r.Skip(6);  // reserved, checksum (many writers get it wrong)
    if (inch == 0) inch = 1440;
    h.frameLeft = left;
    h.frameTop = top;
    h.frameWidth = double(right) - left;
    h.frameHeight = double(bottom) - top;
    if (h.frameWidth == 0 || h.frameHeight == 0) r.Fail("the placeable header gives an empty picture");
    // A frame 2880 units wide at 1440 units per inch gives 192 pixels.
    h.width = int(std::lround(std::fabs(h.frameWidth) * 96 / inch));
    h.height = int(std::lround(std::fabs(h.frameHeight) * 96 / inch));
    ReadStandardHeader(r);
    h.recordsStart = r.Pos();
  } else {
    // The key test may have consumed 4 bytes, so the standard header is read from the start again.
    r.Seek(0);
    ReadStandardHeader(r);
    // Taken before ScanWindow moves the reader, so that playback still sees the mapping records.
    h.recordsStart = r.Pos();
    ScanWindow(r, h);
  }
  // A tiny extent can round to 0 pixels.
  if (h.width < 1) h.width = 1;
  if (h.height < 1) h.height = 1;
  return h;
}

TDecodeResult DecodeWmf(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop) {
  TByteReader r(bytes, "WMF");
  const TWmfHeader h = ParseWmfHeader(r);
  return RenderMetafileFrame(TMetafileKind::Wmf, bytes.subspan(h.recordsStart), h, stop, bitmap, "WMF");
}

TPictureSize TWmfReader::QuerySize(TByteSpan bytes) const {
  TByteReader r(bytes, "WMF");
  TPictureSize size;
  FittedMetafileSize(ParseWmfHeader(r), size.Width, size.Height);
  return size;
}

std::unique_ptr<TPictureReader> MakeWmfReader(std::string_view) { return std::make_unique<TWmfReader>(); }

}  // namespace lumaro
