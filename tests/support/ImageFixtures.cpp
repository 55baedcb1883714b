#include "ImageFixtures.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "TestPaths.h"

namespace lumaro::test {

namespace {

void Put8(std::string& s, unsigned v) { s.push_back(char(uint8_t(v))); }
void Put16(std::string& s, unsigned v) {
  Put8(s, v);
  Put8(s, v >> 8);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
void Set32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = char(uint8_t(v >> (8 * i)));
}

uint8_t Scale(unsigned v, unsigned max) { return uint8_t((v * 255u + max / 2) / max); }

// Samples of the PNG and PNM fixtures: spread over 0..maxval.
unsigned Sample(int x, int y, int c, unsigned maxval) {
  const uint64_t h = uint64_t(x * 131 + y * 71 + c * 977) * 2654435761u;
  return unsigned((h >> 7) % (uint64_t(maxval) + 1));
}

}  // namespace

TColor32 PatternColor(int x, int y) {
  return Color32(uint8_t(x * 7 + y * 3), uint8_t(x * 2 + y * 9 + 80), uint8_t(x * x + y * 5 + 160));
}
uint8_t PatternAlpha(int x, int y) { return uint8_t(x * 11 + y * 17); }
TColor32 PaletteColor(int i) { return Color32(uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * 91 + 7)); }
int PatternIndex(int x, int y, int colors) { return ((x / 3) + y * 2 + (x % 7 == 5 ? 1 : 0)) % colors; }

// ---- BMP --------------------------------------------------------------------

namespace {

std::vector<uint8_t> RleRow(const std::vector<int>& idx, bool four) {
  std::vector<uint8_t> out;
  const size_t n = idx.size();
  size_t x = 0;
  while (x < n) {
    size_t run = 1;
    while (x + run < n && run < 255 && idx[x + run] == idx[x]) ++run;
    if (run >= 2 || n - x < 3) {
      out.push_back(uint8_t(run));
      out.push_back(uint8_t(four ? (idx[x] << 4 | idx[x]) : idx[x]));
      x += run;
      continue;
    }
    // Literal: up to the next run of two or more.
    size_t len = 0;
    while (x + len < n && len < 254 && !(x + len + 1 < n && idx[x + len] == idx[x + len + 1])) ++len;
    if (len < 3) {
      out.push_back(1);
      out.push_back(uint8_t(four ? (idx[x] << 4 | idx[x]) : idx[x]));
      x += 1;
      continue;
    }
    out.push_back(0);
    out.push_back(uint8_t(len));
    size_t bytes = 0;
    if (four) {
      for (size_t i = 0; i < len; i += 2, ++bytes)
        out.push_back(uint8_t(idx[x + i] << 4 | (i + 1 < len ? idx[x + i + 1] : 0)));
    } else {
      for (size_t i = 0; i < len; ++i, ++bytes) out.push_back(uint8_t(idx[x + i]));
    }
    if (bytes & 1) out.push_back(0);
    x += len;
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

}  // namespace

TColor32 ExpectedBmpPixel(const TBmpOptions& o, int x, int y) {
  const TColor32 c = PatternColor(x, y);
  switch (o.kind) {
    case TBmpKind::kIndexed:
    case TBmpKind::kRle8:
    case TBmpKind::kRle4:
      return PaletteColor(PatternIndex(x, y, 1 << o.bpp));
    case TBmpKind::kRgb:
      if (o.bpp == 16) return Color32(Scale(RedOf(c) >> 3, 31), Scale(GreenOf(c) >> 3, 31), Scale(BlueOf(c) >> 3, 31));
      return c;
    case TBmpKind::kBitfields:
      if (o.bpp == 16) return Color32(Scale(RedOf(c) >> 3, 31), Scale(GreenOf(c) >> 2, 63), Scale(BlueOf(c) >> 3, 31));
      return o.alphaMask ? ((c & 0x00FFFFFFu) | TColor32(PatternAlpha(x, y)) << 24) : c;
  }
  return 0;
}

std::string MakeBmp(int w, int h, const TBmpOptions& o) {
  const bool indexed = o.kind == TBmpKind::kIndexed || o.kind == TBmpKind::kRle8 || o.kind == TBmpKind::kRle4;
  const int colors = indexed ? 1 << o.bpp : 0;
  const bool bitfields = o.kind == TBmpKind::kBitfields;
  uint32_t compression = 0;
  if (o.kind == TBmpKind::kRle8) compression = 1;
  if (o.kind == TBmpKind::kRle4) compression = 2;
  if (bitfields) compression = 3;
  uint32_t masks[4] = {0x7C00, 0x03E0, 0x001F, 0};
  if (bitfields && o.bpp == 16) {
    masks[0] = 0xF800, masks[1] = 0x07E0, masks[2] = 0x001F;
  } else if (bitfields) {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF, masks[3] = o.alphaMask ? 0xFF000000u : 0;
  }

  std::string s;
  if (o.fileHeader) {
    s += "BM";
    Put32(s, 0);
    Put32(s, 0);
    Put32(s, 0);  // offset, set below
  }
  const size_t info = s.size();
  Put32(s, uint32_t(o.headerSize));
  if (o.headerSize == 12) {
    Put16(s, unsigned(w));
    Put16(s, unsigned(h));
    Put16(s, 1);
    Put16(s, unsigned(o.bpp));
  } else {
    Put32(s, uint32_t(w));
    Put32(s, uint32_t(o.topDown ? -h : h));
    Put16(s, 1);
    Put16(s, unsigned(o.bpp));
    Put32(s, compression);
    Put32(s, 0);
    Put32(s, 2835);
    Put32(s, 2835);
    Put32(s, uint32_t(colors));
    Put32(s, 0);
    if (o.headerSize > 40) {
      for (uint32_t m : masks) Put32(s, bitfields ? m : 0);
      s.resize(info + size_t(o.headerSize), 0);
    } else if (bitfields) {
      for (int i = 0; i < 3; ++i) Put32(s, masks[i]);
    }
  }
  for (int i = 0; i < colors; ++i) {
    const TColor32 c = PaletteColor(i);
    Put8(s, BlueOf(c));
    Put8(s, GreenOf(c));
    Put8(s, RedOf(c));
    if (o.headerSize != 12) Put8(s, 0);
  }
  if (o.fileHeader) Set32(s, 10, uint32_t(s.size()));

  if (compression == 1 || compression == 2) {
    for (int row = 0; row < h; ++row) {
      const int y = h - 1 - row;
      std::vector<int> idx(static_cast<size_t>(w));
      for (int x = 0; x < w; ++x) idx[size_t(x)] = PatternIndex(x, y, colors);
      for (uint8_t b : RleRow(idx, compression == 2)) Put8(s, b);
    }
    Put8(s, 0);
    Put8(s, 1);
  } else {
    const size_t stride = ((size_t(w) * size_t(o.bpp) + 31) / 32) * 4;
    for (int row = 0; row < h; ++row) {
      const int y = o.topDown ? row : h - 1 - row;
      std::string line(stride, '\0');
      auto* d = reinterpret_cast<uint8_t*>(line.data());
      for (int x = 0; x < w; ++x) {
        const TColor32 c = PatternColor(x, y);
        if (indexed) {
          const int i = PatternIndex(x, y, colors);
          const int bit = x * o.bpp;
          d[bit / 8] |= uint8_t(i << (8 - o.bpp - bit % 8));
        } else if (o.bpp == 16) {
          const unsigned v = bitfields ? ((RedOf(c) >> 3) << 11 | (GreenOf(c) >> 2) << 5 | BlueOf(c) >> 3)
                                       : ((RedOf(c) >> 3) << 10 | (GreenOf(c) >> 3) << 5 | BlueOf(c) >> 3);
          d[x * 2] = uint8_t(v);
          d[x * 2 + 1] = uint8_t(v >> 8);
        } else if (o.bpp == 24) {
          d[x * 3] = BlueOf(c), d[x * 3 + 1] = GreenOf(c), d[x * 3 + 2] = RedOf(c);
        } else {
          d[x * 4] = BlueOf(c), d[x * 4 + 1] = GreenOf(c), d[x * 4 + 2] = RedOf(c);
          // Reserved byte: noise that readers must ignore unless it is alpha.
          d[x * 4 + 3] = PatternAlpha(x, y);
        }
      }
      s += line;
    }
  }
  if (o.fileHeader) Set32(s, 2, uint32_t(s.size()));
  return s;
}

// ---- PNG --------------------------------------------------------------------

namespace {

void PngWriteToString(png_structp png, png_bytep data, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
void PngFlush(png_structp) {}

int PngChannels(int colorType) {
  switch (colorType) {
    case 0: case 3: return 1;
    case 4: return 2;
    case 2: return 3;
    default: return 4;
  }
}

}  // namespace

TColor32 ExpectedPngPixel(const TPngOptions& o, int x, int y) {
  const unsigned maxval = (1u << o.bitDepth) - 1;
  auto to8 = [&](unsigned v) -> uint8_t { return o.bitDepth == 16 ? uint8_t(v >> 8) : Scale(v, maxval); };
  if (o.colorType == 3) {
    const int i = PatternIndex(x, y, 1 << o.bitDepth);
    const TColor32 c = PaletteColor(i);
    return o.trns && i < 4 ? (c & 0x00FFFFFFu) | TColor32(i * 60) << 24 : c;
  }
  const int ch = PngChannels(o.colorType);
  const bool grey = o.colorType == 0 || o.colorType == 4;
  const bool alpha = o.colorType == 4 || o.colorType == 6;
  const int colourChannels = grey ? 1 : 3;
  uint8_t v[3];
  bool matchesKey = true;
  for (int c = 0; c < colourChannels; ++c) {
    v[c] = to8(Sample(x, y, c, maxval));
    matchesKey = matchesKey && Sample(x, y, c, maxval) == Sample(0, 0, c, maxval);
  }
  uint8_t a = 255;
  if (alpha) a = to8(Sample(x, y, ch - 1, maxval));
  if (o.trns && !alpha && matchesKey) a = 0;
  return grey ? Color32(v[0], v[0], v[0], a) : Color32(v[0], v[1], v[2], a);
}

std::string MakeBlankPng(int w, int h) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("MakeBlankPng failed");
  png_set_write_fn(png, &out, PngWriteToString, PngFlush);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  std::vector<png_byte> row((size_t(w) + 7) / 8, 0);
  for (int y = 0; y < h; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string MakePng(int w, int h, const TPngOptions& o) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("MakePng failed");
  png_set_write_fn(png, &out, PngWriteToString, PngFlush);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), o.bitDepth, o.colorType,
               o.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  const unsigned maxval = (1u << o.bitDepth) - 1;
  if (o.colorType == 3) {
    std::vector<png_color> pal(size_t(1) << o.bitDepth);
    for (size_t i = 0; i < pal.size(); ++i) {
      const TColor32 c = PaletteColor(int(i));
      pal[i] = {RedOf(c), GreenOf(c), BlueOf(c)};
    }
    png_set_PLTE(png, info, pal.data(), int(pal.size()));
    if (o.trns) {
      png_byte alphas[4] = {0, 60, 120, 180};
      png_set_tRNS(png, info, alphas, std::min<int>(4, int(pal.size())), nullptr);
    }
  } else if (o.trns) {
    png_color_16 key{};
    key.gray = png_uint_16(Sample(0, 0, 0, maxval));
    key.red = png_uint_16(Sample(0, 0, 0, maxval));
    key.green = png_uint_16(Sample(0, 0, 1, maxval));
    key.blue = png_uint_16(Sample(0, 0, 2, maxval));
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  png_write_info(png, info);
  const int ch = PngChannels(o.colorType);
  const size_t rowBytes = (size_t(w) * ch * o.bitDepth + 7) / 8;
  std::vector<std::vector<png_byte>> rows(size_t(h), std::vector<png_byte>(rowBytes, 0));
  for (int y = 0; y < h; ++y) {
    png_byte* r = rows[size_t(y)].data();
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < ch; ++c) {
        const unsigned v = o.colorType == 3 ? unsigned(PatternIndex(x, y, 1 << o.bitDepth)) : Sample(x, y, c, maxval);
        const size_t bit = (size_t(x) * ch + c) * o.bitDepth;
        if (o.bitDepth == 16) {
          r[bit / 8] = png_byte(v >> 8);
          r[bit / 8 + 1] = png_byte(v);
        } else {
          r[bit / 8] |= png_byte(v << (8 - o.bitDepth - bit % 8));
        }
      }
    }
  }
  std::vector<png_bytep> ptrs;
  for (auto& r : rows) ptrs.push_back(r.data());
  png_write_image(png, ptrs.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string MakePngFromBitmap(const TBitmap32& bitmap) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("MakePngFromBitmap failed");
  png_set_write_fn(png, &out, PngWriteToString, PngFlush);
  png_set_IHDR(png, info, png_uint_32(bitmap.Width()), png_uint_32(bitmap.Height()), 8, 6, 0, 0, 0);
  png_write_info(png, info);
  png_set_bgr(png);
  for (int y = 0; y < bitmap.Height(); ++y)
    png_write_row(png, reinterpret_cast<png_const_bytep>(bitmap.ScanLine(y)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// ---- GIF --------------------------------------------------------------------

namespace {

int GifWriteToString(GifFileType* gif, const GifByteType* data, int n) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size_t(n));
  return n;
}

}  // namespace

TColor32 ExpectedGifPixel(const TGifOptions& o, int x, int y) {
  const int i = PatternIndex(x, y, o.colors);
  return i == o.transparentIndex ? 0 : PaletteColor(i);
}

std::string MakeGif(int w, int h, const TGifOptions& o) {
  std::string out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, GifWriteToString, &err);
  std::vector<GifColorType> colors(size_t(o.colors));
  for (int i = 0; i < o.colors; ++i) {
    const TColor32 c = PaletteColor(i);
    colors[size_t(i)] = {RedOf(c), GreenOf(c), BlueOf(c)};
  }
  ColorMapObject* map = GifMakeMapObject(o.colors, colors.data());
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, w, h, 8, 0, map);
  if (o.transparentIndex >= 0) {
    const uint8_t gce[4] = {1, 0, 0, uint8_t(o.transparentIndex)};
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
  }
  EGifPutImageDesc(gif, 0, 0, w, h, o.interlace, nullptr);
  std::vector<int> order;
  if (o.interlace) {
    const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p)
      for (int y = start[p]; y < h; y += step[p]) order.push_back(y);
  } else {
    for (int y = 0; y < h; ++y) order.push_back(y);
  }
  std::vector<GifPixelType> line(static_cast<size_t>(w));
  for (int y : order) {
    for (int x = 0; x < w; ++x) line[size_t(x)] = GifPixelType(PatternIndex(x, y, o.colors));
    EGifPutLine(gif, line.data(), w);
  }
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

// ---- TIFF -------------------------------------------------------------------

TColor32 ExpectedTiffPixel(const TTiffOptions& o, int x, int y) {
  const TColor32 c = PatternColor(x, y);
  switch (o.color) {
    case TTiffColor::kGrey: {
      if (o.bitsPerSample == 16) return Color32(GreenOf(c), GreenOf(c), GreenOf(c));
      const unsigned max = (1u << o.bitsPerSample) - 1;
      const uint8_t v = uint8_t((GreenOf(c) >> (8 - o.bitsPerSample)) * 255u / max);
      return Color32(v, v, v);
    }
    case TTiffColor::kRgb:
      return c;
    case TTiffColor::kRgba:
      return (c & 0x00FFFFFFu) | TColor32(PatternAlpha(x, y)) << 24;
    case TTiffColor::kPalette:
      return PaletteColor(PatternIndex(x, y, 1 << o.bitsPerSample));
    case TTiffColor::kCmyk: {
      // Stored ink: C = 255 - R, M = 255 - G, Y = 255 - B, K = x % 64.
      const unsigned k = 255 - unsigned(x % 64);
      return Color32(uint8_t(k * RedOf(c) / 255), uint8_t(k * GreenOf(c) / 255), uint8_t(k * BlueOf(c) / 255));
    }
    case TTiffColor::kBilevel:
      return PatternIndex(x, y, 2) ? Color32(0, 0, 0) : Color32(255, 255, 255);
  }
  return 0;
}

std::string MakeTiff(int w, int h, const TTiffOptions& o) {
  TTempDir dir;
  const std::string path = (dir / "fixture.tif").string();
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) throw std::runtime_error("MakeTiff: cannot create");
  int spp = 1, bps = o.bitsPerSample, photometric = PHOTOMETRIC_MINISBLACK;
  switch (o.color) {
    case TTiffColor::kGrey: break;
    case TTiffColor::kRgb: spp = 3, photometric = PHOTOMETRIC_RGB; break;
    case TTiffColor::kRgba: spp = 4, photometric = PHOTOMETRIC_RGB; break;
    case TTiffColor::kPalette: photometric = PHOTOMETRIC_PALETTE; break;
    case TTiffColor::kCmyk: spp = 4, photometric = PHOTOMETRIC_SEPARATED; break;
    case TTiffColor::kBilevel: bps = 1, photometric = PHOTOMETRIC_MINISWHITE; break;
  }
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(spp));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bps));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(photometric));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
  TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(o.compression));
  if (o.color == TTiffColor::kRgba) {
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
  }
  if (o.color == TTiffColor::kCmyk) TIFFSetField(tif, TIFFTAG_INKSET, uint16_t(INKSET_CMYK));
  std::vector<uint16_t> r, g, b;
  if (o.color == TTiffColor::kPalette) {
    for (int i = 0; i < (1 << bps); ++i) {
      const TColor32 c = PaletteColor(i);
      r.push_back(uint16_t(RedOf(c) * 257));
      g.push_back(uint16_t(GreenOf(c) * 257));
      b.push_back(uint16_t(BlueOf(c) * 257));
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }
  if (o.compression == COMPRESSION_JPEG) TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 95);
  if (o.tiled) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(16));
    TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(16));
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(o.rowsPerStrip));
  }
  const size_t rowBytes = (size_t(w) * spp * bps + 7) / 8;
  std::vector<std::vector<uint8_t>> rows(size_t(h), std::vector<uint8_t>(rowBytes, 0));
  for (int y = 0; y < h; ++y) {
    uint8_t* d = rows[size_t(y)].data();
    for (int x = 0; x < w; ++x) {
      const TColor32 c = PatternColor(x, y);
      unsigned s[4] = {};
      switch (o.color) {
        case TTiffColor::kGrey: s[0] = bps == 16 ? GreenOf(c) * 257u : unsigned(GreenOf(c) >> (8 - bps)); break;
        case TTiffColor::kRgb:
        case TTiffColor::kRgba:
          s[0] = RedOf(c), s[1] = GreenOf(c), s[2] = BlueOf(c), s[3] = PatternAlpha(x, y);
          if (bps == 16) s[0] *= 257, s[1] *= 257, s[2] *= 257;
          break;
        case TTiffColor::kPalette: s[0] = unsigned(PatternIndex(x, y, 1 << bps)); break;
        case TTiffColor::kCmyk:
          s[0] = 255u - RedOf(c), s[1] = 255u - GreenOf(c), s[2] = 255u - BlueOf(c), s[3] = unsigned(x % 64);
          break;
        case TTiffColor::kBilevel: s[0] = unsigned(PatternIndex(x, y, 2)); break;
      }
      for (int k = 0; k < spp; ++k) {
        const size_t bit = (size_t(x) * spp + k) * bps;
        if (bps == 16) {
          const uint16_t v = uint16_t(s[k]);
          std::memcpy(d + bit / 8, &v, 2);  // native order, as libtiff expects
        } else {
          d[bit / 8] |= uint8_t(s[k] << (8 - bps - bit % 8));
        }
      }
    }
  }
  if (o.tiled) {
    const size_t tileBytes = size_t(TIFFTileSize(tif));
    const size_t tileRow = tileBytes / 16;
    for (int ty = 0; ty < h; ty += 16)
      for (int tx = 0; tx < w; tx += 16) {
        std::vector<uint8_t> tile(tileBytes, 0);
        const size_t x0 = size_t(tx) * spp * bps / 8;
        for (int yy = 0; yy < 16 && ty + yy < h; ++yy)
          std::memcpy(tile.data() + tileRow * yy, rows[size_t(ty + yy)].data() + x0,
                      std::min(tileRow, rowBytes - x0));
        TIFFWriteTile(tif, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0);
      }
  } else {
    for (int y = 0; y < h; ++y) TIFFWriteScanline(tif, rows[size_t(y)].data(), uint32_t(y), 0);
  }
  TIFFClose(tif);
  return ReadFile(path);
}

// ---- PNM --------------------------------------------------------------------

TColor32 ExpectedPnmPixel(int kind, int maxval, int x, int y) {
  if (kind == 1 || kind == 4) return PatternIndex(x, y, 2) ? Color32(0, 0, 0) : Color32(255, 255, 255);
  const unsigned m = unsigned(maxval);
  if (kind == 2 || kind == 5) {
    const uint8_t v = Scale(Sample(x, y, 0, m), m);
    return Color32(v, v, v);
  }
  return Color32(Scale(Sample(x, y, 0, m), m), Scale(Sample(x, y, 1, m), m), Scale(Sample(x, y, 2, m), m));
}

std::string MakePnm(int w, int h, int kind, int maxval) {
  std::string s = "P" + std::to_string(kind) + "\n# made by the tests\n" + std::to_string(w) + " " +
                  std::to_string(h) + "\n";
  if (kind != 1 && kind != 4) s += "# maximum\n" + std::to_string(maxval) + "\n";
  const unsigned m = unsigned(maxval);
  const int channels = (kind == 3 || kind == 6) ? 3 : 1;
  for (int y = 0; y < h; ++y) {
    if (kind == 4) {
      std::string row(size_t(w + 7) / 8, '\0');
      for (int x = 0; x < w; ++x)
        if (PatternIndex(x, y, 2)) row[size_t(x / 8)] = char(uint8_t(row[size_t(x / 8)]) | (0x80 >> (x % 8)));
      s += row;
      continue;
    }
    for (int x = 0; x < w; ++x) {
      if (kind == 1) {
        s += PatternIndex(x, y, 2) ? '1' : '0';
        if (y % 2) s += ' ';  // odd rows separated, even rows packed digits
        continue;
      }
      for (int c = 0; c < channels; ++c) {
        const unsigned v = Sample(x, y, c, m);
        if (kind <= 3) {
          s += std::to_string(v) + " ";
        } else if (m > 255) {
          s += char(uint8_t(v >> 8));
          s += char(uint8_t(v));
        } else {
          s += char(uint8_t(v));
        }
      }
    }
    if (kind <= 3) s += y == 1 ? "# a comment inside the samples\n" : "\n";
  }
  return s;
}

// ---- JPEG -------------------------------------------------------------------

namespace {

// A JPEG of w x h whose rows, of `components` samples a pixel in space, come
// from row(y).
std::string CompressJpeg(int w, int h, int components, J_COLOR_SPACE space, int quality, bool progressive,
                         const std::function<JSAMPROW(int y)>& row) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buf, &size);
  cinfo.image_width = JDIMENSION(w);
  cinfo.image_height = JDIMENSION(h);
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW p = row(int(cinfo.next_scanline));
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buf), size);
  std::free(buf);
  return out;
}

}  // namespace

std::string MakeJpeg(const TBitmap32& bitmap, int quality, bool grey) {
  std::vector<uint8_t> greyRow(size_t(bitmap.Width()));
  return CompressJpeg(bitmap.Width(), bitmap.Height(), grey ? 1 : 4, grey ? JCS_GRAYSCALE : JCS_EXT_BGRX,
                      quality, false, [&](int y) {
                        const TColor32* s = bitmap.ScanLine(y);
                        if (!grey) return reinterpret_cast<JSAMPROW>(const_cast<TColor32*>(s));
                        for (int x = 0; x < bitmap.Width(); ++x) greyRow[size_t(x)] = GreenOf(s[x]);
                        return greyRow.data();
                      });
}

std::string MakeSampledJpeg(int w, int h, int channels, int quality, bool progressive,
                            const std::function<uint8_t(int x, int y, int channel)>& sample) {
  std::vector<uint8_t> row(size_t(w) * size_t(channels));
  const J_COLOR_SPACE space = channels == 1 ? JCS_GRAYSCALE : channels == 3 ? JCS_RGB : JCS_CMYK;
  return CompressJpeg(w, h, channels, space, quality, progressive, [&](int y) {
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) row[size_t(x) * size_t(channels) + size_t(c)] = sample(x, y, c);
    return row.data();
  });
}

TBitmap32 PhotoLikeBitmap(int w, int h) {
  TBitmap32 b(w, h);
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    TColor32* row = b.ScanLine(y);
    const double fy = double(y) / h;
    const int band = int(std::sin(fy * 9.0) * 40);
    for (int x = 0; x < w; ++x) {
      const double fx = double(x) / w;
      seed = seed * 1664525u + 1013904223u;
      const int noise = int(seed >> 28) - 8;  // fine grain
      const bool edge = ((x / 97) + (y / 61)) % 5 == 0;  // hard-edged blocks
      const int r = int(200 * fx + 30 * fy) + band + noise + (edge ? 40 : 0);
      const int g = int(120 + 100 * fy - 60 * fx) + noise + ((x ^ y) & 8);
      const int bl = int(80 + 150 * (1 - fy)) - band / 2 + noise - (edge ? 50 : 0);
      auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
      row[x] = Color32(clamp(r), clamp(g), clamp(bl));
    }
  }
  return b;
}

// ---- ICO --------------------------------------------------------------------

TColor32 ExpectedIconPixel(const TIconImage& im, int x, int y) {
  if (im.bpp == 32 || im.bpp == 0) return (PatternColor(x, y) & 0x00FFFFFFu) | TColor32(PatternAlpha(x, y)) << 24;
  const TColor32 c = PaletteColor(PatternIndex(x, y, 1 << im.bpp));
  return (x + y) % 5 == 0 ? c & 0x00FFFFFFu : c;
}

std::string MakeIco(const std::vector<TIconImage>& images) {
  std::vector<std::string> bodies;
  for (const TIconImage& im : images) {
    const int n = im.size;
    if (im.bpp == 0) {
      TBitmap32 b(n, n);
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) b.SetPixel(x, y, ExpectedIconPixel(im, x, y));
      bodies.push_back(MakePngFromBitmap(b));
      continue;
    }
    std::string s;
    const int colors = im.bpp <= 8 ? 1 << im.bpp : 0;
    Put32(s, 40);
    Put32(s, uint32_t(n));
    Put32(s, uint32_t(n * 2));
    Put16(s, 1);
    Put16(s, unsigned(im.bpp));
    for (int i = 0; i < 6; ++i) Put32(s, 0);
    for (int i = 0; i < colors; ++i) {
      const TColor32 c = PaletteColor(i);
      Put8(s, BlueOf(c)), Put8(s, GreenOf(c)), Put8(s, RedOf(c)), Put8(s, 0);
    }
    const size_t stride = ((size_t(n) * size_t(im.bpp) + 31) / 32) * 4;
    for (int row = 0; row < n; ++row) {
      const int y = n - 1 - row;
      std::string line(stride, '\0');
      for (int x = 0; x < n; ++x) {
        if (im.bpp == 32) {
          const TColor32 c = ExpectedIconPixel(im, x, y);
          std::memcpy(&line[size_t(x) * 4], &c, 4);
        } else {
          const int bit = x * im.bpp;
          line[size_t(bit / 8)] = char(uint8_t(line[size_t(bit / 8)]) |
                                       uint8_t(PatternIndex(x, y, colors) << (8 - im.bpp - bit % 8)));
        }
      }
      s += line;
    }
    const size_t maskStride = ((size_t(n) + 31) / 32) * 4;
    for (int row = 0; row < n; ++row) {
      const int y = n - 1 - row;
      std::string line(maskStride, '\0');
      for (int x = 0; x < n; ++x)
        if (im.bpp != 32 && (x + y) % 5 == 0) line[size_t(x / 8)] = char(uint8_t(line[size_t(x / 8)]) | (0x80 >> (x % 8)));
      s += line;
    }
    bodies.push_back(s);
  }
  std::string s;
  Put16(s, 0);
  Put16(s, 1);
  Put16(s, unsigned(images.size()));
  uint32_t offset = uint32_t(6 + 16 * images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const int n = images[i].size;
    Put8(s, n >= 256 ? 0 : unsigned(n));
    Put8(s, n >= 256 ? 0 : unsigned(n));
    Put8(s, 0);
    Put8(s, 0);
    Put16(s, 1);
    Put16(s, unsigned(images[i].bpp == 0 ? 32 : images[i].bpp));
    Put32(s, uint32_t(bodies[i].size()));
    Put32(s, offset);
    offset += uint32_t(bodies[i].size());
  }
  for (const std::string& b : bodies) s += b;
  return s;
}

}  // namespace lumaro::test
