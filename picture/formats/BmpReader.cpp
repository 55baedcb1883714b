#include "picture/formats/BmpReader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include "picture/formats/JpegReader.h"
#include "picture/formats/PngReader.h"

namespace lumaro {

namespace {

enum : uint32_t {
  kBiRgb = 0,
  kBiRle8 = 1,
  kBiRle4 = 2,
  kBiBitfields = 3,
  kBiJpeg = 4,
  kBiPng = 5,
  kBiAlphaBitfields = 6,
};

bool IsInfoHeaderSize(uint32_t size) {
  return size == 12 || (size >= 16 && size <= 64) || size == 108 || size == 124;
}

// One channel of a bit-field pixel: where it sits and how to widen it to 8 bits.
struct TChannel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  explicit TChannel(uint32_t m = 0) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    bits = std::min(32 - shift, int(std::bit_width(m >> shift)));
  }
  uint8_t Get(uint32_t px) const {
    if (bits == 0) return 0;  // a channel without mask bits
    const uint32_t v = (px & mask) >> shift;
    if (bits >= 8) return uint8_t(v >> (bits - 8));
    const uint32_t max = (1u << bits) - 1;
    return uint8_t((v * 255u + max / 2) / max);
  }
};

struct TDibHeader {
  const char* format = "BMP";
  int64_t width = 0;
  int64_t height = 0;  // as stored: negative means top-down
  int bpp = 0;
  uint32_t compression = kBiRgb;
  uint32_t sizeImage = 0;
  bool os2 = false;  // OS/2 2.x: compression 3 and 4 mean other things
  bool hasMasks = false;
  uint32_t masks[4] = {};  // red, green, blue, alpha
  std::vector<TColor32> palette;
  size_t paletteEnd = 0;  // where the pixels start when nothing says otherwise
};

// Reads the info header (and the masks and palette that follow it) at the
// reader's position.
TDibHeader ReadDibHeader(TByteReader& r) {
  TDibHeader d;
  d.format = r.Format();
  const size_t start = r.Pos();
  const uint32_t size = r.U32LE();
  if (!IsInfoHeaderSize(size)) r.Fail("unknown info header size " + std::to_string(size));
  if (!r.Has(size - 4)) r.Fail("the file ends early (truncated header)");
  size_t entryBytes = 4;
  if (size == 12) {  // OS/2 1.x core header
    d.width = r.U16LE();
    d.height = r.U16LE();
    r.U16LE();  // planes
    d.bpp = r.U16LE();
    entryBytes = 3;
  } else {
    d.os2 = size != 40 && size != 52 && size != 56 && size < 108;
    d.width = r.I32LE();
    d.height = r.I32LE();
    r.U16LE();  // planes
    d.bpp = r.U16LE();
    if (size >= 20) d.compression = r.U32LE();
    if (size >= 24) d.sizeImage = r.U32LE();
    uint32_t used = 0;
    if (size >= 36) {
      r.Skip(8);  // resolution
      used = r.U32LE();
    }
    if (d.bpp <= 8 && used > 0) d.palette.resize(std::min<uint32_t>(used, 1u << d.bpp));
    r.Seek(start + size);
    if (!d.os2 && (d.compression == kBiBitfields || d.compression == kBiAlphaBitfields)) {
      d.hasMasks = true;
      if (size >= 52) {  // version 2 headers and later hold the masks
        r.Seek(start + 40);
        for (int i = 0; i < (size >= 56 ? 4 : 3); ++i) d.masks[i] = r.U32LE();
        r.Seek(start + size);
      } else {  // else they follow the header
        for (int i = 0; i < (d.compression == kBiAlphaBitfields ? 4 : 3); ++i) d.masks[i] = r.U32LE();
      }
    }
    // Deep pictures may still carry a palette for display on 8-bit screens.
    if (d.bpp > 8 && used > 0) r.Skip(std::min<uint64_t>(uint64_t(used) * 4, r.Remaining()));
  }
  if (d.bpp <= 8 && d.bpp > 0 && d.palette.empty()) d.palette.resize(size_t(1) << d.bpp);
  // A palette cut short keeps the entries present; the rest stay black.
  for (TColor32& c : d.palette) {
    if (!r.Has(entryBytes)) {
      c = Color32(0, 0, 0);
      continue;
    }
    const uint8_t b = r.U8(), g = r.U8(), red = r.U8();
    if (entryBytes == 4) r.U8();
    c = Color32(red, g, b);
  }
  d.paletteEnd = r.Pos();
  return d;
}

// Decodes the pixel rows at bytes[offset...] into bitmap (already sized).
class TDibDecoder {
 public:
  TDibDecoder(const TDibHeader& d, TByteSpan bytes, size_t offset, bool icon,
              const TDecodeOptions& options)
      : d_(d), bytes_(bytes), offset_(offset), icon_(icon), options_(options) {}

  int Width() const { return int(d_.width); }
  int Height() const { return height_; }
  uint64_t Stride() const { return ((uint64_t(d_.width) * d_.bpp + 31) / 32) * 4; }
  bool Incomplete() const { return incomplete_; }

  // The rows to allocate: for plain rows those whose pixel bytes the file
  // holds (a last row cut short counts, since many writers leave out its
  // padding); for run-length data as many as its codes could fill, 255
  // pixels per two bytes. Throws when not even one row is there.
  int BudgetRows() {
    const uint64_t data = offset_ < bytes_.size() ? bytes_.size() - offset_ : 0;
    const int64_t h = d_.height < 0 ? -d_.height : d_.height;
    if (d_.compression == kBiRle8 || d_.compression == kBiRle4)
      return RowsWithinBudget(d_.width, h, SaturatingMul(data, 128), d_.format);
    const uint64_t rowBytes = (uint64_t(d_.width) * d_.bpp + 7) / 8, stride = Stride();
    uint64_t rows = data >= rowBytes ? 1 + (data - rowBytes) / stride : 0;
    if (rows > 0 && rows < uint64_t(h) && data > (rows - 1) * stride + stride) ++rows;  // a part of the next row
    incomplete_ = rows < uint64_t(h) || data < (rows - 1) * stride + rowBytes;
    return RowsWithinBudget(d_.width, h, SaturatingMul(rows, uint64_t(d_.width)), d_.format);
  }

  void Run(TBitmap32& bitmap) {
    const int w = int(d_.width), h = bitmap.Height();
    height_ = h;
    if (d_.compression == kBiRle8 || d_.compression == kBiRle4) {
      DecodeRle(bitmap);
      return;
    }
    const uint64_t stride = Stride();
    std::vector<uint8_t> padded;  // for rows the file cuts short
    const uint8_t* end = bytes_.data() + bytes_.size();
    for (int row = 0; row < h; ++row) {
      ThrowIfStopped(options_, d_.format);
      const uint64_t at = offset_ + stride * uint64_t(row);
      const uint8_t* src;
      if (at + stride <= bytes_.size()) {
        src = bytes_.data() + at;
      } else {
        padded.assign(size_t(stride), 0);
        if (at < bytes_.size()) std::memcpy(padded.data(), bytes_.data() + at, size_t(end - (bytes_.data() + at)));
        src = padded.data();
      }
      DecodeRow(src, bitmap.ScanLine(TargetRow(row)), w);
    }
  }

 private:
  int TargetRow(int stored) const { return d_.height < 0 ? stored : height_ - 1 - stored; }

  TColor32 Indexed(unsigned i) const {
    return i < d_.palette.size() ? d_.palette[i] : Color32(0, 0, 0);
  }

  void DecodeRow(const uint8_t* s, TColor32* out, int w) const {
    switch (d_.bpp) {
      case 1:
      case 2:
      case 4: {
        const int bpp = d_.bpp, perByte = 8 / bpp;
        const unsigned maskBits = (1u << bpp) - 1;
        for (int x = 0; x < w; ++x) {
          const int shift = 8 - bpp * (x % perByte + 1);
          out[x] = Indexed((s[x / perByte] >> shift) & maskBits);
        }
        return;
      }
      case 8:
        for (int x = 0; x < w; ++x) out[x] = Indexed(s[x]);
        return;
      case 24:
        for (int x = 0; x < w; ++x, s += 3) out[x] = Color32(s[2], s[1], s[0]);
        return;
      case 16:
        if (!d_.hasMasks) {
          for (int x = 0; x < w; ++x, s += 2) {
            const unsigned p = s[0] | (s[1] << 8);
            out[x] = Color32(Widen5((p >> 10) & 31), Widen5((p >> 5) & 31), Widen5(p & 31));
          }
          return;
        }
        break;
      case 32:
        if (!d_.hasMasks) {
          // The fourth byte is reserved in bitmaps; icons keep their alpha in it.
          const TColor32 opaque = icon_ ? 0 : 0xFF000000u;
          for (int x = 0; x < w; ++x, s += 4)
            out[x] = (TColor32(s[3]) << 24 | TColor32(s[2]) << 16 | TColor32(s[1]) << 8 | s[0]) | opaque;
          return;
        }
        break;
      default:
        break;
    }
    // Bit fields, 16 or 32 bits.
    const TChannel r(d_.masks[0]), g(d_.masks[1]), b(d_.masks[2]), a(d_.masks[3]);
    const int step = d_.bpp / 8;
    for (int x = 0; x < w; ++x, s += step) {
      uint32_t p = s[0] | (uint32_t(s[1]) << 8);
      if (step == 4) p |= (uint32_t(s[2]) << 16) | (uint32_t(s[3]) << 24);
      out[x] = Color32(r.Get(p), g.Get(p), b.Get(p), a.mask ? a.Get(p) : 255);
    }
  }

  static uint8_t Widen5(unsigned v) { return uint8_t((v * 255u + 15) / 31); }

  // Run-length data: pixels the codes skip are black. Codes only ever move
  // on (right, or down to a later row), so the skipped pixels are filled as
  // the codes pass them, and no pixel is written twice.
  void DecodeRle(TBitmap32& bitmap) {
    const int w = int(d_.width), h = height_;
    const int64_t declared = d_.height < 0 ? -d_.height : d_.height;
    bool ended = false;
    const bool four = d_.compression == kBiRle4;
    const uint8_t* p = bytes_.data() + offset_;
    const uint8_t* end = bytes_.data() + bytes_.size();
    const TColor32 black = Color32(0, 0, 0);
    // The file moves the position by deltas and runs without limit, so it is
    // kept in 64 bits and the column never goes past the row's end: a
    // position that wrapped would pass the bounds checks and be written far
    // outside the picture.
    int64_t x = 0, y = 0;
    int fx = 0, fy = 0;  // the first pixel neither written nor filled
    auto fillTo = [&](int64_t ty, int64_t tx) {
      for (; fy < ty && fy < h; ++fy, fx = 0)
        std::fill(bitmap.ScanLine(TargetRow(fy)) + fx, bitmap.ScanLine(TargetRow(fy)) + w, black);
      if (fy == ty && fy < h && fx < tx) {
        const int to = int(std::min<int64_t>(tx, w));
        std::fill(bitmap.ScanLine(TargetRow(fy)) + fx, bitmap.ScanLine(TargetRow(fy)) + to, black);
        fx = to;
      }
    };
    auto put = [&](unsigned index) {
      if (x < w && y < h) {
        fillTo(y, x);
        bitmap.ScanLine(TargetRow(int(y)))[x] = Indexed(index);
        fx = int(x) + 1;
        ++x;
      }
    };
    while (end - p >= 2 && y < h) {
      const unsigned count = p[0], value = p[1];
      p += 2;
      if (count > 0) {
        for (unsigned i = 0; i < count && x < w; ++i)
          put(four ? ((i & 1) ? value & 15 : value >> 4) : value);
        continue;
      }
      if (value == 0) {  // end of line
        x = 0;
        ++y;
        ThrowIfStopped(options_, d_.format);
      } else if (value == 1) {  // end of picture
        ended = true;
        break;
      } else if (value == 2) {  // move right and down
        if (end - p < 2) break;
        x = std::min<int64_t>(x + p[0], w);
        y = std::min<int64_t>(y + p[1], h);
        p += 2;
      } else {  // literal pixels, padded to a 16-bit boundary
        const size_t bytes = four ? (value + 1) / 2 : value;
        const size_t padded = (bytes + 1) & ~size_t(1);
        if (size_t(end - p) < bytes) break;
        for (unsigned i = 0; i < value; ++i)
          put(four ? ((i & 1) ? p[i / 2] & 15 : p[i / 2] >> 4) : p[i]);
        p += std::min(padded, size_t(end - p));
      }
    }
    fillTo(h, 0);
    // Data that runs out before the end-of-picture code or the last row.
    incomplete_ = h < declared || (!ended && y < h);
    if (incomplete_ && h == declared && y == 0 && x == 0)
      throw EImageError(std::string(d_.format) + ": the file ends before the first row");
  }

  const TDibHeader& d_;
  TByteSpan bytes_;
  size_t offset_;
  bool icon_;
  const TDecodeOptions& options_;
  int height_ = 0;
  bool incomplete_ = false;
};

void CheckHeader(const TDibHeader& d, const char* format) {
  const std::string f = format;
  switch (d.bpp) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: break;
    default: throw EImageError(f + ": " + std::to_string(d.bpp) + " bits per pixel are not supported");
  }
  const uint32_t c = d.compression;
  const bool ok = c == kBiRgb || (c == kBiRle8 && d.bpp == 8) || (c == kBiRle4 && d.bpp == 4) ||
                  (!d.os2 && (c == kBiBitfields || c == kBiAlphaBitfields) && (d.bpp == 16 || d.bpp == 32)) ||
                  (!d.os2 && (c == kBiJpeg || c == kBiPng));
  if (!ok)
    throw EImageError(f + ": compression " + std::to_string(c) + " with " + std::to_string(d.bpp) +
                      " bits per pixel is not supported");
}

// Bitmaps that declare an alpha mask but leave every alpha at zero are meant
// to be opaque.
void FixAllTransparent(TBitmap32& bitmap) {
  TColor32* p = bitmap.Bits();
  const size_t n = bitmap.PixelCount();
  TColor32 any = 0;
  for (size_t i = 0; i < n; ++i) any |= p[i];
  if ((any >> 24) != 0) return;
  for (size_t i = 0; i < n; ++i) p[i] |= 0xFF000000u;
}

class TBmpReader final : public TPictureReader {
 public:
  std::string Name() const override { return "BMP"; }
  TDecodeResult Load(TByteSpan bytes, TBitmap32& bitmap,
                     const TDecodeOptions& options) const override {
    return DecodeBmp(bytes, bitmap, options);
  }
  TPictureSize QuerySize(TByteSpan bytes) const override { return QueryBmpSize(bytes); }
  // The headers and palette, or the header of the PNG or JPEG stream inside.
  THeadRead SizeQueryHead() const override { return {uint64_t(1) << 20}; }
};

// The file header (when there is one) and the info header; offset is where
// the pixels start.
TDibHeader ReadBmpHeaders(TByteSpan bytes, size_t& offset) {
  TByteReader r(bytes, "BMP");
  if (bytes.empty()) r.Fail("the file is empty");
  std::optional<uint32_t> dataOffset;
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
    r.Skip(10);
    dataOffset = r.U32LE();
  } else if (bytes.size() < 4 || !IsInfoHeaderSize(r.U32LE())) {
    r.Fail("not a Windows bitmap (neither a \"BM\" signature nor a known info header)");
  } else {
    r.Seek(0);  // a bare DIB: the info header comes first
  }
  TDibHeader d = ReadDibHeader(r);
  CheckHeader(d, "BMP");
  if (d.width <= 0 || d.height == 0 || d.height == INT32_MIN)
    r.Fail("bad picture size " + std::to_string(d.width) + " x " + std::to_string(d.height));
  offset = d.paletteEnd;
  // Trust the file header's offset when it points inside the file past the
  // headers; some writers leave it 0.
  if (dataOffset && *dataOffset >= 14 + 12 && *dataOffset < bytes.size()) offset = *dataOffset;
  if (offset >= bytes.size()) r.Fail("the file holds no pixel data");
  return d;
}

}  // namespace

TDecodeResult DecodeBmp(TByteSpan bytes, TBitmap32& bitmap, const TDecodeOptions& options) {
  size_t offset = 0;
  const TDibHeader d = ReadBmpHeaders(bytes, offset);
  if (d.compression == kBiJpeg || d.compression == kBiPng) {
    const TByteSpan inner = bytes.subspan(offset);
    if (d.compression == kBiJpeg) return DecodeJpeg(inner.data(), inner.size(), bitmap, 1, options);
    return DecodePng(inner, bitmap, options);
  }
  const int64_t h = d.height < 0 ? -d.height : d.height;
  CheckImageSize(d.width, h, "BMP");
  TDibDecoder decoder(d, bytes, offset, false, options);
  bitmap.SetSize(int(d.width), decoder.BudgetRows());
  decoder.Run(bitmap);
  if (d.hasMasks && d.masks[3] != 0) FixAllTransparent(bitmap);
  bitmap.Changed();
  return {decoder.Incomplete()};
}

TPictureSize QueryBmpSize(TByteSpan bytes) {
  size_t offset = 0;
  const TDibHeader d = ReadBmpHeaders(bytes, offset);
  const TByteSpan inner = bytes.subspan(offset);
  if (d.compression == kBiJpeg) {
    TPictureSize s;
    ReadJpegSize(inner.data(), inner.size(), s.Width, s.Height);
    return s;
  }
  if (d.compression == kBiPng) return QueryPngSize(inner);
  return {int(std::min<int64_t>(d.width, INT32_MAX)),
          int(std::min<int64_t>(d.height < 0 ? -d.height : d.height, INT32_MAX))};
}

bool PeekIconDib(TByteSpan bytes, int& width, int& height, int& bitsPerPixel) {
  try {
    TByteReader r(bytes, "ICO");
    const TDibHeader d = ReadDibHeader(r);
    if (d.width <= 0 || d.width > kMaxImageSide || d.height <= 1 || d.height / 2 > kMaxImageSide)
      return false;
    width = int(d.width);
    height = int(d.height / 2);
    bitsPerPixel = d.bpp;
    return true;
  } catch (const EImageError&) {
    return false;
  }
}

TDecodeResult DecodeIconDib(TByteSpan bytes, TBitmap32& bitmap, const TDecodeOptions& options) {
  TByteReader r(bytes, "ICO");
  const TDibHeader d = ReadDibHeader(r);
  CheckHeader(d, "ICO");
  if (d.compression == kBiJpeg || d.compression == kBiPng)
    r.Fail("compressed icon bitmaps are not supported");
  // The stored height covers the colour bitmap and the AND mask together.
  const int64_t h = d.height / 2;
  if (d.width <= 0 || h <= 0) r.Fail("bad icon size");
  CheckImageSize(d.width, h, "ICO");
  const int w = int(d.width);
  TDibHeader colour = d;
  colour.height = h;  // bottom-up, like every icon
  TDibDecoder dec(colour, bytes, d.paletteEnd, true, options);
  bitmap.SetSize(w, dec.BudgetRows());
  dec.Run(bitmap);

  bool ownAlpha = false;
  if (d.bpp == 32) {
    const TColor32* p = bitmap.Bits();
    for (size_t i = 0, n = bitmap.PixelCount(); i < n && !ownAlpha; ++i) ownAlpha = (p[i] >> 24) != 0;
  }
  // A picture cut short has lost its mask, which follows the colour rows.
  if (!ownAlpha && dec.Incomplete()) {
    TColor32* p = bitmap.Bits();
    for (size_t i = 0, n = bitmap.PixelCount(); i < n; ++i) p[i] |= 0xFF000000u;
  } else if (!ownAlpha) {
    const uint64_t maskStride = ((uint64_t(w) + 31) / 32) * 4;
    const uint64_t maskAt = d.paletteEnd + dec.Stride() * uint64_t(h);
    for (int row = 0; row < int(h); ++row) {
      TColor32* out = bitmap.ScanLine(int(h) - 1 - row);
      const uint64_t at = maskAt + maskStride * uint64_t(row);
      const bool present = at + maskStride <= bytes.size();  // no mask: opaque
      for (int x = 0; x < w; ++x) {
        const bool clear = present && ((bytes[size_t(at) + x / 8] >> (7 - x % 8)) & 1);
        out[x] = clear ? (out[x] & 0x00FFFFFFu) : (out[x] | 0xFF000000u);
      }
    }
  }
  bitmap.Changed();
  return {dec.Incomplete()};
}

std::unique_ptr<TPictureReader> MakeBmpReader(std::string_view) {
  return std::make_unique<TBmpReader>();
}

}  // namespace lumaro
