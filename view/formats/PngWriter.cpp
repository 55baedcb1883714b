/*
 * Writes a bitmap to a PNG file with libpng, as RGBA when some pixel is not fully opaque and as
 * RGB otherwise. WritePng opens the file and creates libpng's structures in a TPngSink, whose
 * destructor releases what is still held on exit; RunEncode does the writing. libpng errors land
 * in PngError, which stores the message in the sink and jumps back to the setjmp in RunEncode.
 */
#include "view/formats/PngWriter.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "view/formats/ImageOut.h"

namespace lumaro {

namespace {

struct TPngSink {
  FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  char message[200] = {};
  ~TPngSink() {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (file) std::fclose(file);
  }
};

[[noreturn]] void PngError(png_structp png, png_const_charp msg) {
  auto* sink = static_cast<TPngSink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", msg);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

bool RunEncode(TPngSink& sink, const TBitmap32& bitmap, bool alpha) {
  png_structp png = sink.png;
  // Must come before the libpng calls below, as PngError jumps here instead of returning.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, sink.file);
  png_set_IHDR(png, sink.info, png_uint_32(bitmap.Width()), png_uint_32(bitmap.Height()), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, sink.info);
  // The bitmap's bytes lie in B, G, R, A order, while PNG stores red first.
  png_set_bgr(png);
  if (!alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);  // drop the alpha byte
  for (int y = 0; y < bitmap.Height(); ++y)
    png_write_row(png, reinterpret_cast<png_const_bytep>(bitmap.ScanLine(y)));
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

void WritePng(const TBitmap32& bitmap, const std::string& path) {
  if (bitmap.Empty()) throw EImageError("PNG: the picture is empty");
  TPngSink sink;
  sink.file = std::fopen(path.c_str(), "wb");
  if (!sink.file)
    throw EImageError("PNG: cannot create \"" + path + "\": " + std::strerror(errno));
  sink.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, PngError, PngWarning);
  if (!sink.png) throw EImageError("PNG: out of memory");
  sink.info = png_create_info_struct(sink.png);
  if (!sink.info) throw EImageError("PNG: out of memory");
  if (!RunEncode(sink, bitmap, HasTransparency(bitmap)))
    throw EImageError(std::string("PNG: ") + sink.message);
  // stdio buffers its output, so a full disk may show no earlier than this flush. errno is kept
  // because fclose may change it.
  const bool failed = std::fflush(sink.file) != 0 || std::ferror(sink.file);
  const int e = errno;
  std::fclose(sink.file);
  // Keeps the destructor from closing the file twice.
  sink.file = nullptr;
  if (failed) throw EImageError("PNG: cannot write \"" + path + "\": " + std::strerror(e));
}

}  // namespace lumaro
