#include "picture/formats/CelReader.h"

#include <algorithm>
#include <vector>

#include "picture/formats/RasterGuards.h"

namespace lumaro {

namespace {

constexpr const char* kFormat = "Autodesk";
constexpr uint16_t kCelMagic = 0x9119;
constexpr uint16_t kFlicMagic = 0xAF12;
constexpr size_t kCelHeaderSize = 32;
constexpr size_t kFlicHeaderSize = 128;
constexpr uint16_t kPrefixChunk = 0xF100;
constexpr uint16_t kFrameChunk = 0xF1FA;

uint8_t From6Bit(uint8_t v) { return uint8_t(std::min<int>(v, 63) * 255 / 63); }

// The picture being built: 8-bit indices and a palette, turned into colours at
// the end.
struct TIndexed {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  std::vector<TColor32> palette = std::vector<TColor32>(256, Color32(0, 0, 0));
  int rowsDone = 0;  // rows the pixel chunks reached

  uint8_t* Row(int y) { return pixels.data() + size_t(y) * size_t(width); }
};

void ToBitmap(const TIndexed& p, TBitmap32& bitmap) {
  bitmap.SetSize(p.width, p.height);
  for (int y = 0; y < p.height; ++y) {
    TColor32* out = bitmap.ScanLine(y);
    const uint8_t* in = p.pixels.data() + size_t(y) * size_t(p.width);
    for (int x = 0; x < p.width; ++x) out[x] = p.palette[in[x]];
  }
  bitmap.Changed();
}

// ---- Animator (v1): header, 6-bit palette, raw pixels ----

void DecodeV1(TByteSpan bytes, const TCelHeader& h, TIndexed& p, const std::atomic<bool>* stop) {
  TByteReader r(bytes, kFormat);
  r.Seek(kCelHeaderSize);
  if (!r.Has(768)) r.Fail("the file ends inside the palette");
  for (size_t i = 0; i < 256; ++i) {
    const uint8_t red = r.U8(), green = r.U8(), blue = r.U8();
    p.palette[i] = Color32(From6Bit(red), From6Bit(green), From6Bit(blue));
  }
  for (int y = 0; y < h.height; ++y) {
    CheckStop(stop, kFormat);
    if (!r.Has(uint64_t(h.width))) break;
    const TByteSpan row = r.Take(uint64_t(h.width));
    std::copy(row.begin(), row.end(), p.Row(y));
    p.rowsDone = y + 1;
  }
}

// ---- Animator Pro: chunks of the first frame of a flic ----

void ColourChunk(TByteReader& r, TIndexed& p, bool sixBit) {
  const int packets = r.U16LE();
  size_t index = 0;
  for (int k = 0; k < packets; ++k) {
    index += r.U8();
    size_t count = r.U8();
    if (count == 0) count = 256;
    for (size_t i = 0; i < count; ++i, ++index) {
      const uint8_t red = r.U8(), green = r.U8(), blue = r.U8();
      if (index < 256)
        p.palette[index] = sixBit ? Color32(From6Bit(red), From6Bit(green), From6Bit(blue))
                                  : Color32(red, green, blue);
    }
  }
}

// Each row: a packet count byte (not trusted; the width decides), then signed
// counts: positive repeats the next byte, negative copies that many bytes.
void ByteRunChunk(TByteReader& r, TIndexed& p, const std::atomic<bool>* stop) {
  for (int y = 0; y < p.height; ++y) {
    CheckStop(stop, kFormat);
    uint8_t* row = p.Row(y);
    r.U8();
    int x = 0;
    while (x < p.width) {
      const int8_t count = int8_t(r.U8());
      if (count >= 0) {
        const uint8_t v = r.U8();
        const int n = std::min(int(count), p.width - x);
        std::fill_n(row + x, n, v);
        x += n;
        if (count == 0) break;  // a broken row; do not loop on it
      } else {
        const int n = -count;
        const TByteSpan s = r.Take(uint64_t(n));
        for (int i = 0; i < n && x < p.width; ++i) row[x++] = s[size_t(i)];
      }
    }
    p.rowsDone = y + 1;
  }
}

void CopyChunk(TByteReader& r, TIndexed& p, const std::atomic<bool>* stop) {
  for (int y = 0; y < p.height; ++y) {
    CheckStop(stop, kFormat);
    const TByteSpan s = r.Take(uint64_t(p.width));
    std::copy(s.begin(), s.end(), p.Row(y));
    p.rowsDone = y + 1;
  }
}

// Byte-oriented delta: first line, line count, then per line packets of
// (skip, signed count) with copies or repeats as in a byte run.
void DeltaFliChunk(TByteReader& r, TIndexed& p, const std::atomic<bool>* stop) {
  int y = r.U16LE();
  const int lines = r.U16LE();
  for (int l = 0; l < lines && y < p.height; ++l, ++y) {
    CheckStop(stop, kFormat);
    uint8_t* row = p.Row(y);
    const int packets = r.U8();
    int x = 0;
    for (int k = 0; k < packets; ++k) {
      x += r.U8();
      const int8_t count = int8_t(r.U8());
      if (count >= 0) {
        const TByteSpan s = r.Take(uint64_t(count));
        for (int i = 0; i < count; ++i, ++x)
          if (x < p.width) row[x] = s[size_t(i)];
      } else {
        const uint8_t v = r.U8();
        for (int i = 0; i < -count; ++i, ++x)
          if (x < p.width) row[x] = v;
      }
    }
  }
  p.rowsDone = p.height;
}

// Word-oriented delta: per line, opcode words (skip lines, set the last pixel
// of an odd-width line, or a packet count), then packets of (skip, signed
// count) copying or repeating pixel pairs.
void DeltaFlcChunk(TByteReader& r, TIndexed& p, const std::atomic<bool>* stop) {
  const int lines = r.U16LE();
  int y = 0;
  auto put = [&](int x, uint8_t v) {
    if (x >= 0 && x < p.width && y < p.height) p.Row(y)[x] = v;
  };
  for (int l = 0; l < lines && y < p.height; ++l, ++y) {
    CheckStop(stop, kFormat);
    int packets = 0;
    for (;;) {
      const uint16_t word = r.U16LE();
      if ((word & 0xC000) == 0xC000) {
        y += 65536 - word;  // a negative count of lines to skip
        if (y >= p.height) return;
      } else if ((word & 0xC000) == 0x8000) {
        put(p.width - 1, uint8_t(word));
      } else {
        packets = word;
        break;
      }
    }
    int x = 0;
    for (int k = 0; k < packets; ++k) {
      x += r.U8();
      const int8_t count = int8_t(r.U8());
      if (count >= 0) {
        for (int i = 0; i < count; ++i, x += 2) {
          const uint8_t a = r.U8(), b = r.U8();
          put(x, a);
          put(x + 1, b);
        }
      } else {
        const uint8_t a = r.U8(), b = r.U8();
        for (int i = 0; i < -count; ++i, x += 2) {
          put(x, a);
          put(x + 1, b);
        }
      }
    }
  }
  p.rowsDone = p.height;
}

void FrameChunks(TByteReader& r, size_t frameEnd, TIndexed& p, const std::atomic<bool>* stop) {
  const int chunks = r.U16LE();
  r.Skip(8);  // delay, reserved, width and height overrides
  for (int k = 0; k < chunks && r.Pos() + 6 <= frameEnd; ++k) {
    const size_t start = r.Pos();
    const uint32_t size = r.U32LE();
    const uint16_t type = r.U16LE();
    if (size < 6) r.Fail("a chunk of " + std::to_string(size) + " bytes");
    // A chunk cut short by the end of the file decodes as far as it goes.
    const size_t end = size_t(std::min<uint64_t>(uint64_t(start) + size, frameEnd));
    TByteReader c(r.Bytes().subspan(start + 6, end - start - 6), kFormat);
    switch (type) {
      case 4: ColourChunk(c, p, false); break;
      case 11: ColourChunk(c, p, true); break;
      case 13: std::fill(p.pixels.begin(), p.pixels.end(), 0); p.rowsDone = p.height; break;
      case 15: ByteRunChunk(c, p, stop); break;
      case 16: CopyChunk(c, p, stop); break;
      case 12: DeltaFliChunk(c, p, stop); break;
      case 7: DeltaFlcChunk(c, p, stop); break;
      default: break;  // postage stamps and the like
    }
    r.Seek(end);
  }
}

// False when the frame was cut short.
bool DecodeFlic(TByteSpan bytes, const TCelHeader& h, TIndexed& p, const std::atomic<bool>* stop) {
  TByteReader r(bytes, kFormat);
  r.Seek(h.dataOffset);
  while (r.Has(6)) {
    const size_t start = r.Pos();
    const uint32_t size = r.U32LE();
    const uint16_t type = r.U16LE();
    if (size < 6) r.Fail("a chunk of " + std::to_string(size) + " bytes");
    const size_t end = size_t(std::min<uint64_t>(uint64_t(start) + size, bytes.size()));
    if (type == kFrameChunk) {
      // A cut-short frame still shows what its chunks reached.
      try {
        FrameChunks(r, end, p, stop);
      } catch (const EImageError&) {
        if (p.rowsDone == 0 || (stop && stop->load())) throw;
        return false;
      }
      return true;
    }
    if (type != kPrefixChunk) r.Fail("unexpected chunk type " + std::to_string(type));
    r.Seek(end);
  }
  r.Fail("the file has no frame");
}

}  // namespace

TCelHeader ParseCelHeader(TByteReader& r) {
  TCelHeader h;
  if (r.Size() >= kCelHeaderSize && r.U16LE() == kCelMagic) {
    h.width = r.U16LE();
    h.height = r.U16LE();
    r.Skip(4);  // screen position of the cel
    const int depth = r.U8();
    const int compression = r.U8();
    if (depth != 8) r.Fail(std::to_string(depth) + "-bit cels are not supported");
    if (compression != 0) r.Fail("compressed cels are not supported");
    h.dataOffset = kCelHeaderSize + 768;
  } else {
    r.Seek(0);
    if (r.Size() < kFlicHeaderSize) r.Fail("not an Animator picture (unknown signature)");
    r.Skip(4);
    if (r.U16LE() != kFlicMagic) r.Fail("not an Animator picture (unknown signature)");
    h.flic = true;
    r.Skip(2);  // frame count: a cel shows its first frame
    h.width = r.U16LE();
    h.height = r.U16LE();
    const int depth = r.U16LE();
    if (depth != 8 && depth != 0) r.Fail(std::to_string(depth) + "-bit cels are not supported");
    r.Seek(80);
    const uint32_t frame1 = r.U32LE();
    h.dataOffset = frame1 >= kFlicHeaderSize ? frame1 : kFlicHeaderSize;
    if (h.dataOffset > r.Size()) r.Fail("the first frame lies past the end of the file");
  }
  if (h.width == 0 || h.height == 0)
    r.Fail("invalid picture size " + std::to_string(h.width) + " x " + std::to_string(h.height));
  return h;
}

TDecodeResult DecodeCel(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop) {
  TByteReader r(bytes, kFormat);
  const TCelHeader h = ParseCelHeader(r);
  // Raw pixels fill one byte each; a two-byte run of a flic at most 127.
  const uint64_t available = h.dataOffset <= bytes.size() ? bytes.size() - h.dataOffset : 0;
  CheckDecodeBudget(h.width, h.height, 1, available, h.flic ? 127 : 1, kFormat);
  TIndexed p;
  p.width = h.width;
  p.height = h.height;
  p.pixels.assign(size_t(h.width) * size_t(h.height), 0);
  bool whole = true;
  if (h.flic)
    whole = DecodeFlic(bytes, h, p, stop);
  else
    DecodeV1(bytes, h, p, stop);
  if (p.rowsDone == 0) r.Fail("the file ends before the first row of pixels");
  ToBitmap(p, bitmap);
  TDecodeResult result;
  result.Incomplete = !whole || p.rowsDone < p.height;
  return result;
}

std::unique_ptr<TPictureReader> MakeCelReader(std::string_view) {
  return std::make_unique<TCelReader>();
}

}  // namespace lumaro
