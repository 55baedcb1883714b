#include "picture/formats/JpegWriter.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <cstdlib>

#include "base/FileIO.h"

namespace lumaro {

namespace {

struct TJpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TJpegError*>(cinfo->err);
  cinfo->err->format_message(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Everything the encode touches lives here, outside the setjmp frame, so that
// a longjmp out of the library leaves nothing to unwind.
struct TJpegSink {
  jpeg_compress_struct cinfo{};
  TJpegError err{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  bool created = false;
  ~TJpegSink() {
    if (created) jpeg_destroy_compress(&cinfo);
    std::free(buffer);
  }
};

bool RunEncode(TJpegSink& s, const TBitmap32& bitmap, int quality, std::span<const uint8_t> exif) {
  s.cinfo.err = jpeg_std_error(&s.err.mgr);
  s.err.mgr.error_exit = JpegErrorExit;
  if (setjmp(s.err.jump)) return false;
  jpeg_create_compress(&s.cinfo);
  s.created = true;
  jpeg_mem_dest(&s.cinfo, &s.buffer, &s.size);
  s.cinfo.image_width = JDIMENSION(bitmap.Width());
  s.cinfo.image_height = JDIMENSION(bitmap.Height());
  // A pixel word stored little-endian is blue, green, red, alpha.
  s.cinfo.input_components = 4;
  s.cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&s.cinfo);
  jpeg_set_quality(&s.cinfo, quality, TRUE);
  if (!exif.empty()) s.cinfo.write_JFIF_header = FALSE;
  jpeg_start_compress(&s.cinfo, TRUE);
  if (!exif.empty()) jpeg_write_marker(&s.cinfo, JPEG_APP0 + 1, exif.data(), unsigned(exif.size()));
  while (s.cinfo.next_scanline < s.cinfo.image_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(
        const_cast<TColor32*>(bitmap.ScanLine(int(s.cinfo.next_scanline))));
    jpeg_write_scanlines(&s.cinfo, &row, 1);
  }
  jpeg_finish_compress(&s.cinfo);
  return true;
}

}  // namespace

std::vector<uint8_t> EncodeJpeg(const TBitmap32& bitmap, int quality, std::span<const uint8_t> exif) {
  if (bitmap.Empty()) throw EImageError("JPEG: the picture is empty");
  // The format's sides are 16-bit numbers.
  if (bitmap.Width() > 65500 || bitmap.Height() > 65500)
    throw EImageError("JPEG: the picture is too large for the format");
  // A segment's length is a 16-bit number that counts itself.
  if (exif.size() > 65533) throw EImageError("JPEG: the EXIF block is too large for a segment");
  TJpegSink sink;
  if (!RunEncode(sink, bitmap, quality, exif)) throw EImageError(std::string("JPEG: ") + sink.err.message);
  return std::vector<uint8_t>(sink.buffer, sink.buffer + sink.size);
}

void WriteJpeg(const TBitmap32& bitmap, const std::string& path, int quality, std::span<const uint8_t> exif) {
  const std::vector<uint8_t> bytes = EncodeJpeg(bitmap, quality, exif);
  WriteFileAtomic(path, bytes);
}

}  // namespace lumaro
