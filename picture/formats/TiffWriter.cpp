/*
 * Encodes a bitmap as a single-picture TIFF in memory, then hands the finished bytes to
 * WriteFileAtomic. libtiff works on one TTiffSink through the client callbacks, which share its
 * byte vector and position, and the error handler leaves its first message there for Fail to
 * throw. EncodeTiff sets the fields first, then writes the rows from top to bottom, then the
 * directory, and closes the handle before it gives the bytes away. A failed row or directory
 * throws, so WriteTiff does not reach the disk with a partial file.
 */
#include "picture/formats/TiffWriter.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/FileIO.h"
#include "picture/formats/ImageOut.h"

namespace lumaro {

namespace {

// The file grows in memory; libtiff seeks back to patch the directory offset.
struct TTiffSink {
  std::vector<uint8_t> bytes;
  uint64_t pos = 0;
  std::string firstError;
};

// Keeps the first message only, cut to 255 characters. Returning 1 tells libtiff that the message
// is handled, so its global handler is not called as well.
int SinkError(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* sink = static_cast<TTiffSink*>(user);
  if (sink->firstError.empty()) {
    char text[256];
    std::vsnprintf(text, sizeof text, fmt, ap);
    sink->firstError = text;
  }
  return 1;
}

int SinkWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// A read at or past the end gives 0, and one that crosses the end gives what is left: 10 bytes
// asked at position 95 of 100 give 5.
tmsize_t ReadProc(thandle_t h, void* out, tmsize_t count) {
  auto* s = static_cast<TTiffSink*>(h);
  if (count <= 0 || s->pos >= s->bytes.size()) return 0;
  const uint64_t n = std::min<uint64_t>(uint64_t(count), s->bytes.size() - s->pos);
  std::memcpy(out, s->bytes.data() + s->pos, size_t(n));
  s->pos += n;
  return tmsize_t(n);
}

tmsize_t WriteProc(thandle_t h, void* data, tmsize_t count) {
  auto* s = static_cast<TTiffSink*>(h);
  if (count < 0) return -1;
  const uint64_t end = s->pos + uint64_t(count);
  // Grows only when the write passes the end, so patching earlier bytes keeps the size. After a
  // seek beyond the end, resize fills the gap with zeros.
  if (end > s->bytes.size()) s->bytes.resize(size_t(end));
  std::memcpy(s->bytes.data() + s->pos, data, size_t(count));
  s->pos = end;
  return count;
}

toff_t SeekProc(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<TTiffSink*>(h);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = s->pos;
  if (whence == SEEK_END) base = s->bytes.size();
  // off is unsigned, so a negative offset arrives as a huge number and the addition wraps to the
  // right position.
  s->pos = base + off;
  return s->pos;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<TTiffSink*>(h)->bytes.size(); }
// Returning 0 says that mapping is unavailable, so libtiff goes through ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

struct TTiffHandles {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFF* tif = nullptr;
  ~TTiffHandles() {
    if (tif) TIFFClose(tif);
    TIFFOpenOptionsFree(options);
  }
};

[[noreturn]] void Fail(const TTiffSink& sink, const char* fallback) {
  throw EImageError("TIFF: " + (sink.firstError.empty() ? std::string(fallback) : sink.firstError));
}

}  // namespace

std::vector<uint8_t> EncodeTiff(const TBitmap32& bitmap) {
  if (bitmap.Empty()) throw EImageError("TIFF: the picture is empty");
  TTiffSink sink;
  // Declared after sink so that it is destroyed first: on a throw, TIFFClose may still write
  // through the callbacks.
  TTiffHandles h;
  TIFFOpenOptionsSetErrorHandlerExtR(h.options, SinkError, &sink);
  TIFFOpenOptionsSetWarningHandlerExtR(h.options, SinkWarning, nullptr);
  h.tif = TIFFClientOpenExt("picture", "w", &sink, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                            MapProc, UnmapProc, h.options);
  if (!h.tif) Fail(sink, "cannot start the file");
  const bool alpha = HasTransparency(bitmap);
  const int samples = alpha ? 4 : 3;
  TIFF* tif = h.tif;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(bitmap.Width()));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(bitmap.Height()));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  // The compression comes before the predictor, a field libtiff knows only once the LZW codec is
  // chosen.
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // Differences between neighbours compress far better than raw samples.
  TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  if (alpha) {
    const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  const uint32_t rowBytes = uint32_t(bitmap.Width()) * uint32_t(samples);
  // The default strip height follows from the bytes in a row, so the width, samples and depth must
  // be set by now.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));

  std::vector<uint8_t> row(rowBytes);
  for (int y = 0; y < bitmap.Height(); ++y) {
    const TColor32* src = bitmap.ScanLine(y);
    uint8_t* dst = row.data();
    for (int x = 0; x < bitmap.Width(); ++x) {
      *dst++ = RedOf(src[x]);
      *dst++ = GreenOf(src[x]);
      *dst++ = BlueOf(src[x]);
      if (alpha) *dst++ = AlphaOf(src[x]);
    }
    if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0) Fail(sink, "cannot write a row");
  }
  if (!TIFFWriteDirectory(tif)) Fail(sink, "cannot write the directory");
  TIFFClose(h.tif);
  // Cleared so that the destructor does not close it a second time.
  h.tif = nullptr;
  return std::move(sink.bytes);
}

void WriteTiff(const TBitmap32& bitmap, const std::string& path) {
  const std::vector<uint8_t> bytes = EncodeTiff(bitmap);
  WriteFileAtomic(path, bytes);
}

}  // namespace lumaro
