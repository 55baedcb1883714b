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

// One pass of libtiff's RGBA reader over the whole picture into bitmap,
// stopping at the first strip or tile that fails. Returns false when that
// happened or libtiff reported errors meanwhile.
bool ReadRgba(TIFF* tif, TTiffSource& src, TBitmap32& bitmap, bool& alpha) {
  char emsg[1024] = {};
  TIFFRGBAImage img;
  if (!TIFFRGBAImageOK(tif, emsg) || !TIFFRGBAImageBegin(&img, tif, 1, emsg)) {
    if (src.firstError.empty()) src.firstError = emsg;
    Fail(src, "cannot decode this kind of TIFF");
  }
  img.req_orientation = ORIENTATION_TOPLEFT;
  const int before = src.errors;
  const int ok = TIFFRGBAImageGet(&img, reinterpret_cast<uint32_t*>(bitmap.Bits()),
                                  uint32_t(bitmap.Width()), uint32_t(bitmap.Height()));
  alpha = img.alpha != 0;
  TIFFRGBAImageEnd(&img);
  return ok && src.errors == before;
}

// The common photo layout, 8-bit RGB in strips, read strip by strip straight
// into the bitmap: the general path goes through a raster of another byte
// order and costs two more passes over the picture. Returns false when the
// file is not of that layout; on a broken strip, keeps the rows before it
// and clears the rest.
bool ReadRgbStrips(TIFF* tif, TTiffSource& src, TBitmap32& bitmap) {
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
    const uint32_t rows = std::min(rowsPerStrip, uint32_t(h) - y0);
    const tmsize_t want = tmsize_t(uint64_t(w) * 3 * rows);
    if (TIFFReadEncodedStrip(tif, s, strip.data(), want) < want) {
      if (y0 == 0) Fail(src, "cannot decode the pixel data");
      for (uint32_t y = y0; y < uint32_t(h); ++y) std::fill_n(bitmap.ScanLine(int(y)), w, TColor32(0));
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
  void Load(TByteSpan bytes, TBitmap32& bitmap) const override { DecodeTiff(bytes, bitmap); }
};

}  // namespace

void DecodeTiff(TByteSpan bytes, TBitmap32& bitmap) {
  if (bytes.empty()) throw EImageError("TIFF: the file is empty");
  SilenceGlobalHandlers();
  TTiffSource src;
  src.bytes = bytes;
  TTiffHandles h;
  tCurrent = &src;
  TIFFOpenOptionsSetErrorHandlerExtR(h.options, OwnError, &src);
  TIFFOpenOptionsSetWarningHandlerExtR(h.options, OwnWarning, nullptr);
  // Strip buffers of hostile files may claim any size; the largest honest one
  // is a whole uncompressed picture.
  TIFFOpenOptionsSetMaxSingleMemAlloc(h.options, tmsize_t(kMaxImageBytes) + (tmsize_t(64) << 20));
  h.tif = TIFFClientOpenExt("picture", "r", &src, ReadProc, WriteProc, SeekProc, CloseProc,
                            SizeProc, MapProc, UnmapProc, h.options);
  if (!h.tif) Fail(src, "not a TIFF file");
  uint32_t w = 0, h2 = 0;
  if (!TIFFGetField(h.tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(h.tif, TIFFTAG_IMAGELENGTH, &h2))
    Fail(src, "the picture size is missing");
  CheckImageSize(w, h2, "TIFF");
  bitmap.SetSize(int(w), int(h2));
  if (ReadRgbStrips(h.tif, src, bitmap)) {
    bitmap.Changed();
    return;
  }
  bool alpha = false;
  if (!ReadRgba(h.tif, src, bitmap, alpha)) {
    // A strip or tile failed: what came before it is shown, and the rest is
    // to be transparent rather than whatever the memory held. Clearing costs
    // a pass over the picture, so only broken files pay it, by a second read.
    bitmap.Clear(0);
    ReadRgba(h.tif, src, bitmap, alpha);
    bool any = false;
    const TColor32* p = bitmap.Bits();
    for (size_t i = 0, n = bitmap.PixelCount(); i < n && !any; ++i) any = p[i] != 0;
    if (!any) Fail(src, "cannot decode the pixel data");
    alpha = true;  // the missing parts are transparent
  }
  ToWorkingLayout(bitmap, alpha);
  bitmap.Changed();
}

std::unique_ptr<TPictureReader> MakeTiffReader(std::string_view) {
  return std::make_unique<TTiffReader>();
}

}  // namespace lumaro
