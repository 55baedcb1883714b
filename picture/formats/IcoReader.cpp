/*
 * Picks one image out of an icon or cursor file and passes its bytes to the PNG or the DIB
 * decoder. Decoding and the size query go through the same selection, so the size reported belongs
 * to the image that Load decodes. The selection measures each directory entry from its own data
 * and keeps a view into the caller's bytes, not a copy.
 */
#include "picture/formats/IcoReader.h"

#include "picture/formats/BmpReader.h"
#include "picture/formats/PngReader.h"

namespace lumaro {

namespace {

struct TIconEntry {
  TByteSpan bytes;
  int width = 0;
  int height = 0;
  int depth = 0;
};

// The real size and depth come from the image itself: directory entries often
// say 0 for 256 pixels or leave the bit count out.
bool Describe(TIconEntry& e) {
  if (IsPng(e.bytes)) {
    // The fields read below end at byte 26: width at 16, height at 20, depth at 24, colour type at
    // 25.
    if (e.bytes.size() < 26) return false;
    TByteReader r(e.bytes, "ICO");
    r.Seek(16);
    const uint32_t w = r.U32BE(), h = r.U32BE();
    const uint8_t depth = r.U8(), type = r.U8();
    // Indexed by PNG colour type, to give bits per pixel: 8-bit RGBA (type 6) counts 8 * 4 = 32,
    // an 8-bit palette (type 3) 8.
    static constexpr int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
    if (w == 0 || h == 0 || w > uint32_t(kMaxImageSide) || h > uint32_t(kMaxImageSide)) return false;
    e.width = int(w);
    e.height = int(h);
    e.depth = depth * (type < 7 ? kChannels[type] : 1);
    return true;
  }
  return PeekIconDib(e.bytes, e.width, e.height, e.depth);
}

// The largest and, among equals, the deepest readable image of the file.
TIconEntry BestEntry(TByteSpan bytes) {
  TByteReader r(bytes, "ICO");
  if (bytes.empty()) r.Fail("the file is empty");
  const uint16_t reserved = r.U16LE(), type = r.U16LE(), count = r.U16LE();
  if (reserved != 0 || (type != 1 && type != 2)) r.Fail("not a Windows icon (bad header)");
  if (count == 0) r.Fail("the icon holds no images");
  bool found = false;
  TIconEntry best;
  for (int i = 0; i < count; ++i) {
    // The header takes 6 bytes and each entry 16, so entry 2 starts at 38.
    r.Seek(6 + uint64_t(i) * 16);
    if (!r.Has(16)) break;  // a directory cut short keeps the entries present
    r.Skip(8);
    const uint32_t size = r.U32LE(), offset = r.U32LE();
    if (offset >= bytes.size() || size == 0) continue;
    TIconEntry e;
    // A size running past the end is cut: offset 100 and size 500 in a 300-byte file leave 200
    // bytes. The check above keeps the subtraction from wrapping.
    e.bytes = bytes.subspan(offset, std::min<size_t>(size, bytes.size() - offset));
    if (!Describe(e)) continue;
    const uint64_t area = uint64_t(e.width) * uint64_t(e.height);
    const uint64_t bestArea = uint64_t(best.width) * uint64_t(best.height);
    // Strict comparisons keep the earlier entry on a full tie.
    if (!found || area > bestArea || (area == bestArea && e.depth > best.depth)) {
      best = e;
      found = true;
    }
  }
  if (!found) r.Fail("the icon holds no readable image");
  return best;
}

class TIcoReader final : public TPictureReader {
 public:
  std::string Name() const override { return "ICO"; }
  TDecodeResult Load(TByteSpan bytes, TBitmap32& bitmap,
                     const TDecodeOptions& options) const override {
    return DecodeIco(bytes, bitmap, options);
  }
  TPictureSize QuerySize(TByteSpan bytes) const override { return QueryIcoSize(bytes); }
};

}  // namespace

TDecodeResult DecodeIco(TByteSpan bytes, TBitmap32& bitmap, const TDecodeOptions& options) {
  const TIconEntry best = BestEntry(bytes);
  if (IsPng(best.bytes)) return DecodePng(best.bytes, bitmap, options);
  return DecodeIconDib(best.bytes, bitmap, options);
}

TPictureSize QueryIcoSize(TByteSpan bytes) {
  const TIconEntry best = BestEntry(bytes);
  return {best.width, best.height};
}

std::unique_ptr<TPictureReader> MakeIcoReader(std::string_view) {
  return std::make_unique<TIcoReader>();
}

}  // namespace lumaro
