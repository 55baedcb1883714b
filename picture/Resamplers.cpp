#include "picture/Resamplers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "base/RowWorkers.h"
#include "picture/PackedBitmap.h"

#if defined(__SSE2__)
#include <immintrin.h>
#define LUMARO_SSE2 1
#endif

namespace lumaro {

namespace {

// Weights are 2.14 fixed point: large enough that a normalised set sums to
// exactly one (so flat areas stay flat), small enough that two taps times a
// byte fit the 16-bit multiply-add.
constexpr int kWeightBits = 14;
constexpr int kWeightOne = 1 << kWeightBits;

const char* const kFilterNames[kStretchFilterCount] = {"Nearest", "Draft",   "Linear",  "Cosine",
                                                       "Spline",  "Lanczos", "Mitchell"};

double Sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

// The reconstruction kernels, each symmetric, with its half width in source
// pixels at scale 1.
struct TKernel {
  double width;
  double (*f)(double ax);  // takes |x|
};

double LinearK(double ax) { return ax < 1.0 ? 1.0 - ax : 0.0; }
double CosineK(double ax) { return ax < 1.0 ? (std::cos(std::numbers::pi * ax) + 1.0) * 0.5 : 0.0; }
double SplineK(double ax) {
  if (ax < 1.0) return 2.0 / 3.0 - ax * ax + 0.5 * ax * ax * ax;
  if (ax < 2.0) {
    const double t = 2.0 - ax;
    return t * t * t / 6.0;
  }
  return 0.0;
}
double LanczosK(double ax) { return ax < 3.0 ? Sinc(ax) * Sinc(ax / 3.0) : 0.0; }
double MitchellK(double ax) {
  // B = C = 1/3.
  const double x2 = ax * ax, x3 = x2 * ax;
  if (ax < 1.0) return (7.0 * x3 - 12.0 * x2 + 16.0 / 3.0) / 6.0;
  if (ax < 2.0) return (-7.0 / 3.0 * x3 + 12.0 * x2 - 20.0 * ax + 32.0 / 3.0) / 6.0;
  return 0.0;
}

TKernel KernelOf(int filter) {
  switch (filter) {
    case sfDraft:  // enlarging; reducing averages areas instead
    case sfLinear: return {1.0, LinearK};
    case sfCosine: return {1.0, CosineK};
    case sfSpline: return {2.0, SplineK};
    case sfLanczos: return {3.0, LanczosK};
    case sfMitchell: return {2.0, MitchellK};
    default: break;
  }
  throw std::out_of_range("stretch filter index " + std::to_string(filter));
}

// For each output pixel of one axis: the first source pixel, the number of
// taps, and where its weights start. Pairs hold two 16-bit weights in one
// word, the layout of the SSE2 multiply-add; an odd last tap pairs with 0.
struct TAxis {
  std::vector<int> start, taps, offset;
  std::vector<int32_t> pairs;
  int maxTaps = 0;
};

void AddOutput(TAxis& axis, int first, std::vector<double>& w) {
  // Outer zeros cost time and nothing else.
  size_t lo = 0, hi = w.size();
  while (hi > lo + 1 && w[hi - 1] == 0.0) --hi;
  while (lo + 1 < hi && w[lo] == 0.0) ++lo;
  double sum = 0.0;
  for (size_t i = lo; i < hi; ++i) sum += w[i];
  std::vector<int> q(hi - lo);
  if (std::abs(sum) < 1e-12) {
    // Cannot happen with these kernels; take the middle pixel rather than divide by 0.
    std::fill(q.begin(), q.end(), 0);
    q[q.size() / 2] = kWeightOne;
  } else {
    int total = 0;
    size_t biggest = 0;
    for (size_t i = 0; i < q.size(); ++i) {
      q[i] = int(std::lround(w[lo + i] / sum * kWeightOne));
      total += q[i];
      if (std::abs(q[i]) > std::abs(q[biggest])) biggest = i;
    }
    q[biggest] += kWeightOne - total;  // the set sums to one exactly
  }
  const int n = int(q.size());
  axis.start.push_back(first + int(lo));
  axis.taps.push_back(n);
  axis.offset.push_back(int(axis.pairs.size()));
  for (int i = 0; i < n; i += 2) {
    const int w0 = q[i], w1 = i + 1 < n ? q[i + 1] : 0;
    axis.pairs.push_back(int32_t((uint32_t(uint16_t(int16_t(w1))) << 16) | uint16_t(int16_t(w0))));
  }
  axis.maxTaps = std::max(axis.maxTaps, n);
}

// Weights of outputs [first, first + count) of an axis that maps srcN source
// pixels onto dstN. Output o is centred on source position
// (o + 0.5) * srcN / dstN; distances are formed from integers so that mirrored
// outputs get exactly mirrored weights.
TAxis BuildAxis(int srcN, int dstN, int first, int count, int filter) {
  TAxis axis;
  axis.start.reserve(count);
  axis.taps.reserve(count);
  axis.offset.reserve(count);
  std::vector<double> w;
  const bool reducing = dstN < srcN;
  if (filter == sfDraft && reducing) {
    // Area average: output o covers source span [o * srcN / dstN, (o + 1) * srcN / dstN).
    for (int o = first; o < first + count; ++o) {
      const int64_t a = int64_t(o) * srcN, b = int64_t(o + 1) * srcN;  // in 1/dstN units
      const int i0 = int(a / dstN), i1 = int(std::min<int64_t>((b + dstN - 1) / dstN, srcN));
      w.assign(i1 - i0, 0.0);
      for (int i = i0; i < i1; ++i) {
        const int64_t lo = std::max<int64_t>(a, int64_t(i) * dstN);
        const int64_t hi = std::min<int64_t>(b, int64_t(i + 1) * dstN);
        w[i - i0] = double(std::max<int64_t>(hi - lo, 0));
      }
      AddOutput(axis, i0, w);
    }
    return axis;
  }
  const TKernel k = KernelOf(filter);
  // Reducing stretches the kernel over 1/scale source pixels so that it
  // averages instead of skipping.
  const double stretch = reducing ? double(srcN) / dstN : 1.0;
  const double radius = k.width * stretch;
  for (int o = first; o < first + count; ++o) {
    const double centre = (2.0 * o + 1.0) * srcN / (2.0 * dstN) - 0.5;
    const int i0 = int(std::floor(centre - radius)), i1 = int(std::ceil(centre + radius));
    const int lo = std::max(i0, 0), hi = std::min(i1, srcN - 1);
    w.assign(hi - lo + 1, 0.0);
    for (int i = i0; i <= i1; ++i) {
      const int64_t num = (2 * int64_t(i) + 1) * dstN - (2 * int64_t(o) + 1) * srcN;
      const double dist = std::abs(double(num)) / (2.0 * dstN) / stretch;
      const double v = k.f(dist);
      if (v == 0.0) continue;
      // Beyond the edges the edge pixel repeats.
      w[std::clamp(i, lo, hi) - lo] += v;
    }
    AddOutput(axis, lo, w);
  }
  return axis;
}

inline uint8_t ClampByte(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

inline TColor32 PackAcc(const int acc[4]) {
  const int half = kWeightOne / 2;
  return TColor32(ClampByte((acc[0] + half) >> kWeightBits)) |
         (TColor32(ClampByte((acc[1] + half) >> kWeightBits)) << 8) |
         (TColor32(ClampByte((acc[2] + half) >> kWeightBits)) << 16) |
         (TColor32(ClampByte((acc[3] + half) >> kWeightBits)) << 24);
}

inline void AddTap(int acc[4], TColor32 p, int w) {
  acc[0] += int(p & 0xff) * w;
  acc[1] += int((p >> 8) & 0xff) * w;
  acc[2] += int((p >> 16) & 0xff) * w;
  acc[3] += int(p >> 24) * w;
}

inline int Lo16(int32_t pair) { return int16_t(uint32_t(pair) & 0xffff); }
inline int Hi16(int32_t pair) { return int16_t(uint32_t(pair) >> 16); }

// One row through the horizontal weights: out[j] for the outputs of `axis`;
// row[0] is source column `origin`.
void FilterRow(const TColor32* row, int origin, const TAxis& axis, TColor32* out, int count) {
  row -= origin;
#if LUMARO_SSE2
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi32(kWeightOne / 2);
  for (int j = 0; j < count; ++j) {
    const TColor32* p = row + axis.start[j];
    const int32_t* pw = axis.pairs.data() + axis.offset[j];
    const int n = axis.taps[j];
    __m128i acc = _mm_setzero_si128();
    int i = 0;
    for (; i + 1 < n; i += 2, ++pw) {
      const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i));
      // b0 b1 g0 g1 r0 r1 a0 a1, widened to 16 bits
      __m128i t = _mm_unpacklo_epi8(two, _mm_srli_si128(two, 4));
      t = _mm_unpacklo_epi8(t, zero);
      acc = _mm_add_epi32(acc, _mm_madd_epi16(t, _mm_set1_epi32(*pw)));
    }
    if (i < n) {
      __m128i t = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(p[i])), zero);
      t = _mm_unpacklo_epi16(t, zero);
      acc = _mm_add_epi32(acc, _mm_madd_epi16(t, _mm_set1_epi32(*pw)));
    }
    acc = _mm_srai_epi32(_mm_add_epi32(acc, half), kWeightBits);
    const __m128i w16 = _mm_packs_epi32(acc, acc);
    out[j] = TColor32(_mm_cvtsi128_si32(_mm_packus_epi16(w16, w16)));
  }
#else
  for (int j = 0; j < count; ++j) {
    const TColor32* p = row + axis.start[j];
    const int32_t* pw = axis.pairs.data() + axis.offset[j];
    int acc[4] = {0, 0, 0, 0};
    for (int i = 0; i < axis.taps[j]; ++i) AddTap(acc, p[i], (i & 1) ? Hi16(pw[i / 2]) : Lo16(pw[i / 2]));
    out[j] = PackAcc(acc);
  }
#endif
}

// One output row from n rows under the vertical weights of one output,
// starting at column x (the wider loop below may have done the columns before).
void FilterColumnRowFrom(const TColor32* const* rows, int n, const int32_t* pw, TColor32* out, int width,
                         int x) {
#if LUMARO_SSE2
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi32(kWeightOne / 2);
  for (; x + 4 <= width; x += 4) {
    __m128i a0 = _mm_setzero_si128(), a1 = a0, a2 = a0, a3 = a0;
    int k = 0;
    for (; k + 1 < n; k += 2) {
      const __m128i w = _mm_set1_epi32(pw[k / 2]);
      const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x));
      const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + x));
      const __m128i lo = _mm_unpacklo_epi8(r0, r1), hi = _mm_unpackhi_epi8(r0, r1);
      a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w));
      a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), w));
      a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w));
      a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), w));
    }
    if (k < n) {
      const __m128i w = _mm_set1_epi32(pw[k / 2]);
      const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x));
      const __m128i lo = _mm_unpacklo_epi8(r0, zero), hi = _mm_unpackhi_epi8(r0, zero);
      a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi16(lo, zero), w));
      a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi16(lo, zero), w));
      a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi16(hi, zero), w));
      a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi16(hi, zero), w));
    }
    a0 = _mm_srai_epi32(_mm_add_epi32(a0, half), kWeightBits);
    a1 = _mm_srai_epi32(_mm_add_epi32(a1, half), kWeightBits);
    a2 = _mm_srai_epi32(_mm_add_epi32(a2, half), kWeightBits);
    a3 = _mm_srai_epi32(_mm_add_epi32(a3, half), kWeightBits);
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(a0, a1), _mm_packs_epi32(a2, a3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), packed);
  }
#endif
  for (; x < width; ++x) {
    int acc[4] = {0, 0, 0, 0};
    for (int k = 0; k < n; ++k) AddTap(acc, rows[k][x], (k & 1) ? Hi16(pw[k / 2]) : Lo16(pw[k / 2]));
    out[x] = PackAcc(acc);
  }
}

#if LUMARO_SSE2 && defined(__GNUC__) && defined(__x86_64__)
#define LUMARO_AVX2 1
// The same on eight pixels at a time. The 256-bit unpacks work within each
// 128-bit half, and the packs put the halves back in pixel order.
__attribute__((target("avx2"))) int FilterColumnRowAvx2(const TColor32* const* rows, int n,
                                                        const int32_t* pw, TColor32* out, int width) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i half = _mm256_set1_epi32(kWeightOne / 2);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
    int k = 0;
    for (; k + 1 < n; k += 2) {
      const __m256i w = _mm256_set1_epi32(pw[k / 2]);
      const __m256i r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + x));
      const __m256i r1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k + 1] + x));
      const __m256i lo = _mm256_unpacklo_epi8(r0, r1), hi = _mm256_unpackhi_epi8(r0, r1);
      a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), w));
      a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), w));
      a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), w));
      a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), w));
    }
    if (k < n) {
      const __m256i w = _mm256_set1_epi32(pw[k / 2]);
      const __m256i r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + x));
      const __m256i lo = _mm256_unpacklo_epi8(r0, zero), hi = _mm256_unpackhi_epi8(r0, zero);
      a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi16(lo, zero), w));
      a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi16(lo, zero), w));
      a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi16(hi, zero), w));
      a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi16(hi, zero), w));
    }
    a0 = _mm256_srai_epi32(_mm256_add_epi32(a0, half), kWeightBits);
    a1 = _mm256_srai_epi32(_mm256_add_epi32(a1, half), kWeightBits);
    a2 = _mm256_srai_epi32(_mm256_add_epi32(a2, half), kWeightBits);
    a3 = _mm256_srai_epi32(_mm256_add_epi32(a3, half), kWeightBits);
    const __m256i packed =
        _mm256_packus_epi16(_mm256_packs_epi32(a0, a1), _mm256_packs_epi32(a2, a3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), packed);
  }
  return x;
}

bool HaveAvx2() {
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return have;
}
#endif

void FilterColumnRow(const TColor32* const* rows, int n, const int32_t* pw, TColor32* out, int width) {
  int x = 0;
#if LUMARO_AVX2
  if (HaveAvx2()) x = FilterColumnRowAvx2(rows, n, pw, out, width);
#endif
  FilterColumnRowFrom(rows, n, pw, out, width, x);
}

// Nearest: output o shows source pixel floor((o + 0.5) * srcN / dstN).
std::vector<int> NearestMap(int srcN, int dstN, int first, int count) {
  std::vector<int> m(count);
  for (int o = 0; o < count; ++o)
    m[o] = int(((2 * int64_t(first + o) + 1) * srcN) / (2 * int64_t(dstN)));
  return m;
}

void CheckArgs(bool emptySource, int dstW, int dstH, const TPixelRect& part, int filter) {
  if (filter < 0 || filter >= kStretchFilterCount)
    throw std::out_of_range("stretch filter index " + std::to_string(filter));
  if (emptySource) throw std::invalid_argument("resampling an empty bitmap");
  if (dstW <= 0 || dstH <= 0) throw std::invalid_argument("resampling to an empty size");
  if (part.Empty() || part.Left < 0 || part.Top < 0 || part.Right > dstW || part.Bottom > dstH)
    throw std::invalid_argument("rectangle outside the scaled picture");
}

// The rows of a TBitmap32 as the filters read them: its own scan lines.
class TBitmapRows {
 public:
  explicit TBitmapRows(const TBitmap32& b) : b_(b) {}
  int Width() const { return b_.Width(); }
  int Height() const { return b_.Height(); }
  void Reserve(int) {}
  const TColor32* Row(int y) { return b_.ScanLine(y); }

 private:
  const TBitmap32& b_;
};

// The rows of a packed picture, expanded as they are asked for into a ring
// that holds the last `depth` of them: the filters read a window of at most
// that many rows at once, and the windows only move down.
class TPackedRows {
 public:
  explicit TPackedRows(const TPackedBitmap& p) : p_(p) {}
  int Width() const { return p_.Width(); }
  int Height() const { return p_.Height(); }
  void Reserve(int depth) {
    depth_ = std::max(depth, 1);
    ring_.assign(size_t(depth_) * size_t(p_.Width()), 0);
    held_.assign(size_t(depth_), -1);
  }
  const TColor32* Row(int y) {
    const size_t slot = size_t(y % depth_);
    TColor32* row = ring_.data() + slot * size_t(p_.Width());
    if (held_[slot] != y) {
      p_.ExpandRow(y, row);
      held_[slot] = y;
    }
    return row;
  }

 private:
  const TPackedBitmap& p_;
  int depth_ = 1;
  std::vector<TColor32> ring_;
  std::vector<int> held_;
};

// The worker of every entry point: writes part of the scaled picture to out,
// one row every `stride` pixels. columns, when given, is the horizontal axis
// of part's columns made ahead, so that bands of the same columns share it.
template <class TRows>
void RenderPart(TRows&& src, int dstW, int dstH, const TPixelRect& part, TColor32* out,
                size_t stride, int filter, const TAxis* columns = nullptr) {
  const int w = part.Width(), h = part.Height();
  if (filter == sfNearest) {
    const std::vector<int> mx = NearestMap(src.Width(), dstW, part.Left, w);
    const std::vector<int> my = NearestMap(src.Height(), dstH, part.Top, h);
    src.Reserve(1);
    for (int y = 0; y < h; ++y) {
      const TColor32* s = src.Row(my[y]);
      TColor32* d = out + size_t(y) * stride;
      for (int x = 0; x < w; ++x) d[x] = s[mx[x]];
    }
    return;
  }
  const bool sameWidth = dstW == src.Width(), sameHeight = dstH == src.Height();
  TAxis ownColumns;
  if (!sameWidth && !columns) ownColumns = BuildAxis(src.Width(), dstW, part.Left, w, filter);
  const TAxis& ax = columns ? *columns : ownColumns;
  const TAxis ay = BuildAxis(src.Height(), dstH, part.Top, h, filter);
  std::vector<const TColor32*> rows(std::max(ay.maxTaps, 1));
  src.Reserve(ay.maxTaps);

  // Two orders: columns first filters each needed source row once (best when
  // enlarging, where output rows share source rows); rows first filters each
  // output row's source rows with the fast four-pixel loop and leaves the
  // slower per-pixel loop only the output rows (best when reducing). The
  // choice depends on the sizes alone, never on the part, so that every tile
  // of a picture rounds alike and no seams show. Costs are rough per-tap units
  // of each loop over the whole picture.
  const double kw = filter == sfDraft ? 1.0 : 2.0 * KernelOf(filter).width;
  const double tx = kw * std::max(1.0, double(src.Width()) / dstW);
  const double ty = kw * std::max(1.0, double(src.Height()) / dstH);
  const double area = double(dstW) * dstH;
  const double costColumnsFirst = 4.0 * tx * src.Height() * dstW + 2.0 * ty * area;
  const double costRowsFirst = (sameHeight ? 0.0 : 2.0 * ty * src.Width() * dstH) + 4.0 * tx * area;
  int colFirst = part.Left, colEnd = part.Right;
  if (!sameWidth) {
    colFirst = ax.start[0];
    colEnd = 0;
    for (int j = 0; j < w; ++j) colEnd = std::max(colEnd, ax.start[j] + ax.taps[j]);
  }

  if (!sameWidth && costRowsFirst < costColumnsFirst) {
    std::vector<TColor32> line(size_t(colEnd - colFirst));
    for (int y = 0; y < h; ++y) {
      const int s = ay.start[y], n = ay.taps[y];
      const TColor32* merged = sameHeight ? src.Row(s) + colFirst : nullptr;
      if (!sameHeight) {
        for (int k = 0; k < n; ++k) rows[k] = src.Row(s + k) + colFirst;
        FilterColumnRow(rows.data(), n, ay.pairs.data() + ay.offset[y], line.data(), colEnd - colFirst);
        merged = line.data();
      }
      FilterRow(merged, colFirst, ax, out + size_t(y) * stride, w);
    }
    return;
  }

  // Horizontally filtered source rows live in a ring just deep enough for one
  // output row's taps; the windows only move down, so each source row is
  // filtered once.
  const int depth = std::max(ay.maxTaps, 1);
  std::vector<TColor32> ring(sameWidth ? 0 : size_t(depth) * size_t(w));
  int filteredEnd = 0;  // source rows below this are in the ring (or gone)
  for (int y = 0; y < h; ++y) {
    const int s = ay.start[y], n = ay.taps[y];
    if (sameWidth) {
      for (int k = 0; k < n; ++k) rows[k] = src.Row(s + k) + part.Left;
    } else {
      for (int r = std::max(filteredEnd, s); r < s + n; ++r)
        FilterRow(src.Row(r), 0, ax, ring.data() + size_t(r % depth) * w, w);
      filteredEnd = std::max(filteredEnd, s + n);
      for (int k = 0; k < n; ++k) rows[k] = ring.data() + size_t((s + k) % depth) * w;
    }
    FilterColumnRow(rows.data(), n, ay.pairs.data() + ay.offset[y], out + size_t(y) * stride, w);
  }
}

}  // namespace

const char* StretchFilterName(int filterIndex) {
  if (filterIndex < 0 || filterIndex >= kStretchFilterCount)
    throw std::out_of_range("stretch filter index " + std::to_string(filterIndex));
  return kFilterNames[filterIndex];
}

void ResampleRect(const TBitmap32& src, int dstW, int dstH, const TPixelRect& part, TBitmap32& dst,
                  int filterIndex) {
  CheckArgs(src.Empty(), dstW, dstH, part, filterIndex);
  dst.SetSize(part.Width(), part.Height());
  RenderPart(TBitmapRows(src), dstW, dstH, part, dst.Bits(), size_t(part.Width()), filterIndex);
  dst.Changed();
}

namespace {

template <class TSource, class TRows>
void ResampleWhole(const TSource& src, TBitmap32& dst, int dstW, int dstH, int filterIndex) {
  CheckArgs(src.Empty(), dstW, dstH, TPixelRect{0, 0, dstW, dstH}, filterIndex);
  dst.SetSize(dstW, dstH);
  // Bands of whole output rows over the row workers. An output row costs its
  // own pixels and a share of the source's reading, about a quarter pixel
  // for each source pixel.
  const size_t rowWork = size_t(dstW) + size_t(double(src.Width()) * src.Height() / 4 / dstH);
  // Every band has all the columns: their weights are worked out once.
  const bool filtered = filterIndex != sfNearest && dstW != src.Width();
  const TAxis columns = filtered ? BuildAxis(src.Width(), dstW, 0, dstW, filterIndex) : TAxis{};
  ForRowChunks(dstH, rowWork, [&](int y0, int y1) {
    RenderPart(TRows(src), dstW, dstH, TPixelRect{0, y0, dstW, y1}, dst.ScanLine(y0), size_t(dstW), filterIndex,
               filtered ? &columns : nullptr);
  });
  dst.Changed();
}

}  // namespace

void ResampleBitmap(const TBitmap32& src, TBitmap32& dst, int dstW, int dstH, int filterIndex) {
  if (&src == &dst) {
    TBitmap32 copy(src);
    ResampleBitmap(copy, dst, dstW, dstH, filterIndex);
    return;
  }
  ResampleWhole<TBitmap32, TBitmapRows>(src, dst, dstW, dstH, filterIndex);
}

void ResampleBitmap(const TPackedBitmap& src, TBitmap32& dst, int dstW, int dstH, int filterIndex) {
  ResampleWhole<TPackedBitmap, TPackedRows>(src, dst, dstW, dstH, filterIndex);
}

}  // namespace lumaro
