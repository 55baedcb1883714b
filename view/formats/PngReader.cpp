#include "view/formats/PngReader.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace lumaro {

namespace {

// State the decode shares with libpng's callbacks; it lives outside the
// setjmp frame so that nothing in it is lost when libpng jumps back.
struct TPngSource {
  TByteSpan bytes;
  size_t pos = 0;
  char message[200] = {};
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~TPngSource() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

[[noreturn]] void PngError(png_structp png, png_const_charp msg) {
  auto* src = static_cast<TPngSource*>(png_get_error_ptr(png));
  std::snprintf(src->message, sizeof src->message, "%s", msg);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep out, png_size_t count) {
  auto* src = static_cast<TPngSource*>(png_get_io_ptr(png));
  if (count > src->bytes.size() - src->pos) png_error(png, "the file ends early (truncated)");
  std::memcpy(out, src->bytes.data() + src->pos, count);
  src->pos += count;
}

// Returns false with the reason in src.message.
bool RunDecode(TPngSource& src, TBitmap32& bitmap) {
  png_structp png = src.png;
  png_infop info = src.info;
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &src, PngRead);
  // Pictures in the viewer may be large; libpng's default 1,000,000 limit on
  // width and height is replaced by our own size check below.
  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  png_set_chunk_malloc_max(png, 64u << 20);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
  CheckImageSize(width, height, "PNG");

  // Everything becomes 8-bit B, G, R, A bytes: one little-endian ARGB word.
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);  // no effect when alpha is present
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t(width) * 4) png_error(png, "unexpected row layout");

  bitmap.SetSize(int(width), int(height));
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < height; ++y)
      png_read_row(png, reinterpret_cast<png_bytep>(bitmap.ScanLine(int(y))), nullptr);
  // The chunks after the pixels (text, time) are of no use to the viewer, and
  // a file cut right after its pixel data still shows.
  return true;
}

class TPngReader final : public TPictureReader {
 public:
  std::string Name() const override { return "PNG"; }
  void Load(TByteSpan bytes, TBitmap32& bitmap) const override { DecodePng(bytes, bitmap); }
};

}  // namespace

bool IsPng(TByteSpan bytes) { return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0; }

void DecodePng(TByteSpan bytes, TBitmap32& bitmap) {
  if (bytes.empty()) throw EImageError("PNG: the file is empty");
  if (!IsPng(bytes)) throw EImageError("PNG: not a PNG file (signature missing)");
  TPngSource src;
  src.bytes = bytes;
  src.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, PngError, PngWarning);
  if (!src.png) throw EImageError("PNG: out of memory");
  src.info = png_create_info_struct(src.png);
  if (!src.info) throw EImageError("PNG: out of memory");
  if (!RunDecode(src, bitmap)) throw EImageError(std::string("PNG: ") + src.message);
  bitmap.Changed();
}

std::unique_ptr<TPictureReader> MakePngReader(std::string_view) {
  return std::make_unique<TPngReader>();
}

}  // namespace lumaro
