#include "picture/formats/PspReader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <vector>

namespace lumaro {

namespace {

constexpr const char* kFormat = "PSP";
constexpr char kSignature[] = "Paint Shop Pro Image File\n\x1a";
constexpr size_t kFirstBlock = 36;  // 32-byte signature, then major and minor version

// Block ids of the file format documents.
enum : uint16_t { kAttributesBlock = 0, kPaletteBlock = 2, kLayerBankBlock = 3, kLayerBlock = 4, kChannelBlock = 5 };
// Bitmap types of a channel.
enum : uint16_t { kImageBitmap = 0, kTransparencyMask = 1 };
// Channel types: 0 carries indices or grey, 1 to 3 red, green, blue.
enum : uint16_t { kCompositeChannel = 0, kRedChannel = 1, kBlueChannel = 3 };

// Worst growth of a channel's bytes: none, a two-byte run of 127, and deflate's limit.
constexpr uint64_t kExpansion[] = {1, 128, 1032};

[[noreturn]] void Fail(const std::string& reason) { throw EImageError(std::string(kFormat) + ": " + reason); }

void CheckStop(const std::atomic<bool>* stop) {
  if (stop && stop->load(std::memory_order_relaxed)) throw EDecodeStopped(std::string(kFormat) + ": stopped");
}

struct TBlock {
  uint16_t id = 0;
  size_t begin = 0, end = 0;  // the block's data, cut at its parent's end
  uint32_t firstChunk = 0;    // files of version 3 give the first chunk's length in the header
};

constexpr char kBlockMagic[] = "~BK";  // and its terminating zero

// From version 4 on every chunk begins with its own length, and later
// versions put more chunks than the older ones between a block's first chunk
// and its sub-blocks (and longer ones): chunks that are not blocks are
// stepped over by their length.
void SkipChunks(TByteReader& r, int major, size_t limit) {
  while (major > 3 && r.Pos() + 10 <= limit && std::memcmp(r.Bytes().data() + r.Pos(), kBlockMagic, 4) != 0) {
    const size_t at = r.Pos();
    const uint32_t length = r.U32LE();
    if (length < 4 || length > limit - at) {
      r.Seek(at);
      return;
    }
    r.Seek(at + length);
  }
}

// Reads the block header at r's position; false at the end of the parent.
bool NextBlock(TByteReader& r, int major, size_t limit, TBlock& b) {
  SkipChunks(r, major, limit);
  if (r.Pos() + (major <= 3 ? 14 : 10) > limit) return false;
  const TByteSpan magic = r.Take(4);
  if (std::memcmp(magic.data(), kBlockMagic, 4) != 0) Fail("block header missing at offset " + std::to_string(r.Pos() - 4));
  b.id = r.U16LE();
  b.firstChunk = major <= 3 ? r.U32LE() : 0;
  const uint64_t total = r.U32LE();
  b.begin = r.Pos();
  b.end = size_t(std::min<uint64_t>(b.begin + total, limit));  // a truncated file keeps its blocks' starts
  return true;
}

// Where the data after a block's first chunk starts. From version 4 on the
// chunk begins with its own length.
size_t AfterFirstChunk(TByteReader& r, int major, const TBlock& b) {
  uint64_t length = b.firstChunk;
  if (major > 3) {
    r.Seek(b.begin);
    length = r.U32LE();
  }
  if (b.begin + length > b.end) Fail("a chunk is longer than its block");
  return b.begin + size_t(length);
}

struct TRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

TRect ReadRect(TByteReader& r) {
  TRect rc;
  rc.left = r.I32LE();
  rc.top = r.I32LE();
  rc.right = r.I32LE();
  rc.bottom = r.I32LE();
  return rc;
}

// The part of a layer that lands on the canvas, in the layer's own pixels:
// columns [left, right) of rows [top, bottom). A layer may be far larger than
// the canvas, so only this part of its channels is kept.
struct TWindow {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// One decoded channel of a layer: the window's rows, stride bytes each, from
// byte firstByte of the layer's row top on; rows of the layer's rows (from
// its first) are complete.
struct TChannel {
  std::vector<uint8_t> data;
  size_t stride = 0;
  int top = 0;
  size_t firstByte = 0;
  int rows = 0;
  bool present = false;  // the file gives the channel some data
};

struct TLayer {
  TRect image, saved;
  uint8_t opacity = 255;
  bool visible = true;
  int width = 0, height = 0;  // of the saved rectangle, the pixels stored
  TWindow window;
  std::array<TChannel, 4> colour;  // composite (index or grey), red, green, blue
  TChannel mask;
  bool hasPixels = false;
};

constexpr size_t kPiece = 64 * 1024;

// Ends a zlib stream however its reading ends.
struct TInflater {
  z_stream z{};
  TInflater() {
    if (inflateInit(&z) != Z_OK) Fail("zlib could not start");
  }
  ~TInflater() { inflateEnd(&z); }
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;
};

// Unpacks up to limit bytes of src a piece at a time, handing each piece and
// its offset in the unpacked bytes to take; returns how many bytes came out.
// Damaged data keeps what came out before the damage; a run past the limit
// is cut there.
template <class F>
size_t UnpackPieces(TByteSpan src, int compression, size_t limit, const std::atomic<bool>* stop, F&& take) {
  std::vector<uint8_t> piece(std::min(kPiece, limit));
  size_t done = 0;
  if (compression == 2) {
    TInflater inflater;
    z_stream& z = inflater.z;
    z.next_in = const_cast<Bytef*>(src.data());
    z.avail_in = uInt(std::min<size_t>(src.size(), UINT_MAX));  // the rest is never offered
    while (done < limit) {
      CheckStop(stop);
      const size_t want = std::min(piece.size(), limit - done);
      z.next_out = piece.data();
      z.avail_out = uInt(want);
      const int status = inflate(&z, Z_NO_FLUSH);
      const size_t got = want - z.avail_out;
      if (got > 0) take(piece.data(), got, done);
      done += got;
      if (status != Z_OK) break;  // the end of the stream, damage, or no input left
    }
    return done;
  }
  size_t in = 0, used = 0;
  // Appends n bytes copied from from, or n copies of value.
  auto emit = [&](const uint8_t* from, uint8_t value, size_t n) {
    n = std::min(n, limit - done);
    while (n > 0) {
      const size_t k = std::min(n, piece.size() - used);
      if (from) {
        std::memcpy(piece.data() + used, from, k);
        from += k;
      } else {
        std::memset(piece.data() + used, value, k);
      }
      used += k;
      done += k;
      n -= k;
      if (used == piece.size()) {
        CheckStop(stop);
        take(piece.data(), used, done - used);
        used = 0;
      }
    }
  };
  while (in < src.size() && done < limit) {
    const uint8_t n = src[in++];
    if (n > 128) {  // a run of n - 128 copies
      if (in >= src.size()) break;
      emit(nullptr, src[in++], n - 128);
    } else {
      const size_t run = std::min<size_t>(n, src.size() - in);
      emit(src.data() + in, 0, run);
      in += run;
    }
  }
  if (used > 0) take(piece.data(), used, done - used);
  return done;
}

// Makes room for the window's rows of a channel whose samples have bits each.
void PrepareWindow(const TWindow& w, int bits, TChannel& ch) {
  ch.top = w.top;
  ch.firstByte = size_t(uint64_t(w.left) * uint64_t(bits) / 8);
  const size_t endByte = w.right > w.left ? size_t((uint64_t(w.right) * uint64_t(bits) + 7) / 8) : ch.firstByte;
  ch.stride = endByte - ch.firstByte;
  ch.data.assign(ch.stride * size_t(w.bottom - w.top), 0);
}

// Keeps the bytes of the window that a piece of a channel's rows holds: the
// piece is n bytes from offset at of rows stride bytes apart.
void KeepWindow(const uint8_t* piece, size_t n, size_t at, size_t stride, TChannel& ch) {
  if (ch.stride == 0) return;
  const size_t rows = ch.data.size() / ch.stride;
  const size_t end = at + n;
  size_t pos = std::max(at, size_t(ch.top) * stride);
  while (pos < end) {
    const size_t row = pos / stride;
    if (row >= size_t(ch.top) + rows) break;
    const size_t rowStart = row * stride;
    const size_t from = std::max(pos - rowStart, ch.firstByte);
    const size_t to = std::min(end - rowStart, ch.firstByte + ch.stride);
    if (from < to)
      std::memcpy(ch.data.data() + (row - size_t(ch.top)) * ch.stride + (from - ch.firstByte),
                  piece + (rowStart + from - at), to - from);
    pos = rowStart + stride;
  }
}

// Decodes the window of a channel's data of width x height samples of bits
// each. Rows are packed, or padded to four bytes as in Windows bitmaps; the
// amount of data (declared, for raw rows that a truncated file may cut)
// tells which.
void DecodeChannel(TByteSpan src, uint64_t declared, int compression, int width, int height, int bits,
                   const TWindow& window, const std::atomic<bool>* stop, TChannel& ch) {
  const size_t packed = (size_t(width) * size_t(bits) + 7) / 8;
  const size_t padded = (packed + 3) & ~size_t(3);
  const uint64_t full = uint64_t(padded) * uint64_t(height);
  ch.present = !src.empty();
  if (compression == 0) {  // raw rows: hold only what the file has
    const size_t stride = declared >= full ? padded : packed;
    const size_t have = std::min<uint64_t>(src.size(), uint64_t(stride) * uint64_t(height));
    ch.rows = int(have / stride);
    PrepareWindow(window, bits, ch);
    KeepWindow(src.data(), have, 0, stride, ch);
    return;
  }
  // No more than the data can fill: a channel cut short by the end of the
  // file keeps the rows it has.
  const size_t limit = size_t(std::min(full, uint64_t(src.size()) * kExpansion[compression]));
  if (window.left == 0 && window.top == 0 && window.right == width && window.bottom == height) {
    // The whole layer is on the canvas: unpack it as it is and tell its row
    // length afterwards.
    ch.data.assign(limit, 0);
    const size_t done = UnpackPieces(src, compression, limit, stop, [&](const uint8_t* piece, size_t n, size_t at) {
      std::memcpy(ch.data.data() + at, piece, n);
    });
    ch.stride = done >= full ? padded : packed;
    ch.rows = int(std::min<size_t>(done / ch.stride, size_t(height)));
    return;
  }
  // Part of the layer is off the canvas: keep only the window. Where the row
  // length is in doubt, a first pass counts the bytes to settle it.
  size_t stride = padded, pass = limit;
  if (packed != padded) {
    const size_t done = UnpackPieces(src, compression, limit, stop, [](const uint8_t*, size_t, size_t) {});
    stride = done >= full ? padded : packed;
    ch.rows = int(std::min<size_t>(done / stride, size_t(height)));
    pass = std::min<uint64_t>(done, uint64_t(stride) * uint64_t(window.bottom));
  }
  PrepareWindow(window, bits, ch);
  const size_t done = UnpackPieces(src, compression, pass, stop, [&](const uint8_t* piece, size_t n, size_t at) {
    KeepWindow(piece, n, at, stride, ch);
  });
  if (packed == padded) ch.rows = int(std::min<size_t>(done / stride, size_t(height)));
}

void ReadChannelBlock(TByteReader& r, const TPspHeader& h, const TBlock& b, TLayer& layer,
                      const std::atomic<bool>* stop) {
  size_t dataStart;
  if (h.major <= 3) {
    if (b.firstChunk < 12) Fail("channel header too short");
    r.Seek(b.begin);
  } else {
    r.Seek(b.begin);
    if (r.U32LE() < 16) Fail("channel header too short");
  }
  const uint32_t compressed = r.U32LE();
  r.Skip(4);  // the uncompressed length is not reliable in files of version 3
  const uint16_t bitmapType = r.U16LE(), channelType = r.U16LE();
  dataStart = AfterFirstChunk(r, h.major, b);
  const size_t dataEnd = size_t(std::min<uint64_t>(uint64_t(dataStart) + compressed, b.end));
  const TByteSpan data = r.Bytes().subspan(dataStart, dataEnd - dataStart);
  if (bitmapType == kImageBitmap && channelType <= kBlueChannel) {
    const int bits = channelType == kCompositeChannel ? std::min(h.bitDepth, 8) : 8;
    DecodeChannel(data, compressed, h.compression, layer.width, layer.height, bits, layer.window, stop,
                  layer.colour[channelType]);
    layer.hasPixels = true;
  } else if (bitmapType == kTransparencyMask) {
    DecodeChannel(data, compressed, h.compression, layer.width, layer.height, 8, layer.window, stop, layer.mask);
  }
}

// The span [lo, hi) of size samples from origin on that falls inside [0, canvas).
void Clip(int64_t origin, int size, int canvas, int& lo, int& hi) {
  lo = int(std::clamp<int64_t>(-origin, 0, size));
  hi = int(std::clamp<int64_t>(int64_t(canvas) - origin, lo, size));
}

// The layer information chunk: rectangles, opacity and visibility.
void ReadLayerInfo(TByteReader& r, const TPspHeader& h, const TBlock& b, TLayer& layer) {
  r.Seek(b.begin);
  if (h.major <= 3) {
    r.Skip(256);  // the name
  } else {
    r.Skip(4);  // the chunk's length
    r.Skip(r.U16LE());
  }
  r.Skip(1);  // layer type: whether it has pixels shows in its channels
  layer.image = ReadRect(r);
  layer.saved = ReadRect(r);
  layer.opacity = r.U8();
  r.Skip(1);  // blend mode: every layer is composed as normal
  layer.visible = (r.U8() & 1) != 0;
  const int64_t w = int64_t(layer.saved.right) - layer.saved.left, hgt = int64_t(layer.saved.bottom) - layer.saved.top;
  if (w < 0 || hgt < 0 || w > kMaxImageSide || hgt > kMaxImageSide) Fail("bad layer rectangle");
  layer.width = int(w);
  layer.height = int(hgt);
  Clip(int64_t(layer.image.left) + layer.saved.left, layer.width, h.width, layer.window.left, layer.window.right);
  Clip(int64_t(layer.image.top) + layer.saved.top, layer.height, h.height, layer.window.top, layer.window.bottom);
}

TLayer ReadLayer(TByteReader& r, const TPspHeader& h, const TBlock& b, const std::atomic<bool>* stop) {
  TLayer layer;
  ReadLayerInfo(r, h, b, layer);
  size_t pos = AfterFirstChunk(r, h.major, b);
  r.Seek(pos);
  // From version 4 on chunks of the layer's kind (bitmap counts for raster
  // layers) come before the sub-blocks; NextBlock steps over them.
  if (layer.width == 0 || layer.height == 0) return layer;
  r.Seek(pos);
  TBlock channel;
  while (NextBlock(r, h.major, b.end, channel)) {
    if (channel.id == kChannelBlock) ReadChannelBlock(r, h, channel, layer, stop);
    r.Seek(channel.end);
  }
  return layer;
}

std::array<TColor32, 256> ReadPalette(TByteReader& r, const TPspHeader& h, const TBlock& b) {
  std::array<TColor32, 256> palette{};
  for (int i = 0; i < 256; ++i) palette[size_t(i)] = Color32(uint8_t(i), uint8_t(i), uint8_t(i));
  r.Seek(b.begin);
  if (h.major > 3) r.Skip(4);
  const uint32_t count = std::min<uint32_t>(r.U32LE(), 256);
  r.Seek(AfterFirstChunk(r, h.major, b));
  for (uint32_t i = 0; i < count && r.Pos() + 4 <= b.end; ++i) {
    const TByteSpan e = r.Take(4);  // blue, green, red, unused
    palette[i] = Color32(e[2], e[1], e[0]);
  }
  return palette;
}

// The sample of layer pixel (x, y), which lies in the channel's window.
uint8_t SampleAt(const TChannel& ch, int x, int y, int bits) {
  const uint8_t byte = ch.data[size_t(y - ch.top) * ch.stride + size_t(x) * size_t(bits) / 8 - ch.firstByte];
  if (bits == 8) return byte;
  if (bits == 4) return (byte >> ((x & 1) ? 0 : 4)) & 15;
  return (byte >> (7 - (x & 7))) & 1;
}

// Puts src over dst, both with straight alpha.
TColor32 Over(TColor32 dst, uint8_t r, uint8_t g, uint8_t b, uint32_t sa) {
  const uint32_t da = AlphaOf(dst) * (255 - sa) / 255;
  const uint32_t oa = sa + da;
  if (oa == 0) return 0;
  auto mix = [&](uint32_t s, uint32_t d) { return uint8_t((s * sa + d * da + oa / 2) / oa); };
  return Color32(mix(r, RedOf(dst)), mix(g, GreenOf(dst)), mix(b, BlueOf(dst)), uint8_t(oa));
}

// Rows of the layer whose every colour channel decoded; a channel the layer
// lacks counts as black.
int LayerRows(const TPspHeader& h, const TLayer& layer) {
  if (!layer.hasPixels) return 0;
  if (h.bitDepth != 24) return layer.colour[0].present ? layer.colour[0].rows : 0;
  int rows = layer.height;
  bool any = false;
  for (size_t c = 1; c <= 3; ++c) {
    if (!layer.colour[c].present) continue;
    any = true;
    rows = std::min(rows, layer.colour[c].rows);
  }
  return any ? rows : 0;
}

void ComposeLayer(const TPspHeader& h, const TLayer& layer, const std::array<TColor32, 256>& palette,
                  TBitmap32& canvas, const std::atomic<bool>* stop) {
  const bool rgb = h.bitDepth == 24;
  const int rows = LayerRows(h, layer);
  const int bits = rgb ? 8 : std::min(h.bitDepth, 8);
  const int64_t x0 = int64_t(layer.image.left) + layer.saved.left, y0 = int64_t(layer.image.top) + layer.saved.top;
  const TWindow& w = layer.window;
  for (int y = w.top; y < std::min(rows, w.bottom); ++y) {
    CheckStop(stop);
    TColor32* out = canvas.ScanLine(int(y0 + y));
    for (int x = w.left; x < w.right; ++x) {
      const int64_t cx = x0 + x;
      uint32_t a = layer.opacity;
      if (layer.mask.present) a = y < layer.mask.rows ? a * SampleAt(layer.mask, x, y, 8) / 255 : 0;
      if (a == 0) continue;
      TColor32 c;
      if (rgb) {
        auto s = [&](int i) { return layer.colour[size_t(i)].present ? SampleAt(layer.colour[size_t(i)], x, y, 8) : uint8_t(0); };
        c = Color32(s(1), s(2), s(3));
      } else {
        const uint8_t v = SampleAt(layer.colour[0], x, y, bits);
        c = h.greyscale && bits == 8 ? Color32(v, v, v) : palette[v];
      }
      out[cx] = Over(out[cx], RedOf(c), GreenOf(c), BlueOf(c), a);
    }
  }
}

}  // namespace

TPspHeader ParsePspHeader(TByteReader& r) {
  constexpr size_t kSignatureLength = sizeof(kSignature) - 1;
  if (r.Size() < kSignatureLength || std::memcmp(r.Bytes().data(), kSignature, kSignatureLength) != 0)
    Fail("not a Paint Shop Pro image (signature missing)");
  r.Seek(32);
  TPspHeader h;
  h.major = r.U16LE();
  h.minor = r.U16LE();
  if (h.major < 3 || h.major > 30) Fail("file version " + std::to_string(h.major) + " is not supported");
  TBlock b;
  if (!NextBlock(r, h.major, r.Size(), b) || b.id != kAttributesBlock) Fail("the general image attributes are missing");
  r.Seek(b.begin);
  if (h.major > 3) r.Skip(4);  // the chunk's length
  const int32_t width = r.I32LE(), height = r.I32LE();
  r.Skip(9);  // resolution and its unit
  h.compression = r.U16LE();
  h.bitDepth = r.U16LE();
  r.Skip(6);  // plane count, colour count
  h.greyscale = r.U8() != 0;
  if (r.Pos() > b.end) Fail("the general image attributes are cut short");
  if (h.compression == 3) Fail("JPEG-compressed layers are not supported");
  if (h.compression > 2) Fail("unknown compression " + std::to_string(h.compression));
  if (h.bitDepth != 1 && h.bitDepth != 4 && h.bitDepth != 8 && h.bitDepth != 24)
    Fail("unsupported colour depth of " + std::to_string(h.bitDepth) + " bits");
  CheckImageSize(width, height, kFormat);
  h.width = width;
  h.height = height;
  return h;
}

TDecodeResult DecodePsp(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop) {
  TByteReader r(bytes, kFormat);
  const TPspHeader h = ParsePspHeader(r);
  if (uint64_t(h.width) * uint64_t(h.height) > uint64_t(bytes.size()) * kExpansion[h.compression])
    Fail("the file is too short for a picture of " + std::to_string(h.width) + " x " + std::to_string(h.height) +
         " pixels");

  std::array<TColor32, 256> palette{};
  for (int i = 0; i < 256; ++i) palette[size_t(i)] = Color32(uint8_t(i), uint8_t(i), uint8_t(i));
  bool sawBank = false, decoded = false;
  TDecodeResult result;
  r.Seek(kFirstBlock);
  TBlock b;
  while (NextBlock(r, h.major, bytes.size(), b)) {
    CheckStop(stop);
    if (b.id == kPaletteBlock) {
      palette = ReadPalette(r, h, b);
    } else if (b.id == kLayerBankBlock && !sawBank) {
      sawBank = true;
      bitmap.SetSize(h.width, h.height);
      bitmap.Clear(0);  // uncovered canvas is transparent
      r.Seek(b.begin);
      TBlock lb;
      // Layers come bottom first, so each one goes over those before it.
      while (NextBlock(r, h.major, b.end, lb)) {
        if (lb.id == kLayerBlock) {
          TLayer layer;
          try {
            layer = ReadLayer(r, h, lb, stop);
          } catch (const EImageError&) {
            // A layer cut by the end of the file: keep the layers below it.
            if (!decoded || lb.end < bytes.size()) throw;
            result.Incomplete = true;
            break;
          }
          const int rows = LayerRows(h, layer);
          if (rows > 0) decoded = true;
          if (layer.hasPixels && rows < layer.height) result.Incomplete = true;
          if (layer.visible) ComposeLayer(h, layer, palette, bitmap, stop);
        }
        r.Seek(lb.end);
      }
    }
    r.Seek(b.end);
  }
  if (!sawBank) Fail("the layer bank is missing");
  if (!decoded) Fail("no layer holds pixels that could be read");
  bitmap.Changed();
  return result;
}

std::unique_ptr<TPictureReader> MakePspReader(std::string_view) { return std::make_unique<TPspReader>(); }

}  // namespace lumaro
