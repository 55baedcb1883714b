/*
 * Encodes a bitmap through libpng into the descriptor WriteFileAtomic provides. WritePng sets up a
 * TPngSink shared by the callbacks: PngWrite gathers output in it, Flush empties it to the file,
 * and PngError stores the message and jumps back into RunEncode. RunEncode turns that jump into
 * false, and WritePng then throws a C++ exception built from the sink.
 */
#include "picture/formats/PngWriter.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "base/FileIO.h"
#include "picture/formats/ImageOut.h"

namespace lumaro {

namespace {

struct TPngSink {
  int fd = -1;
  const std::string* path = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  char message[300] = {};
  // A write to the file that failed, thrown again once out of libpng.
  std::optional<EFileError> fileError;
  // Bytes gathered before they go to the file: libpng hands over small pieces.
  std::vector<uint8_t> pending;
  // Covers success, a thrown error and a png created without its info, so no path frees the
  // structs itself.
  ~TPngSink() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// Our errors must not cross libpng's C frames: a failed write is kept and
// ends the encode as a libpng error.
void Flush(png_structp png) {
  auto* sink = static_cast<TPngSink*>(png_get_io_ptr(png));
  try {
    WriteAll(sink->fd, sink->pending.data(), sink->pending.size(), *sink->path);
    sink->pending.clear();
  } catch (const EFileError& e) {
    sink->fileError = e;
  }
  // Raised only after the catch block has ended: png_error leaves by longjmp, which must not jump
  // out of an active handler.
  if (sink->fileError) png_error(png, sink->fileError->what());
}

void PngWrite(png_structp png, png_bytep data, png_size_t size) {
  auto* sink = static_cast<TPngSink*>(png_get_io_ptr(png));
  sink->pending.insert(sink->pending.end(), data, data + size);
  if (sink->pending.size() >= (size_t(1) << 20)) Flush(png);
}

[[noreturn]] void PngError(png_structp png, png_const_charp msg) {
  auto* sink = static_cast<TPngSink*>(png_get_error_ptr(png));
  // Copied because msg may not outlive the jump; text past 299 characters is cut.
  std::snprintf(sink->message, sizeof sink->message, "%s", msg);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

bool RunEncode(TPngSink& sink, const TBitmap32& bitmap, bool alpha) {
  png_structp png = sink.png;
  // The jump runs no destructors, so keep locals that need one out of this function.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &sink, PngWrite, Flush);
  png_set_IHDR(png, sink.info, png_uint_32(bitmap.Width()), png_uint_32(bitmap.Height()), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, sink.info);
  png_set_bgr(png);
  if (!alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);  // drop the alpha byte
  for (int y = 0; y < bitmap.Height(); ++y)
    png_write_row(png, reinterpret_cast<png_const_bytep>(bitmap.ScanLine(y)));
  png_write_end(png, nullptr);
  // Writes the remainder below 1 MiB. It belongs before the return, while the setjmp above can
  // still catch a failed write.
  Flush(png);
  return true;
}

}  // namespace

void WritePng(const TBitmap32& bitmap, const std::string& path) {
  if (bitmap.Empty()) throw EImageError("PNG: the picture is empty");
  const bool alpha = HasTransparency(bitmap);
  WriteFileAtomic(path, [&](int fd) {
    TPngSink sink;
    sink.fd = fd;
    sink.path = &path;
    sink.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, PngError, PngWarning);
    if (!sink.png) throw EImageError("PNG: out of memory");
    sink.info = png_create_info_struct(sink.png);
    if (!sink.info) throw EImageError("PNG: out of memory");
    if (RunEncode(sink, bitmap, alpha)) return;
    // Checked first so that a failed write reaches the caller as EFileError, not as a PNG error.
    if (sink.fileError) throw *sink.fileError;
    throw EImageError(std::string("PNG: ") + sink.message);
  });
}

}  // namespace lumaro
