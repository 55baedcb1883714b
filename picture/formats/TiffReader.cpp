#include "picture/formats/TiffReader.h"

#include <tiffio.h>

#include "picture/ColorManage.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include <mutex>

namespace lumaro {

namespace {

struct TTiffSource {
  TByteSpan bytes;
  uint64_t pos = 0;
  std::string firstError;
  int errors = 0;
};

// Some libtiff paths still report through the process-wide handlers, without
// our handle; the decode on this thread claims those reports.
thread_local TTiffSource* tCurrent = nullptr;

void Record(TTiffSource* src, const char* module, const char* fmt, va_list ap) {
  if (!src) return;
  if (src->errors++ > 0) return;
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  src->firstError = module && *module ? std::string(module) + ": " + text : text;
}

int OwnError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  Record(static_cast<TTiffSource*>(user), module, fmt, ap);
  return 1;  // handled: nothing reaches stderr
}

int OwnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

void GlobalError(const char* module, const char* fmt, va_list ap) { Record(tCurrent, module, fmt, ap); }
void GlobalWarning(const char*, const char*, va_list) {}

void SilenceGlobalHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(GlobalError);
    TIFFSetWarningHandler(GlobalWarning);
  });
}

tmsize_t ReadProc(thandle_t h, void* out, tmsize_t count) {
  auto* src = static_cast<TTiffSource*>(h);
  if (count <= 0 || src->pos >= src->bytes.size()) return 0;
  const uint64_t n = std::min<uint64_t>(uint64_t(count), src->bytes.size() - src->pos);
  std::memcpy(out, src->bytes.data() + src->pos, size_t(n));
  src->pos += n;
  return tmsize_t(n);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekProc(thandle_t h, toff_t off, int whence) {
  auto* src = static_cast<TTiffSource*>(h);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = src->pos;
  if (whence == SEEK_END) base = src->bytes.size();
  src->pos = base + off;  // past the end is allowed; reads there give nothing
  return src->pos;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<TTiffSource*>(h)->bytes.size(); }

int MapProc(thandle_t h, void** base, toff_t* size) {
  auto* src = static_cast<TTiffSource*>(h);
  *base = const_cast<uint8_t*>(src->bytes.data());
  *size = src->bytes.size();
  return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

struct TTiffHandles {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFF* tif = nullptr;
  ~TTiffHandles() {
    if (tif) TIFFClose(tif);
    TIFFOpenOptionsFree(options);
    tCurrent = nullptr;
  }
};

[[noreturn]] void Fail(const TTiffSource& src, const char* fallback) {
  throw EImageError("TIFF: " + (src.firstError.empty() ? std::string(fallback) : src.firstError));
}

// libtiff hands back A B G R bytes, colours multiplied by alpha; the bitmap
// wants B G R A with straight colours.
void ToWorkingLayout(TBitmap32& bitmap, bool alpha) {
  TColor32* p = bitmap.Bits();
  const size_t n = bitmap.PixelCount();
  if (!alpha) {
    for (size_t i = 0; i < n; ++i) {
      const TColor32 c = p[i];
      p[i] = 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    }
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    const TColor32 c = p[i];
    const unsigned a = c >> 24;
    unsigned r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    if (a != 0 && a != 255) {
      r = std::min(255u, (r * 255 + a / 2) / a);
      g = std::min(255u, (g * 255 + a / 2) / a);
      b = std::min(255u, (b * 255 + a / 2) / a);
    }
    p[i] = Color32(uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a));
  }
}

// The most pixels the file's bytes can fill under its compression: n bytes
// of plain samples fill n * 8 / bits per pixel, and each codec multiplies
// that by its largest expansion. Fax codes can spend one bit on a whole row.
uint64_t TiffPixelBudget(TIFF* tif, uint64_t fileBytes, uint32_t width) {
  uint16_t compression = COMPRESSION_NONE, bps = 1, spp = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  const uint64_t bitsPerPixel = std::max<uint64_t>(1, uint64_t(bps) * spp);
  const uint64_t plain = SaturatingMul(fileBytes, 8) / bitsPerPixel;
  switch (compression) {
    case COMPRESSION_NONE: return plain;
    case COMPRESSION_PACKBITS: return SaturatingMul(plain, 64);  // 2 bytes give 128
    case COMPRESSION_LZW: return SaturatingMul(plain, 2731);     // 12 bits give 4096 bytes
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return SaturatingMul(plain, 1032);
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG: return SaturatingMul(fileBytes, 512 * 64);
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: return SaturatingMul(SaturatingMul(fileBytes, 8), width);
    default: return SaturatingMul(plain, uint64_t(1) << 15);  // other codecs: generous
  }
}

// libtiff's RGBA reader over the picture into bitmap, a band of strips or
// tiles at a time so that a stop request is seen between them, stopping at
// the first strip or tile that fails. Returns false when that happened or
// libtiff reported errors meanwhile.
bool ReadRgba(TIFF* tif, TTiffSource& src, TBitmap32& bitmap, bool& alpha,
              const TDecodeOptions& options) {
  char emsg[1024] = {};
  TIFFRGBAImage img;
  if (!TIFFRGBAImageOK(tif, emsg) || !TIFFRGBAImageBegin(&img, tif, 1, emsg)) {
    if (src.firstError.empty()) src.firstError = emsg;
    Fail(src, "cannot decode this kind of TIFF");
  }
  struct TEnd {
    TIFFRGBAImage& img;
    ~TEnd() { TIFFRGBAImageEnd(&img); }
  } end{img};
  img.req_orientation = ORIENTATION_TOPLEFT;
  alpha = img.alpha != 0;
  uint32_t unit = 0;
  if (TIFFIsTiled(tif)) TIFFGetFieldDefaulted(tif, TIFFTAG_TILELENGTH, &unit);
  else TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
  const uint32_t h = uint32_t(bitmap.Height()), w = uint32_t(bitmap.Width());
  // Bands of whole strips, at least 64 rows: each call has a cost of its own.
  // Files stored in another orientation are turned as a whole, in one band.
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  uint32_t band = h;
  if (unit > 0 && unit < h && orientation == ORIENTATION_TOPLEFT)
    band = std::min(h, unit * ((63 + unit) / unit));
  const int before = src.errors;
  for (uint32_t y = 0; y < h; y += band) {
    if (StopRequested(options)) throw EDecodeStopped("TIFF: decoding was stopped");
    const uint32_t rows = std::min(band, h - y);
    img.row_offset = int(y);
    img.col_offset = 0;
    if (!TIFFRGBAImageGet(&img, reinterpret_cast<uint32_t*>(bitmap.ScanLine(int(y))), w, rows) ||
        src.errors != before)
      return false;
  }
  return true;
}

// The common photo layout, 8-bit RGB in strips, read strip by strip straight
// into the bitmap: the general path goes through a raster of another byte
// order and costs two more passes over the picture. Returns false when the
// file is not of that layout; on a broken strip, keeps the rows before it
// and clears the rest.
bool ReadRgbStrips(TIFF* tif, TTiffSource& src, TBitmap32& bitmap, bool& incomplete,
                   const TDecodeOptions& options) {
  uint16_t photometric = 0, bps = 0, spp = 0, planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT;
  uint16_t extraCount = 0;
  uint16_t* extra = nullptr;
  if (TIFFIsTiled(tif) || !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) ||
      photometric != PHOTOMETRIC_RGB)
    return false;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
  if (bps != 8 || spp != 3 || extraCount != 0 || planar != PLANARCONFIG_CONTIG ||
      orientation != ORIENTATION_TOPLEFT)
    return false;
  uint32_t rowsPerStrip = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  const int w = bitmap.Width(), h = bitmap.Height();
  if (rowsPerStrip == 0 || rowsPerStrip > uint32_t(h)) rowsPerStrip = uint32_t(h);
  const uint64_t stripBytes = uint64_t(w) * 3 * rowsPerStrip;
  if (stripBytes > (uint64_t(256) << 20)) return false;  // leave huge strips to libtiff
  std::vector<uint8_t> strip(static_cast<size_t>(stripBytes));
  for (uint32_t y0 = 0, s = 0; y0 < uint32_t(h); y0 += rowsPerStrip, ++s) {
    if (StopRequested(options)) throw EDecodeStopped("TIFF: decoding was stopped");
    const uint32_t rows = std::min(rowsPerStrip, uint32_t(h) - y0);
    const tmsize_t want = tmsize_t(uint64_t(w) * 3 * rows);
    if (TIFFReadEncodedStrip(tif, s, strip.data(), want) < want) {
      if (y0 == 0) Fail(src, "cannot decode the pixel data");
      for (uint32_t y = y0; y < uint32_t(h); ++y) std::fill_n(bitmap.ScanLine(int(y)), w, TColor32(0));
      incomplete = true;
      return true;
    }
    const uint8_t* p = strip.data();
    for (uint32_t y = y0; y < y0 + rows; ++y) {
      TColor32* d = bitmap.ScanLine(int(y));
      for (int x = 0; x < w; ++x, p += 3) d[x] = Color32(p[0], p[1], p[2]);
    }
  }
  return true;
}

// ---- Sample path ------------------------------------------------------------
// Grey, RGB, CMYK and palette pictures whose samples libtiff's RGBA reader
// does not take (12 or 32 bits, signed integers, floats, 16-bit CMYK, RGB of
// 2 or 4 bits, 16-bit palette indices, no Photometric tag) or takes with loss
// (16-bit alpha, which it premultiplies into 8 bits), read block by block
// through the strip and tile interface and brought to 8 bits here.

struct TSampleLayout {
  uint16_t photometric = 0, bps = 0, spp = 0, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
  int colours = 0;     // 1 grey or palette index, 3 RGB, 4 CMYK
  const uint16_t* map[3] = {};  // a palette picture's colour map, 2^bps entries each
  int alphaIndex = -1;  // sample that holds alpha, or -1
  bool associated = false;
  bool tiled = false;
  uint32_t blockW = 0, blockH = 0;  // a tile, or a strip the width of the picture
};

// Reads the layout and says whether the sample path is the one for it.
bool SampleLayout(TIFF* tif, uint32_t width, TSampleLayout& l) {
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.spp);
  // The tag is required, but writers of scientific data leave it out; the
  // sample count tells what they meant.
  const bool noPhotometric = !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric);
  if (noPhotometric) l.photometric = l.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
  switch (l.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE: l.colours = 1; break;
    case PHOTOMETRIC_RGB: l.colours = 3; break;
    case PHOTOMETRIC_PALETTE:
      // Indices of up to 8 bits are libtiff's; wider ones are read here.
      if (l.bps <= 8 || l.bps > 16 || l.format != SAMPLEFORMAT_UINT) return false;
      if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &l.map[0], &l.map[1], &l.map[2])) return false;
      l.colours = 1;
      break;
    case PHOTOMETRIC_SEPARATED: {
      uint16_t inkset = INKSET_CMYK;
      TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
      if (inkset != INKSET_CMYK) return false;
      l.colours = 4;
      break;
    }
    default: return false;
  }
  if (l.spp < l.colours || l.bps == 0) return false;
  uint16_t extraCount = 0;
  uint16_t* extra = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
  if (extraCount > 0 && extra && l.spp > l.colours) {
    // An unspecified extra sample after RGB counts as associated alpha, as
    // libtiff's own reader takes it.
    if (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA ||
        (extra[0] == EXTRASAMPLE_UNSPECIFIED && l.colours == 3)) {
      l.alphaIndex = l.colours;
      l.associated = extra[0] != EXTRASAMPLE_UNASSALPHA;
    }
  }
  const bool plainUint = l.format == SAMPLEFORMAT_UINT &&
                         (l.bps == 1 || l.bps == 2 || l.bps == 4 || l.bps == 8 || l.bps == 16);
  const bool wanted = !plainUint || noPhotometric || (l.colours == 4 && l.bps != 8) ||
                      (l.bps == 16 && l.alphaIndex >= 0) || (l.colours == 3 && l.bps < 8) || l.map[0];
  if (!wanted) return false;
  const bool intOk = l.format == SAMPLEFORMAT_INT && (l.bps == 8 || l.bps == 16 || l.bps == 32) && !l.map[0];
  const bool uintOk = (l.format == SAMPLEFORMAT_UINT && l.bps <= 32) || intOk;
  const bool floatOk = l.format == SAMPLEFORMAT_IEEEFP && (l.bps == 16 || l.bps == 32 || l.bps == 64);
  if (!uintOk && !floatOk) return false;  // signed, complex: left to libtiff, which refuses them clearly
  l.tiled = TIFFIsTiled(tif);
  if (l.tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &l.blockW);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &l.blockH);
  } else {
    l.blockW = width;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &l.blockH);
  }
  return true;
}

float HalfToFloat(uint16_t h) {
  const int exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
  float v;
  if (exponent == 0) v = std::ldexp(float(mantissa), -24);
  else if (exponent == 31) v = mantissa ? 0.0f : INFINITY;
  else v = std::ldexp(float(mantissa | 0x400), exponent - 25);
  return (h & 0x8000) ? -v : v;
}

// Integer sample i of a row of samples, as stored.
uint32_t RawSample(const uint8_t* row, size_t i, const TSampleLayout& l) {
  uint32_t v = 0;
  switch (l.bps) {
    case 8: v = row[i]; break;
    case 16: { uint16_t s; std::memcpy(&s, row + i * 2, 2); v = s; break; }
    case 32: std::memcpy(&v, row + i * 4, 4); break;
    default: {
      // Packed, first sample in the high bits (libtiff has undone FillOrder).
      const uint64_t bit = uint64_t(i) * l.bps;
      for (uint64_t b = bit; b < bit + l.bps; ++b) v = (v << 1) | ((row[b / 8] >> (7 - b % 8)) & 1u);
    }
  }
  return v;
}

// Sample i of a row of samples, as 0..1 (floats clamped, NaN as 0).
double SampleValue(const uint8_t* row, size_t i, const TSampleLayout& l) {
  if (l.format == SAMPLEFORMAT_IEEEFP) {
    double v = 0;
    if (l.bps == 16) {
      uint16_t h;
      std::memcpy(&h, row + i * 2, 2);
      v = HalfToFloat(h);
    } else if (l.bps == 32) {
      float f;
      std::memcpy(&f, row + i * 4, 4);
      v = f;
    } else {
      std::memcpy(&v, row + i * 8, 8);
    }
    return v >= 0 ? std::min(v, 1.0) : 0.0;  // NaN compares false: 0
  }
  const uint32_t v = RawSample(row, i, l);
  if (l.format == SAMPLEFORMAT_INT) {
    // Signed samples: below zero is black, the type's largest value white.
    const int shift = 32 - l.bps;
    const int32_t s = int32_t(v << shift) >> shift;
    return s > 0 ? double(s) / double((uint64_t(1) << (l.bps - 1)) - 1) : 0.0;
  }
  return double(v) / double((uint64_t(1) << l.bps) - 1);
}

// A palette picture's pixel: its index through the colour map.
TColor32 PalettePixel(const uint8_t* row, size_t i, const TSampleLayout& l) {
  const uint32_t index = RawSample(row, i, l);
  return Color32(uint8_t(l.map[0][index] >> 8), uint8_t(l.map[1][index] >> 8), uint8_t(l.map[2][index] >> 8));
}

uint8_t To8(double v) { return uint8_t(v * 255.0 + 0.5); }

TColor32 SamplePixel(const double* s, const TSampleLayout& l) {
  double r, g, b;
  if (l.colours == 1) {
    r = g = b = l.photometric == PHOTOMETRIC_MINISWHITE ? 1.0 - s[0] : s[0];
  } else if (l.colours == 3) {
    r = s[0], g = s[1], b = s[2];
  } else {  // the same simple CMYK mapping as libtiff's 8-bit one
    const double k = 1.0 - s[3];
    r = (1.0 - s[0]) * k, g = (1.0 - s[1]) * k, b = (1.0 - s[2]) * k;
  }
  double a = 1.0;
  if (l.alphaIndex >= 0) {
    a = s[l.alphaIndex];
    if (l.associated && a > 0) r = std::min(1.0, r / a), g = std::min(1.0, g / a), b = std::min(1.0, b / a);
  }
  return Color32(To8(r), To8(g), To8(b), To8(a));
}

// libtiff's reader keeps only the flips of an orientation; so does this one,
// so that a file looks the same whichever path reads it.
void ApplyOrientationFlips(TBitmap32& bitmap, uint16_t orientation) {
  bool h = false, v = false;
  switch (orientation) {
    case ORIENTATION_TOPRIGHT: case ORIENTATION_RIGHTTOP: h = true; break;
    case ORIENTATION_BOTRIGHT: case ORIENTATION_RIGHTBOT: h = v = true; break;
    case ORIENTATION_BOTLEFT: case ORIENTATION_LEFTBOT: v = true; break;
    default: break;
  }
  const int w = bitmap.Width(), ht = bitmap.Height();
  if (h)
    for (int y = 0; y < ht; ++y) std::reverse(bitmap.ScanLine(y), bitmap.ScanLine(y) + w);
  if (v)
    for (int y = 0; y < ht / 2; ++y) std::swap_ranges(bitmap.ScanLine(y), bitmap.ScanLine(y) + w, bitmap.ScanLine(ht - 1 - y));
}

// Reads the picture through the sample path into bitmap (which holds the
// rows within budget). Returns false when the file is not for this path;
// throws when nothing could be read.
bool ReadSamples(TIFF* tif, TTiffSource& src, TBitmap32& bitmap, uint32_t fullHeight, bool& incomplete,
                 const TDecodeOptions& options) {
  const uint32_t w = uint32_t(bitmap.Width()), h = uint32_t(bitmap.Height());
  TSampleLayout l;
  if (!SampleLayout(tif, w, l)) return false;
  if (!l.tiled && (l.blockH == 0 || l.blockH > fullHeight)) l.blockH = fullHeight;
  if (l.blockW == 0 || l.blockH == 0) Fail(src, "the tile size is missing");
  const bool planar = l.planar == PLANARCONFIG_SEPARATE && l.spp > 1;
  const uint32_t used = uint32_t(l.alphaIndex >= 0 ? l.alphaIndex + 1 : l.colours);
  const uint32_t planes = planar ? used : 1;
  const uint64_t perPixel = planar ? 1 : l.spp;
  const uint64_t rowBytes = (uint64_t(l.blockW) * perPixel * l.bps + 7) / 8;
  const uint64_t blockBytes = SaturatingMul(rowBytes, l.blockH);
  // As the RGB strip path: a strip or tile this large is not an honest one.
  if (SaturatingMul(blockBytes, planes) > (uint64_t(256) << 20)) Fail(src, "a strip or tile is too large");
  // Only the planes the pixels use are read: colours and alpha.
  std::vector<std::vector<uint8_t>> buffers(planes, std::vector<uint8_t>(size_t(blockBytes)));
  bitmap.Clear(0);  // what a broken block leaves is transparent
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  bool anyRead = false;
  double s[64];
  const uint32_t maxSamples = std::min<uint32_t>(used, 64);
  for (uint32_t y0 = 0; y0 < h; y0 += l.blockH) {
    if (StopRequested(options)) throw EDecodeStopped("TIFF: decoding was stopped");
    for (uint32_t x0 = 0; x0 < w; x0 += l.blockW) {
      bool ok = true;
      const uint32_t rows = std::min(l.blockH, fullHeight - y0);
      const tmsize_t want = tmsize_t(l.tiled ? blockBytes : rowBytes * rows);
      for (uint32_t p = 0; p < buffers.size() && ok; ++p) {
        const tmsize_t got =
            l.tiled ? TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, uint16_t(p)), buffers[p].data(), want)
                    : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y0, uint16_t(p)), buffers[p].data(), want);
        ok = got >= want;
      }
      if (!ok) {
        incomplete = true;
        continue;
      }
      anyRead = true;
      const uint32_t xEnd = std::min(w, x0 + l.blockW), yEnd = std::min(h, y0 + l.blockH);
      for (uint32_t y = y0; y < yEnd; ++y) {
        TColor32* d = bitmap.ScanLine(int(y));
        const size_t rowOffset = size_t(rowBytes) * (y - y0);
        for (uint32_t x = x0; x < xEnd; ++x) {
          const size_t px = x - x0;
          if (l.map[0]) {
            d[x] = PalettePixel(buffers[0].data() + rowOffset, planar ? px : px * l.spp, l);
            continue;
          }
          for (uint32_t k = 0; k < maxSamples; ++k)
            s[k] = planar ? SampleValue(buffers[k].data() + rowOffset, px, l)
                          : SampleValue(buffers[0].data() + rowOffset, px * l.spp + k, l);
          d[x] = SamplePixel(s, l);
        }
      }
    }
  }
  if (!anyRead) Fail(src, "cannot decode the pixel data");
  ApplyOrientationFlips(bitmap, orientation);
  return true;
}

class TTiffReader final : public TPictureReader {
 public:
  TTiffReader() { SilenceGlobalHandlers(); }
  std::string Name() const override { return "TIFF"; }
  TDecodeResult Load(TByteSpan bytes, TBitmap32& bitmap,
                     const TDecodeOptions& options) const override {
    return DecodeTiff(bytes, bitmap, options);
  }
  TPictureSize QuerySize(TByteSpan bytes) const override { return QueryTiffSize(bytes); }
};

// Opens the first directory of bytes; throws when it cannot.
void OpenTiff(TByteSpan bytes, TTiffSource& src, TTiffHandles& h) {
  if (bytes.empty()) throw EImageError("TIFF: the file is empty");
  SilenceGlobalHandlers();
  src.bytes = bytes;
  tCurrent = &src;
  TIFFOpenOptionsSetErrorHandlerExtR(h.options, OwnError, &src);
  TIFFOpenOptionsSetWarningHandlerExtR(h.options, OwnWarning, nullptr);
  // Strip buffers of hostile files may claim any size; the largest honest one
  // is a whole uncompressed picture.
  TIFFOpenOptionsSetMaxSingleMemAlloc(h.options, tmsize_t(kMaxImageBytes) + (tmsize_t(64) << 20));
  h.tif = TIFFClientOpenExt("picture", "r", &src, ReadProc, WriteProc, SeekProc, CloseProc,
                            SizeProc, MapProc, UnmapProc, h.options);
  if (!h.tif) Fail(src, "not a TIFF file");
}

// Pixels stored in the space of an embedded profile are brought to sRGB.
void ToSrgb(TIFF* tif, TBitmap32& bitmap) {
  uint32_t count = 0;
  const void* data = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &count, &data) && data && count > 0)
    ConvertToSrgb(bitmap, {static_cast<const uint8_t*>(data), count});
}

TPictureSize ReadTiffSize(TIFF* tif, TTiffSource& src) {
  uint32_t w = 0, h = 0;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h))
    Fail(src, "the picture size is missing");
  CheckImageSize(w, h, "TIFF");
  return {int(w), int(h)};
}

}  // namespace

TDecodeResult DecodeTiff(TByteSpan bytes, TBitmap32& bitmap, const TDecodeOptions& options) {
  TTiffSource src;
  TTiffHandles h;
  OpenTiff(bytes, src, h);
  const TPictureSize size = ReadTiffSize(h.tif, src);
  const int rows = RowsWithinBudget(
      size.Width, size.Height, TiffPixelBudget(h.tif, bytes.size(), uint32_t(size.Width)), "TIFF");
  bool incomplete = rows < size.Height;
  bitmap.SetSize(size.Width, rows);
  if (ReadRgbStrips(h.tif, src, bitmap, incomplete, options) ||
      ReadSamples(h.tif, src, bitmap, uint32_t(size.Height), incomplete, options)) {
    ToSrgb(h.tif, bitmap);
    bitmap.Changed();
    return {incomplete};
  }
  bool alpha = false;
  if (!ReadRgba(h.tif, src, bitmap, alpha, options)) {
    // A strip or tile failed: what came before it is shown, and the rest is
    // to be transparent rather than whatever the memory held. Clearing costs
    // a pass over the picture, so only broken files pay it, by a second read.
    bitmap.Clear(0);
    ReadRgba(h.tif, src, bitmap, alpha, options);
    bool any = false;
    const TColor32* p = bitmap.Bits();
    for (size_t i = 0, n = bitmap.PixelCount(); i < n && !any; ++i) any = p[i] != 0;
    if (!any) Fail(src, "cannot decode the pixel data");
    alpha = true;  // the missing parts are transparent
    incomplete = true;
  }
  ToWorkingLayout(bitmap, alpha);
  ToSrgb(h.tif, bitmap);
  bitmap.Changed();
  return {incomplete};
}

TPictureSize QueryTiffSize(TByteSpan bytes) {
  TTiffSource src;
  TTiffHandles h;
  OpenTiff(bytes, src, h);
  return ReadTiffSize(h.tif, src);
}

std::unique_ptr<TPictureReader> MakeTiffReader(std::string_view) {
  return std::make_unique<TTiffReader>();
}

}  // namespace lumaro
