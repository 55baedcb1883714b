/*
 * Converts between three-byte blue, green, red rows and 32-bit pixels. Expanding a row or a whole
 * picture goes through one routine that picks the SSSE3 or the plain loop at run time, with the
 * same result. SetSize gives the rows their memory, so it comes before any packing.
 */
#include "picture/PackedBitmap.h"

#include <utility>

#include "base/RowWorkers.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LUMARO_X86 1
#endif

namespace lumaro {

namespace {

void ExpandScalar(const uint8_t* src, TColor32* dst, size_t n) {
  for (size_t i = 0; i < n; ++i, src += 3)
    dst[i] = 0xff000000u | TColor32(src[0]) | (TColor32(src[1]) << 8) | (TColor32(src[2]) << 16);
}

#if LUMARO_X86
// Four pixels a step: twelve bytes shuffled into four words and made opaque.
// Each load reads 16 bytes, so the last steps are left to the plain loop.
__attribute__((target("ssse3"))) void ExpandSsse3(const uint8_t* src, TColor32* dst, size_t n) {
  // An index of -1 makes the shuffle write a zero byte, leaving the alpha place clear for the OR
  // with opaque.
  const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
  size_t i = 0;
  // Six pixels left means 18 bytes, enough for the 16-byte load; five would be 15, one short. With
  // n = 10 the steps start at 0 and 4, and the plain loop does the last two pixels.
  for (; i + 6 <= n; i += 4) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_or_si128(_mm_shuffle_epi8(in, order), opaque));
  }
  ExpandScalar(src + i * 3, dst + i, n - i);
}

bool HaveSsse3() {
  static const bool have = __builtin_cpu_supports("ssse3");
  return have;
}
#endif

void Expand(const uint8_t* src, TColor32* dst, size_t n) {
#if LUMARO_X86
  if (HaveSsse3()) {
    ExpandSsse3(src, dst, n);
    return;
  }
#endif
  ExpandScalar(src, dst, n);
}

}  // namespace

TPackedBitmap::TPackedBitmap(TPackedBitmap&& other) noexcept { Swap(other); }

TPackedBitmap& TPackedBitmap::operator=(TPackedBitmap&& other) noexcept {
  if (this != &other) {
    // Emptying this one first means the swap leaves other empty, not holding the old picture.
    Release();
    Swap(other);
  }
  return *this;
}

void TPackedBitmap::SetSize(int width, int height) {
  // A zero side empties the picture but keeps the buffer for a later SetSize.
  if (width == 0 || height == 0) {
    width_ = height_ = 0;
    return;
  }
  CheckImageSize(width, height, "Bitmap");
  // Widened before multiplying, so the product is not formed in int.
  const size_t bytes = size_t(width) * size_t(height) * 3;
  if (bytes > buffer_.Size()) {
    buffer_.Reset();
    buffer_ = THugeBuffer(bytes);
  }
  width_ = width;
  height_ = height;
}

void TPackedBitmap::Release() {
  buffer_.Reset();
  width_ = height_ = 0;
}

void TPackedBitmap::Swap(TPackedBitmap& other) noexcept {
  std::swap(buffer_, other.buffer_);
  std::swap(width_, other.width_);
  std::swap(height_, other.height_);
}

void TPackedBitmap::ExpandRow(int y, TColor32* out) const { Expand(ScanLine(y), out, size_t(width_)); }

void TPackedBitmap::PackRow(int y, const TColor32* in) {
  uint8_t* p = ScanLine(y);
  for (int x = 0; x < width_; ++x, p += 3) {
    p[0] = BlueOf(in[x]);
    p[1] = GreenOf(in[x]);
    p[2] = RedOf(in[x]);
  }
}

void TPackedBitmap::ExpandTo(TBitmap32& out) const {
  out.SetSize(width_, height_);
  if (Empty()) return;
  const size_t w = size_t(width_);
  // Rows are contiguous in both, so a chunk of rows is one run of pixels.
  ForRowChunks(height_, w, [&](int y0, int y1) {
    // One call per chunk, so the plain loop finishes each chunk, not each row.
    Expand(ScanLine(y0), out.ScanLine(y0), w * size_t(y1 - y0));
  });
  out.Changed();
}

}  // namespace lumaro
