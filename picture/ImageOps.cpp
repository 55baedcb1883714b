#include "picture/ImageOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "base/CpuFeatures.h"
#include "base/RowWorkers.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define LUMARO_X86_WIDE 1  // AVX2 and AVX-512 paths, chosen at run time
#endif

namespace lumaro {

namespace {

// Where source pixel (x, y) of a w x h picture lands when turned.
inline TColor32* Target(TBitmap32& dst, int x, int y, int w, int h, bool clockwise) {
  return clockwise ? dst.ScanLine(x) + (h - 1 - y) : dst.ScanLine(w - 1 - x) + y;
}

// A turn is cut into chunks of whole 16-row units of the source, so that
// every chunk but the last holds only whole blocks of either size below.
constexpr int kTurnUnit = 16;
// Square tiles: the source rows a tile reads and the destination rows it
// writes both stay in the first-level cache, and each destination line is
// written whole; a plain column walk misses on every pixel.
constexpr int kTurnTile = 64;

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

// The whole 4 x 4 blocks of source rows [y0, y1) (y1 - y0 a multiple of 4).
void TurnBlocksSse2(const TBitmap32& src, TBitmap32& dst, bool clockwise, int y0, int y1, int wFull) {
  for (int ty = y0; ty < y1; ty += kTurnTile)
    for (int tx = 0; tx < wFull; tx += kTurnTile) {
      const int yEnd = std::min(ty + kTurnTile, y1), xEnd = std::min(tx + kTurnTile, wFull);
      for (int y = ty; y < yEnd; y += 4)
        for (int x = tx; x < xEnd; x += 4) TurnBlock4(src, dst, x, y, clockwise);
    }
}
#endif

#if LUMARO_X86_WIDE
// The same on an 8 x 8 block: eight rows of eight pixels transposed by
// in-lane unpacks and one exchange of 128-bit halves.
template <bool Stream>
__attribute__((target("avx2"))) inline void TurnBlock8(const TBitmap32& src, TBitmap32& dst, int x, int y,
                                                       bool clockwise) {
  const int w = src.Width(), h = src.Height();
  __m256i r[8];
  for (int k = 0; k < 8; ++k) {
    const int sy = clockwise ? y + 7 - k : y + k;
    r[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src.ScanLine(sy) + x));
  }
  __m256i t[8], u[8];
  for (int k = 0; k < 8; k += 2) {
    t[k] = _mm256_unpacklo_epi32(r[k], r[k + 1]);
    t[k + 1] = _mm256_unpackhi_epi32(r[k], r[k + 1]);
  }
  for (int k = 0; k < 8; k += 4) {
    u[k] = _mm256_unpacklo_epi64(t[k], t[k + 2]);
    u[k + 1] = _mm256_unpackhi_epi64(t[k], t[k + 2]);
    u[k + 2] = _mm256_unpacklo_epi64(t[k + 1], t[k + 3]);
    u[k + 3] = _mm256_unpackhi_epi64(t[k + 1], t[k + 3]);
  }
  // u[i] holds columns i (low half) and 4 + i (high half) of rows 0-3, u[4 + i]
  // the same of rows 4-7. The lane selectors must be constants, even in
  // builds that do not unroll loops.
  __m256i col[8];
  for (int i = 0; i < 4; ++i) {
    col[i] = _mm256_permute2x128_si256(u[i], u[4 + i], 0x20);
    col[4 + i] = _mm256_permute2x128_si256(u[i], u[4 + i], 0x31);
  }
  for (int i = 0; i < 8; ++i) {
    TColor32* out = clockwise ? dst.ScanLine(x + i) + (h - 8 - y) : dst.ScanLine(w - 1 - x - i) + y;
    if constexpr (Stream)
      _mm256_stream_si256(reinterpret_cast<__m256i*>(out), col[i]);
    else
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), col[i]);
  }
}

__attribute__((target("avx2"))) void TurnBlocksAvx2(const TBitmap32& src, TBitmap32& dst, bool clockwise, int y0,
                                                    int y1, int wFull) {
  // When every run of 16 turned pixels starts on a cache line, the turned
  // picture bypasses the cache: the lines are written whole, so they need
  // not be read first, and the picture being read keeps the cache. Each pair
  // of blocks below fills 8 lines at once.
  const bool stream = src.Height() % 16 == 0 && y0 % 16 == 0 && (y1 - y0) % 16 == 0 &&
                      reinterpret_cast<uintptr_t>(dst.Bits()) % 64 == 0;
  for (int ty = y0; ty < y1; ty += kTurnTile)
    for (int tx = 0; tx < wFull; tx += kTurnTile) {
      const int yEnd = std::min(ty + kTurnTile, y1), xEnd = std::min(tx + kTurnTile, wFull);
      if (stream) {
        for (int x = tx; x < xEnd; x += 8)
          for (int y = ty; y < yEnd; y += 16) {
            TurnBlock8<true>(src, dst, x, y, clockwise);
            TurnBlock8<true>(src, dst, x, y + 8, clockwise);
          }
      } else {
        for (int y = ty; y < yEnd; y += 8)
          for (int x = tx; x < xEnd; x += 8) TurnBlock8<false>(src, dst, x, y, clockwise);
      }
    }
  // The streamed lines must be out before another thread reads the picture.
  if (stream) _mm_sfence();
}
#endif

// Turns the source rows [y0, y1) of src into dst, which already has the
// turned size. Chunks write disjoint pixels of dst, so they may run at once.
void TurnRows(const TBitmap32& src, TBitmap32& dst, bool clockwise, int y0, int y1) {
  const int w = src.Width(), h = src.Height();
  int block = 1;  // side of the blocks that cover [0, wFull) x [y0, yFull)
#if LUMARO_X86_WIDE
  if (CpuHasAvx2()) block = 8;
#endif
#if defined(__SSE2__)
  if (block == 1) block = 4;
#endif
  const int wFull = w / block * block;
  // Only the last chunk can hold rows below the last whole block.
  const int yFull = std::max(y0, std::min(y1, h / block * block));
#if LUMARO_X86_WIDE
  if (block == 8) TurnBlocksAvx2(src, dst, clockwise, y0, yFull, wFull);
#endif
#if defined(__SSE2__)
  if (block == 4) TurnBlocksSse2(src, dst, clockwise, y0, yFull, wFull);
#endif
  // The strips the blocks leave: the right columns, then the bottom rows.
  for (int y = y0; y < yFull; ++y)
    for (int x = wFull; x < w; ++x) *Target(dst, x, y, w, h, clockwise) = src.Pixel(x, y);
  for (int y = yFull; y < y1; ++y)
    for (int x = 0; x < w; ++x) *Target(dst, x, y, w, h, clockwise) = src.Pixel(x, y);
}

// Turns src into dst (resized to H x W, its memory reused).
void Turn(const TBitmap32& src, TBitmap32& dst, bool clockwise) {
  const int w = src.Width(), h = src.Height();
  dst.SetSize(h, w);
  const int units = (h + kTurnUnit - 1) / kTurnUnit;
  ForRowChunks(RowWorkerCount(units, size_t(w) * kTurnUnit), units, [&](int, int u0, int u1) {
    TurnRows(src, dst, clockwise, u0 * kTurnUnit, std::min(h, u1 * kTurnUnit));
  });
}

void Rotate(TBitmap32& bitmap, TBitmap32& scratch, bool clockwise) {
  if (bitmap.Empty()) return;
  Turn(bitmap, scratch, clockwise);
  scratch.SetAlphaInverted(bitmap.AlphaInverted());
  // The turned picture takes the working bitmap's place; its listener stays,
  // and the old pixels' memory becomes the scratch of the next turn.
  bitmap.Swap(scratch);
  bitmap.Changed();
}

// Each row is read forwards into a buffer, in reverse order, and copied
// back: swapping pairs from both ends walks half of every row backwards, which
// the processor's prefetcher follows poorly. The buffer, one row, stays in
// cache. Returns how many of the row's first pixels are done.
inline int ReverseIntoSse2(const TColor32* row, int w, TColor32* out) {
  int x = 0;
#if defined(__SSE2__)
  for (; x + 4 <= w; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + w - x - 4), _mm_shuffle_epi32(v, 0x1B));
  }
#endif
  return x;
}

#if LUMARO_X86_WIDE
__attribute__((target("avx2"))) int ReverseIntoAvx2(const TColor32* row, int w, TColor32* out) {
  const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + w - x - 8), _mm256_permutevar8x32_epi32(v, reverse));
  }
  return x;
}
#endif

void FlipRows(TBitmap32& bitmap, int y0, int y1) {
  const int w = bitmap.Width();
  std::vector<TColor32> buffer(size_t(std::max(w, 0)));
  TColor32* out = buffer.data();
  for (int y = y0; y < y1; ++y) {
    const TColor32* row = bitmap.ScanLine(y);
    int x = 0;
#if LUMARO_X86_WIDE
    if (CpuHasAvx2()) x = ReverseIntoAvx2(row, w, out);
#endif
    if (x == 0) x = ReverseIntoSse2(row, w, out);
    for (; x < w; ++x) out[w - 1 - x] = row[x];
    std::memcpy(bitmap.ScanLine(y), out, size_t(w) * sizeof(TColor32));
  }
}

void InvertRange(TColor32* p, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] ^= 0xFFFFFFFFu;
}

// The grey of one pixel. The weights add up to 256, so white stays 255 and
// the sum fits in 16 bits, which lets the vector loops use 16-bit multiplies.
inline TColor32 GreyOf(TColor32 c) {
  const uint32_t grey = (61u * RedOf(c) + 174u * GreenOf(c) + 21u * BlueOf(c)) >> 8;
  return 0xFF000000u | grey | (grey << 8) | (grey << 16);
}

void GreyRange(TColor32* p, size_t n) {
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
  for (; i < n; ++i) p[i] = GreyOf(p[i]);
}

#if LUMARO_X86_WIDE
// The same eight pixels at a time; the grey byte is spread over the three
// colour bytes by one byte shuffle.
__attribute__((target("avx2"))) void GreyRangeAvx2(TColor32* p, size_t n) {
  const __m256i lowBytes = _mm256_set1_epi32(0x00FF00FF);
  const __m256i redBlue = _mm256_set1_epi32((61 << 16) | 21);
  const __m256i greenOnly = _mm256_set1_epi32(174);
  const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
  // Byte 1 of each word (the sum's bits 15-8) to bytes 0, 1 and 2.
  const __m256i spread = _mm256_setr_epi8(1, 1, 1, -1, 5, 5, 5, -1, 9, 9, 9, -1, 13, 13, 13, -1,  //
                                          1, 1, 1, -1, 5, 5, 5, -1, 9, 9, 9, -1, 13, 13, 13, -1);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i rb = _mm256_and_si256(v, lowBytes);
    const __m256i ag = _mm256_and_si256(_mm256_srli_epi32(v, 8), lowBytes);
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(rb, redBlue), _mm256_madd_epi16(ag, greenOnly));
    const __m256i out = _mm256_or_si256(_mm256_shuffle_epi8(sum, spread), opaque);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), out);
  }
  for (; i < n; ++i) p[i] = GreyOf(p[i]);
}
#endif

// Three table lookups per pixel: the -O3 vectoriser's emulated gathers make
// this loop a third slower than the plain one.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("O2")))
#endif
void EqualizeRange(TColor32* p, size_t n, const std::array<uint8_t, 256>& t, const uint32_t* red,
                   const uint32_t* green) {
  for (size_t i = 0; i < n; ++i) {
    const TColor32 c = p[i];
    p[i] = red[RedOf(c)] | green[GreenOf(c)] | t[BlueOf(c)];
  }
}

#if LUMARO_X86_WIDE
// The table applied to every byte of 16 pixels at once: two shuffles of 128
// table bytes each, the index's top bit choosing between them, then alpha
// set. Whatever the alpha byte looked up is overwritten.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i EqualizeWords(
    __m512i v, __m512i t0, __m512i t1, __m512i t2, __m512i t3) {
  const __m512i low = _mm512_permutex2var_epi8(t0, v, t1), high = _mm512_permutex2var_epi8(t2, v, t3);
  return _mm512_or_si512(_mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high),
                         _mm512_set1_epi32(int(0xFF000000u)));
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void EqualizeRangeVbmi(TColor32* p, size_t n,
                                                                                const std::array<uint8_t, 256>& t) {
  const __m512i t0 = _mm512_loadu_si512(t.data()), t1 = _mm512_loadu_si512(t.data() + 64);
  const __m512i t2 = _mm512_loadu_si512(t.data() + 128), t3 = _mm512_loadu_si512(t.data() + 192);
  size_t i = 0;
  for (; i + 16 <= n; i += 16)
    _mm512_storeu_si512(p + i, EqualizeWords(_mm512_loadu_si512(p + i), t0, t1, t2, t3));
  if (i < n) {
    const __mmask16 rest = __mmask16((1u << (n - i)) - 1);
    _mm512_mask_storeu_epi32(p + i, rest, EqualizeWords(_mm512_maskz_loadu_epi32(rest, p + i), t0, t1, t2, t3));
  }
}
#endif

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
  ForRowChunks(bitmap.Height(), size_t(bitmap.Width()), [&](int y0, int y1) { FlipRows(bitmap, y0, y1); });
  bitmap.Changed();
}

void FlipVertical(TBitmap32& bitmap) {
  // Row pairs from both ends towards the middle, swapped directly: one read
  // and one write of each pixel, and no buffer at all.
  const int w = bitmap.Width(), h = bitmap.Height();
  ForRowChunks(h / 2, size_t(w) * 2, [&](int top0, int top1) {
    for (int top = top0; top < top1; ++top)
      std::swap_ranges(bitmap.ScanLine(top), bitmap.ScanLine(top) + w, bitmap.ScanLine(h - 1 - top));
  });
  bitmap.Changed();
}

void Invert(TBitmap32& bitmap) {
  const size_t w = size_t(bitmap.Width());
  ForRowChunks(bitmap.Height(), w, [&](int y0, int y1) { InvertRange(bitmap.ScanLine(y0), w * size_t(y1 - y0)); });
  bitmap.SetAlphaInverted(!bitmap.AlphaInverted());
  bitmap.Changed();
}

void GrayScale(TBitmap32& bitmap) {
  const size_t w = size_t(bitmap.Width());
  ForRowChunks(bitmap.Height(), w, [&](int y0, int y1) {
    TColor32* p = bitmap.ScanLine(y0);
    const size_t n = w * size_t(y1 - y0);
#if LUMARO_X86_WIDE
    if (CpuHasAvx2()) return GreyRangeAvx2(p, n);
#endif
    GreyRange(p, n);
  });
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

void Equalize(TBitmap32& bitmap, const std::array<uint32_t, 256>& lum) {
  const std::array<uint8_t, 256> t = EqualizeTable(lum, bitmap.PixelCount());
  // The table spread out to each channel's place in the word.
  uint32_t red[256], green[256];
  for (int v = 0; v < 256; ++v) {
    red[v] = 0xFF000000u | (uint32_t(t[v]) << 16);
    green[v] = uint32_t(t[v]) << 8;
  }
  const size_t w = size_t(bitmap.Width());
  ForRowChunks(bitmap.Height(), w, [&](int y0, int y1) {
    TColor32* p = bitmap.ScanLine(y0);
    const size_t n = w * size_t(y1 - y0);
#if LUMARO_X86_WIDE
    if (CpuHasAvx512Vbmi()) return EqualizeRangeVbmi(p, n, t);
#endif
    EqualizeRange(p, n, t, red, green);
  });
  bitmap.Changed();
}

}  // namespace lumaro
