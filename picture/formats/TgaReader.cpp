#include "picture/formats/TgaReader.h"

#include <algorithm>
#include <vector>

#include "picture/formats/RasterGuards.h"

namespace lumaro {

namespace {

constexpr const char* kFormat = "TGA";

// 15- and 16-bit pixels are X-R5-G5-B5, little-endian; the top bit is the
// attribute (alpha) bit.
TColor32 From16(uint16_t v) {
  auto expand = [](int c) { return uint8_t((c << 3) | (c >> 2)); };
  return Color32(expand((v >> 10) & 31), expand((v >> 5) & 31), expand(v & 31),
                 (v & 0x8000) ? 255 : 0);
}

// One stored pixel or colour-map entry of bits size, as a colour with the
// alpha the file gives (fixed up later when the file has no real alpha).
TColor32 FromEntry(const uint8_t* p, int bits) {
  switch (bits) {
    case 15:
    case 16:
      return From16(uint16_t(p[0] | (p[1] << 8)));
    case 24:
      return Color32(p[2], p[1], p[0]);
    default:  // 32
      return Color32(p[2], p[1], p[0], p[3]);
  }
}

bool IsRle(int type) { return type >= 9; }
bool IsMapped(int type) { return type == 1 || type == 9; }
bool IsGrey(int type) { return type == 3 || type == 11; }

// Turns the stored stream of pixels into colours: through the colour map, as
// grey, or as true colour.
class TPixelMaker {
 public:
  TPixelMaker(const TTgaHeader& h, TByteSpan bytes) : h_(h) {
    if (!IsMapped(h.imageType)) return;
    const int entryBytes = (h.mapEntryBits + 7) / 8;
    map_.resize(size_t(h.mapLength));
    for (int i = 0; i < h.mapLength; ++i)
      map_[size_t(i)] = FromEntry(bytes.data() + h.mapOffset + size_t(i) * entryBytes, h.mapEntryBits);
  }

  TColor32 operator()(const uint8_t* p) const {
    if (IsMapped(h_.imageType)) {
      const int index = h_.bitsPerPixel == 16 ? (p[0] | (p[1] << 8)) : p[0];
      const int i = index - h_.mapFirst;
      return (i >= 0 && i < int(map_.size())) ? map_[size_t(i)] : Color32(0, 0, 0);
    }
    if (IsGrey(h_.imageType)) {
      // 16-bit grey is grey and alpha.
      return h_.bitsPerPixel == 16 ? Color32(p[0], p[0], p[0], p[1]) : Color32(p[0], p[0], p[0]);
    }
    return FromEntry(p, h_.bitsPerPixel);
  }

 private:
  const TTgaHeader& h_;
  std::vector<TColor32> map_;
};

// Does the picture carry alpha we should honour? 32-bit pixels always hold
// it, even when the descriptor forgets to count its bits; the attribute bit
// of 16-bit pixels only when the descriptor claims it. A picture whose alpha
// is zero everywhere is taken as having none, since many writers leave those
// bits unset.
bool UsesAlpha(const TTgaHeader& h) {
  if (IsMapped(h.imageType)) return h.mapEntryBits == 32 || (h.mapEntryBits == 16 && h.alphaBits > 0);
  if (IsGrey(h.imageType)) return h.bitsPerPixel == 16;
  return h.bitsPerPixel == 32 || (h.bitsPerPixel == 16 && h.alphaBits > 0);
}

void FixAlpha(const TTgaHeader& h, TBitmap32& bitmap) {
  TColor32* p = bitmap.Bits();
  const size_t n = bitmap.PixelCount();
  bool keep = UsesAlpha(h);
  if (keep) {
    TColor32 any = 0;
    for (size_t i = 0; i < n; ++i) any |= p[i];
    keep = (any >> 24) != 0;
  }
  if (!keep)
    for (size_t i = 0; i < n; ++i) p[i] |= 0xFF000000u;
}

// Writes stored pixel number i (in file order) to its place in the bitmap.
class TPlacer {
 public:
  TPlacer(const TTgaHeader& h, TBitmap32& bitmap) : h_(h), bitmap_(bitmap) {}
  void Put(uint64_t i, TColor32 c) {
    const int row = int(i / uint64_t(h_.width)), col = int(i % uint64_t(h_.width));
    const int y = h_.topDown ? row : h_.height - 1 - row;
    const int x = h_.rightToLeft ? h_.width - 1 - col : col;
    bitmap_.ScanLine(y)[x] = c;
  }

 private:
  const TTgaHeader& h_;
  TBitmap32& bitmap_;
};

// Decodes the pixel stream; returns the number of whole rows decoded (all of
// them unless the file ends early).
int DecodePixels(const TTgaHeader& h, TByteSpan bytes, TBitmap32& bitmap,
                 const std::atomic<bool>* stop) {
  const TPixelMaker make(h, bytes);
  TPlacer place(h, bitmap);
  const int pixelBytes = (h.bitsPerPixel + 7) / 8;
  const uint64_t total = uint64_t(h.width) * uint64_t(h.height);
  TByteReader r(bytes, kFormat);
  r.Seek(h.dataOffset);
  uint64_t done = 0, checkedRow = ~uint64_t(0);
  while (done < total) {
    // Runs may jump over row starts, so look at the row number, not the column.
    if (done / uint64_t(h.width) != checkedRow) {
      checkedRow = done / uint64_t(h.width);
      CheckStop(stop, kFormat);
    }
    if (!IsRle(h.imageType)) {
      if (!r.Has(pixelBytes)) break;
      place.Put(done++, make(r.Take(pixelBytes).data()));
      continue;
    }
    if (!r.Has(1)) break;
    const uint8_t packet = r.U8();
    const uint64_t count = std::min<uint64_t>((packet & 0x7F) + 1, total - done);
    if (packet & 0x80) {
      if (!r.Has(pixelBytes)) break;
      const TColor32 c = make(r.Take(pixelBytes).data());
      for (uint64_t k = 0; k < count; ++k) place.Put(done++, c);
    } else {
      if (!r.Has(count * pixelBytes)) break;
      for (uint64_t k = 0; k < count; ++k) place.Put(done++, make(r.Take(pixelBytes).data()));
    }
  }
  return int(done / uint64_t(h.width));
}

}  // namespace

TTgaHeader ParseTgaHeader(TByteReader& r) {
  if (r.Size() < 18) r.Fail("the file is too short for a Targa header");
  TTgaHeader h;
  const int idLength = r.U8();
  const int mapType = r.U8();
  h.imageType = r.U8();
  h.mapFirst = r.U16LE();
  h.mapLength = r.U16LE();
  h.mapEntryBits = r.U8();
  r.Skip(4);  // x and y origin: screen placement, not needed to show the picture
  h.width = r.U16LE();
  h.height = r.U16LE();
  h.bitsPerPixel = r.U8();
  const int descriptor = r.U8();
  h.alphaBits = descriptor & 0x0F;
  h.rightToLeft = (descriptor & 0x10) != 0;
  h.topDown = (descriptor & 0x20) != 0;

  const int t = h.imageType;
  if (!(t == 1 || t == 2 || t == 3 || t == 9 || t == 10 || t == 11))
    r.Fail("unsupported image type " + std::to_string(t));
  if (mapType > 1) r.Fail("bad colour map type " + std::to_string(mapType));
  const int b = h.bitsPerPixel;
  if (IsMapped(t) && !(b == 8 || b == 16)) r.Fail("colour-mapped pixels of " + std::to_string(b) + " bits");
  if (IsGrey(t) && !(b == 8 || b == 16)) r.Fail("grey pixels of " + std::to_string(b) + " bits");
  if (t == 2 || t == 10) {
    if (!(b == 15 || b == 16 || b == 24 || b == 32))
      r.Fail("true-colour pixels of " + std::to_string(b) + " bits");
  }
  if (IsMapped(t) && (mapType != 1 || h.mapLength == 0)) r.Fail("colour-mapped picture without a colour map");
  if (h.width == 0 || h.height == 0)
    r.Fail("invalid picture size " + std::to_string(h.width) + " x " + std::to_string(h.height));

  uint64_t mapBytes = 0;
  if (mapType == 1) {
    const int e = h.mapEntryBits;
    if (!(e == 15 || e == 16 || e == 24 || e == 32))
      r.Fail("colour map entries of " + std::to_string(e) + " bits");
    mapBytes = uint64_t(h.mapLength) * uint64_t((e + 7) / 8);
  }
  h.mapOffset = 18 + size_t(idLength);
  if (uint64_t(h.mapOffset) + mapBytes > r.Size()) r.Fail("the file ends inside the colour map");
  h.dataOffset = h.mapOffset + size_t(mapBytes);
  return h;
}

TDecodeResult DecodeTga(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop) {
  TByteReader r(bytes, kFormat);
  const TTgaHeader h = ParseTgaHeader(r);
  const double pixelBytes = double((h.bitsPerPixel + 7) / 8);
  // A run packet of 1 + pixelBytes bytes gives up to 128 pixels.
  CheckDecodeBudget(h.width, h.height, pixelBytes, bytes.size() - h.dataOffset,
                    IsRle(h.imageType) ? 128 : 1, kFormat);
  bitmap.SetSize(h.width, h.height);
  bitmap.Clear(Color32(0, 0, 0));
  const int rows = DecodePixels(h, bytes, bitmap, stop);
  if (rows == 0) {
    bitmap.Changed();
    r.Fail("the file ends before the first row of pixels");
  }
  FixAlpha(h, bitmap);
  bitmap.Changed();
  TDecodeResult result;
  result.Incomplete = rows < h.height;
  return result;
}

uint64_t TTgaReader::DecodeBytes(TByteSpan head) const {
  TByteReader r(head, kFormat);
  try {
    const TTgaHeader h = ParseTgaHeader(r);
    // A run-length packet never takes more than one byte per pixel besides
    // the pixel itself; the footer of version 2 files is not read.
    const uint64_t perPixel = uint64_t((h.bitsPerPixel + 7) / 8) + (IsRle(h.imageType) ? 1 : 0);
    return h.dataOffset + uint64_t(h.width) * uint64_t(h.height) * perPixel;
  } catch (const EImageError&) {
    return head.size();  // the decode fails on the header alone
  }
}

std::unique_ptr<TPictureReader> MakeTgaReader(std::string_view) {
  return std::make_unique<TTgaReader>();
}

}  // namespace lumaro
