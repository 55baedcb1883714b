#include "picture/formats/PngReader.h"

#include <png.h>

#include <csetjmp>
#include <exception>
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/FileIO.h"
#include "picture/ColorManage.h"

namespace lumaro {

namespace {

// State the decode shares with libpng's callbacks; it lives outside the
// setjmp frame so that nothing in it is lost when libpng jumps back.
struct TPngSource {
  uint64_t fileSize = 0;  // bounds what the file can fill
  char message[200] = {};
  png_structp png = nullptr;
  png_infop info = nullptr;
  const TDecodeOptions* options = nullptr;
  TBitmap32* bitmap = nullptr;
  std::exception_ptr failure;  // thrown by our code inside a callback
  uint32_t height = 0;      // as the header says
  uint32_t rowsWanted = 0;  // allocated: those the file's bytes can fill
  uint32_t rowsDone = 0;    // final rows delivered
  int passes = 1;
  std::vector<uint8_t> icc;  // the iCCP chunk's profile, unless sRGB says otherwise
  bool started = false;
  bool finished = false;
  ~TPngSource() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

[[noreturn]] void PngError(png_structp png, png_const_charp msg) {
  auto* src = static_cast<TPngSource*>(png_get_error_ptr(png));
  std::snprintf(src->message, sizeof src->message, "%s", msg);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

TPngSource& SourceOf(png_structp png) {
  return *static_cast<TPngSource*>(png_get_progressive_ptr(png));
}

// Our exceptions must not cross libpng's C frames: they are kept and thrown
// again once libpng has returned.
template <class F>
void Guarded(png_structp png, F body) {
  TPngSource& src = SourceOf(png);
  bool failed = false;
  try {
    body(src);
  } catch (...) {
    src.failure = std::current_exception();
    failed = true;
  }
  // Out of the handler first: a jump out of a catch block never ends the
  // catch, and the exception it holds is never freed.
  if (failed) png_longjmp(png, 1);
}

void PngInfo(png_structp png, png_infop info) {
  Guarded(png, [&](TPngSource& src) {
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    CheckImageSize(width, height, "PNG");
    // An sRGB chunk wins over an embedded profile: the pixels are sRGB.
    png_charp name = nullptr;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    int compression = 0;
    if (!png_get_valid(png, info, PNG_INFO_sRGB) &&
        png_get_iCCP(png, info, &name, &compression, &profile, &profileSize) == PNG_INFO_iCCP && profile)
      src.icc.assign(profile, profile + profileSize);
    // Deflate turns one byte into at most 1032, and every row starts with a
    // filter byte: rows past what the file could fill are not allocated.
    const int channels = png_get_channels(png, info);
    const uint64_t rowBytes = 1 + (uint64_t(width) * uint64_t(channels) * uint64_t(depth) + 7) / 8;
    const uint64_t fillable = SaturatingMul(src.fileSize, 1032) / rowBytes;
    if (fillable < height && interlace != PNG_INTERLACE_NONE)
      throw EImageError("PNG: the file is too small for its picture size");
    src.height = height;
    src.rowsWanted =
        uint32_t(RowsWithinBudget(width, height, SaturatingMul(fillable, width), "PNG"));

    // Everything becomes 8-bit B, G, R, A bytes: one little-endian ARGB word.
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
      png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);  // no effect when alpha is present
    src.passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 4) png_error(png, "unexpected row layout");
    src.bitmap->SetSize(int(width), int(src.rowsWanted));
    src.started = true;
  });
}

void PngRow(png_structp png, png_bytep row, png_uint_32 y, int pass) {
  Guarded(png, [&](TPngSource& src) {
    ThrowIfStopped(*src.options, "PNG");
    if (y >= src.rowsWanted) return;
    // Interlaced rows build up over the passes in the bitmap itself; the
    // last pass visits every row, with no data for those already final.
    if (row)
      png_progressive_combine_row(png, reinterpret_cast<png_bytep>(src.bitmap->ScanLine(int(y))),
                                  row);
    if (pass == src.passes - 1) src.rowsDone = y + 1;
  });
}

void PngEnd(png_structp png, png_infop) { SourceOf(png).finished = true; }

// In pieces, so that rows past the allocated ones end the feeding early.
constexpr size_t kPiece = 64 * 1024;

// Feeds the file to libpng's progressive reader, which hands over every row
// as soon as its data is there: a file cut short still gives the rows before
// the cut. piece(pos, n) gives n bytes of the file from pos. Returns false
// with the reason in src.message or src.failure.
template <class TPiece>
bool RunDecode(TPngSource& src, TPiece piece) {
  png_structp png = src.png;
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_progressive_read_fn(png, &src, PngInfo, PngRow, PngEnd);
  // Pictures in the viewer may be large; libpng's default 1,000,000 limit on
  // width and height is replaced by our own size check.
  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  png_set_chunk_malloc_max(png, 64u << 20);
  for (uint64_t pos = 0; pos < src.fileSize && !src.finished; pos += kPiece) {
    if (src.started && src.rowsDone >= src.rowsWanted && src.passes == 1) break;
    const TByteSpan bytes = piece(pos, size_t(std::min<uint64_t>(kPiece, src.fileSize - pos)));
    if (bytes.empty()) break;  // the file shrank meanwhile: it ends here
    png_process_data(png, src.info, const_cast<png_bytep>(bytes.data()), bytes.size());
  }
  return true;
}

// The decode of a file of fileSize bytes whose first bytes are head, fed
// through piece (see RunDecode).
template <class TPiece>
TDecodeResult DecodePngFrom(TByteSpan head, uint64_t fileSize, TPiece piece, TBitmap32& bitmap,
                            const TDecodeOptions& options) {
  if (fileSize == 0) throw EImageError("PNG: the file is empty");
  if (!IsPng(head)) throw EImageError("PNG: not a PNG file (signature missing)");
  // A PNG starts with its IHDR chunk; libpng's progressive reader lets other
  // chunks come first, which would give a picture whose size the header
  // query does not know.
  QueryPngSize(head);
  TPngSource src;
  src.fileSize = fileSize;
  src.options = &options;
  src.bitmap = &bitmap;
  src.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, PngError, PngWarning);
  if (!src.png) throw EImageError("PNG: out of memory");
  src.info = png_create_info_struct(src.png);
  if (!src.info) throw EImageError("PNG: out of memory");
  const bool ran = RunDecode(src, piece);
  if (src.failure) std::rethrow_exception(src.failure);
  // The chunks after the pixels (text, time) are of no use to the viewer, and
  // a file cut right after its pixel data still shows. Rows of a plain file
  // that arrived are shown, the rest transparent; an interlaced file has no
  // final row until its last pass.
  if (src.rowsDone == 0 || (src.passes > 1 && src.rowsDone < src.rowsWanted))
    throw EImageError(std::string("PNG: ") +
                      (ran ? "the file ends early (truncated)" : src.message));
  for (uint32_t y = src.rowsDone; y < src.rowsWanted; ++y)
    std::fill_n(bitmap.ScanLine(int(y)), bitmap.Width(), TColor32(0));
  if (!ConvertToSrgb(bitmap, src.icc)) bitmap.Changed();
  return {src.rowsDone < src.height};
}

// The file read a piece at a time: no copy of the whole file is held beside
// the picture.
TDecodeResult DecodePngFile(const std::string& path, TBitmap32& bitmap, const TDecodeOptions& options) {
  uint64_t size = 0;
  TFileHandle file;
  std::vector<uint8_t> buffer(kPiece);
  const auto piece = [&](uint64_t pos, size_t n) {
    try {
      return TByteSpan(buffer.data(), ReadAt(file.Get(), pos, buffer.data(), n, path));
    } catch (const EFileError& e) {
      throw EImageError(std::string("PNG: ") + e.what());
    }
  };
  try {
    file = OpenRegularFile(path, size);
  } catch (const EFileError& e) {
    throw EImageError(std::string("PNG: ") + e.what());
  }
  // The signature and IHDR, checked before the feeding starts; libpng is
  // then fed from the start again.
  const std::vector<uint8_t> head(buffer.begin(), buffer.begin() + ptrdiff_t(piece(0, size_t(std::min<uint64_t>(size, 64))).size()));
  return DecodePngFrom(head, size, piece, bitmap, options);
}

class TPngReader final : public TPictureReader {
 public:
  std::string Name() const override { return "PNG"; }
  TDecodeResult Load(TByteSpan bytes, TBitmap32& bitmap,
                     const TDecodeOptions& options) const override {
    return DecodePng(bytes, bitmap, options);
  }
  TPictureSize QuerySize(TByteSpan bytes) const override { return QueryPngSize(bytes); }
  THeadRead SizeQueryHead() const override { return kNearStart; }
  bool LoadStreamed(const std::string& path, TBitmap32& bitmap, const TDecodeOptions& options,
                    TDecodeResult& result) const override {
    result = DecodePngFile(path, bitmap, options);
    return true;
  }
};

}  // namespace

bool IsPng(TByteSpan bytes) { return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0; }

TDecodeResult DecodePng(TByteSpan bytes, TBitmap32& bitmap, const TDecodeOptions& options) {
  if (bytes.empty()) throw EImageError("PNG: the file is empty");
  return DecodePngFrom(bytes, bytes.size(), [&](uint64_t pos, size_t n) { return bytes.subspan(size_t(pos), n); },
                       bitmap, options);
}

TPictureSize QueryPngSize(TByteSpan bytes) {
  TByteReader r(bytes, "PNG");
  if (!IsPng(bytes)) r.Fail("not a PNG file (signature missing)");
  r.Seek(8);
  const uint32_t length = r.U32BE();
  const TByteSpan type = r.Take(4);
  if (length < 8 || std::memcmp(type.data(), "IHDR", 4) != 0) r.Fail("the IHDR chunk is missing");
  const uint32_t w = r.U32BE(), h = r.U32BE();
  if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX)
    r.Fail("bad picture size " + std::to_string(w) + " x " + std::to_string(h));
  return {int(w), int(h)};
}

std::unique_ptr<TPictureReader> MakePngReader(std::string_view) {
  return std::make_unique<TPngReader>();
}

}  // namespace lumaro
