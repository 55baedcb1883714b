#include "view/ImageOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumaro {

namespace {

// Where source pixel (x, y) of a w x h picture lands when turned.
inline TColor32* Target(TBitmap32& dst, int x, int y, int w, int h, bool clockwise) {
  return clockwise ? dst.ScanLine(x) + (h - 1 - y) : dst.ScanLine(w - 1 - x) + y;
}

#if defined(__SSE2__)
// Turns the 4 x 4 block of src at (x, y): a transpose of four rows of four
// pixels, the rows taken bottom first for a clockwise turn.
inline void TurnBlock4(const TBitmap32& src, TBitmap32& dst, int x, int y, bool clockwise) {
  const int w = src.Width(), h = src.Height();
  __m128i row[4];
  for (int k = 0; k < 4; ++k) {
    const int sy = clockwise ? y + 3 - k : y + k;
    row[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src.ScanLine(sy) + x));
  }
  const __m128i t0 = _mm_unpacklo_epi32(row[0], row[1]), t1 = _mm_unpacklo_epi32(row[2], row[3]);
  const __m128i t2 = _mm_unpackhi_epi32(row[0], row[1]), t3 = _mm_unpackhi_epi32(row[2], row[3]);
  const __m128i col[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1), _mm_unpacklo_epi64(t2, t3),
                          _mm_unpackhi_epi64(t2, t3)};
  for (int i = 0; i < 4; ++i) {
    // Column x + i of the block becomes one run of four pixels.
    TColor32* out = clockwise ? dst.ScanLine(x + i) + (h - 4 - y) : dst.ScanLine(w - 1 - x - i) + y;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), col[i]);
  }
}
#endif

// Turns src into dst (resized to H x W). Walks square tiles so that the
// source rows a tile reads and the destination rows it writes both stay in
// the first-level cache; a plain column walk misses on every pixel.
void Turn(const TBitmap32& src, TBitmap32& dst, bool clockwise) {
  const int w = src.Width(), h = src.Height();
  dst.SetSize(h, w);
  int w4 = 0, h4 = 0;  // the part covered by whole 4 x 4 blocks
#if defined(__SSE2__)
  w4 = w & ~3;
  h4 = h & ~3;
  constexpr int kTile = 64;
  for (int ty = 0; ty < h4; ty += kTile)
    for (int tx = 0; tx < w4; tx += kTile) {
      const int yEnd = std::min(ty + kTile, h4), xEnd = std::min(tx + kTile, w4);
      for (int y = ty; y < yEnd; y += 4)
        for (int x = tx; x < xEnd; x += 4) TurnBlock4(src, dst, x, y, clockwise);
    }
#endif
  // The strips the blocks leave: the right columns, then the bottom rows.
  for (int y = 0; y < h4; ++y)
    for (int x = w4; x < w; ++x) *Target(dst, x, y, w, h, clockwise) = src.Pixel(x, y);
  for (int y = h4; y < h; ++y)
    for (int x = 0; x < w; ++x) *Target(dst, x, y, w, h, clockwise) = src.Pixel(x, y);
}

void Rotate(TBitmap32& bitmap, TBitmap32& scratch, bool clockwise) {
  if (bitmap.Empty()) return;
  Turn(bitmap, scratch, clockwise);
  // The turned picture takes the working bitmap's place; its listener stays.
  bitmap.Swap(scratch);
  bitmap.Changed();
}

}  // namespace

void RotateRight(TBitmap32& bitmap, TBitmap32& scratch) { Rotate(bitmap, scratch, true); }

void RotateRight(TBitmap32& bitmap) {
  TBitmap32 scratch;
  Rotate(bitmap, scratch, true);
}

void RotateLeft(TBitmap32& bitmap, TBitmap32& scratch) { Rotate(bitmap, scratch, false); }

void RotateLeft(TBitmap32& bitmap) {
  TBitmap32 scratch;
  Rotate(bitmap, scratch, false);
}

void FlipHorizontal(TBitmap32& bitmap) {
  const int w = bitmap.Width();
  for (int y = 0; y < bitmap.Height(); ++y) {
    TColor32* left = bitmap.ScanLine(y);
    TColor32* right = left + w;  // one past the last pixel
#if defined(__SSE2__)
    // Four pixels from each end at a time, each group turned end for end.
    while (right - left >= 8) {
      right -= 4;
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(left), _mm_shuffle_epi32(b, 0x1B));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(right), _mm_shuffle_epi32(a, 0x1B));
      left += 4;
    }
#endif
    std::reverse(left, right);
  }
  bitmap.Changed();
}

void FlipVertical(TBitmap32& bitmap) {
  const int w = bitmap.Width(), h = bitmap.Height();
  const size_t bytes = size_t(w) * sizeof(TColor32);
  std::vector<TColor32> row(size_t(std::max(w, 0)));
  for (int top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
    std::memcpy(row.data(), bitmap.ScanLine(top), bytes);
    std::memcpy(bitmap.ScanLine(top), bitmap.ScanLine(bottom), bytes);
    std::memcpy(bitmap.ScanLine(bottom), row.data(), bytes);
  }
  bitmap.Changed();
}

void Invert(TBitmap32& bitmap) {
  TColor32* p = bitmap.Bits();
  const size_t n = bitmap.PixelCount();
  for (size_t i = 0; i < n; ++i) p[i] ^= 0xFFFFFFFFu;
  bitmap.Changed();
}

void GrayScale(TBitmap32& bitmap) {
  TColor32* p = bitmap.Bits();
  const size_t n = bitmap.PixelCount();
  size_t i = 0;
#if defined(__SSE2__)
  // Four pixels at a time: red and blue sit in the 16-bit halves of one word,
  // green (and alpha) in the other, and one multiply-add per pair of halves
  // forms the weighted sum.
  const __m128i lowBytes = _mm_set1_epi32(0x00FF00FF);
  const __m128i redBlue = _mm_set1_epi32((61 << 16) | 21);
  const __m128i greenOnly = _mm_set1_epi32(174);
  const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i rb = _mm_and_si128(v, lowBytes);
    const __m128i ag = _mm_and_si128(_mm_srli_epi32(v, 8), lowBytes);
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(rb, redBlue), _mm_madd_epi16(ag, greenOnly));
    const __m128i grey = _mm_srli_epi32(sum, 8);
    const __m128i out = _mm_or_si128(_mm_or_si128(grey, _mm_slli_epi32(grey, 8)),
                                     _mm_or_si128(_mm_slli_epi32(grey, 16), opaque));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), out);
  }
#endif
  for (; i < n; ++i) {
    const TColor32 c = p[i];
    // The weights add up to 256, so white stays 255 and the sum fits in 16
    // bits, which lets the loop use 16-bit vector multiplies.
    const uint16_t sum = uint16_t(uint16_t(61 * RedOf(c)) + uint16_t(174 * GreenOf(c)) + uint16_t(21 * BlueOf(c)));
    const uint32_t grey = uint32_t(sum >> 8);
    p[i] = 0xFF000000u | grey | (grey << 8) | (grey << 16);
  }
  bitmap.Changed();
}

std::array<uint8_t, 256> EqualizeTable(const std::array<uint32_t, 256>& lum, uint64_t pixelCount) {
  std::array<uint8_t, 256> table{};
  if (pixelCount == 0) return table;
  // The factor first, in double: 255 * C(v) / N could round differently.
  const double factor = 255.0 / double(pixelCount);
  uint64_t cumulative = 0;
  for (int v = 0; v < 256; ++v) {
    cumulative += lum[v];
    const double t = std::min(255.0, factor * double(cumulative));
    // nearbyint rounds halves to even in the default rounding mode.
    table[v] = uint8_t(std::nearbyint(t));
  }
  return table;
}

// Three table lookups per pixel: the -O3 vectoriser's emulated gathers make
// this loop a third slower than the plain one.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("O2")))
#endif
void Equalize(TBitmap32& bitmap, const std::array<uint32_t, 256>& lum) {
  const std::array<uint8_t, 256> t = EqualizeTable(lum, bitmap.PixelCount());
  // The table spread out to each channel's place in the word.
  uint32_t red[256], green[256];
  for (int v = 0; v < 256; ++v) {
    red[v] = 0xFF000000u | (uint32_t(t[v]) << 16);
    green[v] = uint32_t(t[v]) << 8;
  }
  TColor32* p = bitmap.Bits();
  const size_t n = bitmap.PixelCount();
  for (size_t i = 0; i < n; ++i) {
    const TColor32 c = p[i];
    p[i] = red[RedOf(c)] | green[GreenOf(c)] | t[BlueOf(c)];
  }
  bitmap.Changed();
}

}  // namespace lumaro
