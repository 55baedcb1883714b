#include "view/formats/TiffReader.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <algorithm>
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
  if (ReadRgbStrips(h.tif, src, bitmap, incomplete, options)) {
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
