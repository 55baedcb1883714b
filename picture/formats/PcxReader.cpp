#include "picture/formats/PcxReader.h"

#include <algorithm>
#include <vector>

#include "picture/formats/RasterGuards.h"

namespace lumaro {

namespace {

constexpr const char* kFormat = "PCX";
constexpr size_t kHeaderSize = 128;
constexpr size_t kVgaPaletteSize = 769;  // 0x0C marker and 256 RGB triples

// The run-length stream: a byte with both top bits set repeats the next byte
// (low six bits) times. Runs may cross the ends of rows and planes, so the
// decoder is one stream over the whole picture.
class TPcxStream {
 public:
  TPcxStream(TByteSpan data, bool rle) : r_(data, kFormat), rle_(rle) {}

  // Fills line; false when the data ends first.
  bool Line(std::vector<uint8_t>& line) {
    size_t i = 0;
    while (i < line.size()) {
      if (pending_ > 0) {
        const size_t n = std::min<size_t>(pending_, line.size() - i);
        std::fill_n(line.begin() + long(i), n, value_);
        pending_ -= n;
        i += n;
        continue;
      }
      if (!r_.Has(1)) return false;
      const uint8_t b = r_.U8();
      if (rle_ && (b & 0xC0) == 0xC0) {
        if (!r_.Has(1)) return false;
        value_ = r_.U8();
        pending_ = b & 0x3F;
      } else {
        line[i++] = b;
      }
    }
    return true;
  }

 private:
  TByteReader r_;
  bool rle_;
  size_t pending_ = 0;
  uint8_t value_ = 0;
};

using TPalette = std::vector<TColor32>;

// The sixteen colours of the EGA's default palette.
constexpr TColor32 kEgaDefault[16] = {
    Color32(0, 0, 0),       Color32(0, 0, 170),     Color32(0, 170, 0),     Color32(0, 170, 170),
    Color32(170, 0, 0),     Color32(170, 0, 170),   Color32(170, 85, 0),    Color32(170, 170, 170),
    Color32(85, 85, 85),    Color32(85, 85, 255),   Color32(85, 255, 85),   Color32(85, 255, 255),
    Color32(255, 85, 85),   Color32(255, 85, 255),  Color32(255, 255, 85),  Color32(255, 255, 255)};

// Version 3 files carry no palette, and some writers leave the header's
// palette empty; both mean the display's default colours.
TPalette HeaderPalette(const TPcxHeader& h, int colours) {
  const bool empty = std::all_of(h.egaPalette.begin(), h.egaPalette.end(), [](uint8_t v) { return v == 0; });
  TPalette p(size_t(colours), Color32(0, 0, 0));
  for (int i = 0; i < colours && i < 16; ++i)
    p[size_t(i)] = (h.version == 3 || empty)
                       ? kEgaDefault[i]
                       : Color32(h.egaPalette[size_t(i) * 3], h.egaPalette[size_t(i) * 3 + 1],
                                 h.egaPalette[size_t(i) * 3 + 2]);
  return p;
}

// The 256-colour palette that version 5 writers append after the pixels,
// behind a 0x0C marker; a grey ramp when the file has none.
TPalette VgaPalette(TByteSpan bytes) {
  TPalette p(256);
  if (bytes.size() >= kHeaderSize + kVgaPaletteSize && bytes[bytes.size() - kVgaPaletteSize] == 0x0C) {
    const uint8_t* s = bytes.data() + bytes.size() - 768;
    for (size_t i = 0; i < 256; ++i) p[i] = Color32(s[i * 3], s[i * 3 + 1], s[i * 3 + 2]);
  } else {
    for (size_t i = 0; i < 256; ++i) p[i] = Color32(uint8_t(i), uint8_t(i), uint8_t(i));
  }
  return p;
}

// Writes one decoded row (planes one after the other, bytesPerLine each).
class TRowMaker {
 public:
  TRowMaker(const TPcxHeader& h, TByteSpan bytes) : h_(h) {
    const int indexBits = h.bitsPerPixel * h.planes;
    if (h.bitsPerPixel == 8 && h.planes >= 3) return;  // true colour
    if (h.bitsPerPixel == 1 && h.planes == 1)
      palette_ = {Color32(0, 0, 0), Color32(255, 255, 255)};
    else if (indexBits == 8)
      palette_ = VgaPalette(bytes);
    else
      palette_ = HeaderPalette(h, 1 << indexBits);
  }

  void Make(const std::vector<uint8_t>& line, TColor32* out) const {
    const size_t bpl = size_t(h_.bytesPerLine);
    if (palette_.empty()) {
      const bool alpha = h_.planes == 4;
      for (int x = 0; x < h_.width; ++x)
        out[x] = Color32(line[size_t(x)], line[bpl + size_t(x)], line[2 * bpl + size_t(x)],
                         alpha ? line[3 * bpl + size_t(x)] : 255);
      return;
    }
    const int bits = h_.bitsPerPixel;
    const int perByte = 8 / bits;
    const int mask = (1 << bits) - 1;
    for (int x = 0; x < h_.width; ++x) {
      int index = 0;
      const size_t byte = size_t(x / perByte);
      const int shift = 8 - bits * (x % perByte + 1);
      for (int p = 0; p < h_.planes; ++p)
        index |= ((line[size_t(p) * bpl + byte] >> shift) & mask) << (p * bits);
      out[x] = palette_[size_t(index)];
    }
  }

 private:
  const TPcxHeader& h_;
  TPalette palette_;
};

}  // namespace

TPcxHeader ParsePcxHeader(TByteReader& r) {
  if (r.Size() == 0 || r.U8() != 0x0A) r.Fail("not a PCX file (bad signature)");
  if (r.Size() < kHeaderSize) r.Fail("the file is too short for a PCX header");
  TPcxHeader h;
  h.version = r.U8();
  const int encoding = r.U8();
  if (encoding > 1) r.Fail("unknown encoding " + std::to_string(encoding));
  h.rle = encoding == 1;
  h.bitsPerPixel = r.U8();
  const int xMin = r.U16LE(), yMin = r.U16LE(), xMax = r.U16LE(), yMax = r.U16LE();
  r.Skip(4);  // resolution
  const TByteSpan ega = r.Take(48);
  std::copy(ega.begin(), ega.end(), h.egaPalette.begin());
  r.Skip(1);
  h.planes = r.U8();
  h.bytesPerLine = r.U16LE();
  if (xMax < xMin || yMax < yMin) r.Fail("invalid picture size");
  h.width = xMax - xMin + 1;
  h.height = yMax - yMin + 1;

  const int b = h.bitsPerPixel, p = h.planes;
  // No planes would mean rows of no bytes: a huge picture from nothing.
  if (p < 1 || p > 4) r.Fail(std::to_string(p) + " planes are not supported");
  const bool indexed = (b == 1 && p >= 1 && p <= 4) || ((b == 2 || b == 4) && (p == 1 || p * b <= 4)) ||
                       (b == 8 && p == 1);
  const bool trueColour = b == 8 && (p == 3 || p == 4);
  if (!indexed && !trueColour)
    r.Fail(std::to_string(b) + " bits in " + std::to_string(p) + " planes are not supported");
  if (uint64_t(h.bytesPerLine) * 8 < uint64_t(h.width) * uint64_t(b))
    r.Fail("bytes per line too small for the width");
  return h;
}

TDecodeResult DecodePcx(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop) {
  TByteReader r(bytes, kFormat);
  const TPcxHeader h = ParsePcxHeader(r);
  const uint64_t lineBytes = uint64_t(h.bytesPerLine) * uint64_t(h.planes);
  // A two-byte run gives at most 63 bytes.
  CheckDecodeBudget(h.width, h.height, double(lineBytes) / h.width, bytes.size() - kHeaderSize,
                    h.rle ? 63 : 1, kFormat);
  const TRowMaker maker(h, bytes);
  TPcxStream stream(bytes.subspan(kHeaderSize), h.rle);
  std::vector<uint8_t> line(size_t(lineBytes), 0);
  bitmap.SetSize(h.width, h.height);
  bitmap.Clear(Color32(0, 0, 0));
  int y = 0;
  for (; y < h.height; ++y) {
    CheckStop(stop, kFormat);
    if (!stream.Line(line)) break;
    maker.Make(line, bitmap.ScanLine(y));
  }
  bitmap.Changed();
  if (y == 0) r.Fail("the file ends before the first row of pixels");
  TDecodeResult result;
  result.Incomplete = y < h.height;
  return result;
}

std::unique_ptr<TPictureReader> MakePcxReader(std::string_view) {
  return std::make_unique<TPcxReader>();
}

}  // namespace lumaro
