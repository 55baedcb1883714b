#include "picture/ColorManage.h"

// GCC 12 takes its own intrinsics' undefined-register idiom (a variable
// set to itself) for a use before setting once they are inlined into a
// function with another target; the reports point into the header, so they
// are silenced for the header only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include <lcms2.h>

#include "base/CpuFeatures.h"
#include "base/RowWorkers.h"

namespace lumaro {

namespace {

struct TProfile {
  cmsHPROFILE handle = nullptr;
  ~TProfile() {
    if (handle) cmsCloseProfile(handle);
  }
};
struct TTransformHandle {
  cmsHTRANSFORM handle = nullptr;
  ~TTransformHandle() {
    if (handle) cmsDeleteTransform(handle);
  }
};
struct TCurve {
  cmsToneCurve* handle = nullptr;
  ~TCurve() {
    if (handle) cmsFreeToneCurve(handle);
  }
};

// A profile that says it is sRGB needs no work; comparing the profile ID or
// description would miss the many sRGB variants, the colorants and the white
// point do not.
bool LooksLikeSrgb(cmsHPROFILE profile) {
  if (cmsGetColorSpace(profile) != cmsSigRgbData) return false;
  char text[256] = {};
  cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
  const std::string_view name(text);
  return name == "sRGB" || name == "sRGB built-in" || name == "sRGB IEC61966-2.1" ||
         name == "sRGB IEC61966-2-1 black scaled";
}

cmsHPROFILE OpenProfile(std::span<const uint8_t> icc) {
  cmsHPROFILE p = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
  if (!p) std::fprintf(stderr, "lumaro: ignoring a broken colour profile (%zu bytes)\n", icc.size());
  return p;
}

bool Invert(const double a[3][3], double out[3][3]) {
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  if (std::abs(det) < 1e-9) return false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
      out[i][j] = (a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1]) / det;
    }
  return true;
}

// Most camera, editing and display profiles (Adobe RGB, Display P3,
// ProPhoto, a calibrated monitor) are matrix-shaper profiles: three tone
// curves and a 3 x 3 matrix. Between two of them a pass of table lookups and
// one matrix does the work of LittleCMS's general pipeline at a fraction of
// its cost, within a level of it:
// - the 8-bit input through a 256-entry table per channel to linear light;
// - the matrix (source colorants, then the inverse of the destination's);
// - the destination's encoding through a 4096-entry table per channel. The
//   table is indexed by the square root of the linear value, which puts its
//   entries where encodings are steep: a pure gamma 2.2 curve rises from 0 to
//   6 levels over the first of 4096 even steps, over the first square-root
//   step by less than a level.
// The destination's half (its inverse colorants and encoding tables) and the
// source's half are made apart, so that the sRGB half every picture ends in
// is made once, not per picture: it costs tens of thousands of powers.
class TShaperMatrix final : public TColorTransform {
 public:
  // False when either profile is no RGB matrix-shaper with readable tags.
  bool Build(cmsHPROFILE source, cmsHPROFILE dest) { return BuildDestination(dest) && BuildSource(source); }

  bool BuildDestination(cmsHPROFILE dest) {
    if (!IsMatrixShaper(dest)) return false;
    double colorants[3][3];  // columns: the colorants' XYZ (D50)
    for (int c = 0; c < 3; ++c) {
      const auto* out = static_cast<const cmsToneCurve*>(cmsReadTag(dest, kCurveTags[c]));
      const auto* b = static_cast<const cmsCIEXYZ*>(cmsReadTag(dest, kColorantTags[c]));
      if (!out || !b) return false;
      // Profiles often share one curve among the channels: reverse it once.
      if (c > 0 && out == cmsReadTag(dest, kCurveTags[c - 1])) {
        std::copy(std::begin(encode_[c - 1]), std::end(encode_[c - 1]), std::begin(encode_[c]));
        std::copy(std::begin(encode16_[c - 1]), std::end(encode16_[c - 1]), std::begin(encode16_[c]));
        std::copy(std::begin(step16_[c - 1]), std::end(step16_[c - 1]), std::begin(step16_[c]));
        std::copy(std::begin(linearEncode_[c - 1]), std::end(linearEncode_[c - 1]), std::begin(linearEncode_[c]));
      } else {
        TCurve reverse;
        reverse.handle = cmsReverseToneCurve(out);
        if (!reverse.handle) return false;
        for (int i = 0; i < kOut; ++i) {
          const float root = float(i) / (kOut - 1);
          encode_[c][i] = uint8_t(std::clamp(EncodeAt(reverse.handle, root) + 0.5f, 0.0f, 255.0f));
        }
        for (int i = 0; i < kSlots; ++i) {
          const float v = float(SlotValue(i)) / float(1 << kFixed);
          linearEncode_[c][i] = uint8_t(std::clamp(EncodeAt(reverse.handle, std::sqrt(v)) + 0.5f, 0.0f, 255.0f));
        }
        // In 1/64 levels, half a level added for the rounding.
        for (int i = 0; i < kPoints; ++i)
          encode16_[c][i] = int16_t(std::lround(EncodeAt(reverse.handle, float(i) / (kPoints - 1)) * 64) + 32);
        for (int i = 0; i < kPoints; ++i)
          step16_[c][i] = int16_t(i < kPoints - 1 ? encode16_[c][i + 1] - encode16_[c][i] : 0);
        wordsFit_ = wordsFit_ && InterpolationFits(reverse.handle, c);
      }
      colorants[0][c] = b->X, colorants[1][c] = b->Y, colorants[2][c] = b->Z;
    }
    return Invert(colorants, toDest_);
  }

  // After BuildDestination, on this object or the one it was copied from.
  bool BuildSource(cmsHPROFILE source) {
    if (!IsMatrixShaper(source)) return false;
    double src[3][3];  // columns: the colorants' XYZ (D50)
    for (int c = 0; c < 3; ++c) {
      const auto* in = static_cast<const cmsToneCurve*>(cmsReadTag(source, kCurveTags[c]));
      const auto* a = static_cast<const cmsCIEXYZ*>(cmsReadTag(source, kColorantTags[c]));
      if (!in || !a) return false;
      for (int v = 0; v < 256; ++v)
        linear_[c][v] = std::clamp(cmsEvalToneCurveFloat(in, float(v) / 255.0f), 0.0f, 1.0f);
      for (int v = 0; v < 256; ++v) linear16_[c][v] = int16_t(std::lround(linear_[c][v] * kLinearOne));
      src[0][c] = a->X, src[1][c] = a->Y, src[2][c] = a->Z;
    }
    double m[3][3], widestRow = 0, widest = 0;
    for (int i = 0; i < 3; ++i) {
      double row = 0;
      for (int j = 0; j < 3; ++j) {
        m[i][j] = 0;
        for (int k = 0; k < 3; ++k) m[i][j] += toDest_[i][k] * src[k][j];
        matrix_[i][j] = float(m[i][j]);
        row += std::abs(m[i][j]);
        widest = std::max(widest, std::abs(m[i][j]));
      }
      widestRow = std::max(widestRow, row);
    }
    for (int c = 0; c < 3; ++c)
      for (int v = 0; v < 256; ++v)
        for (int k = 0; k < 4; ++k)
          columns_[c][v][k] = k < 3 ? int32_t(std::lround(m[k][c] * linear_[c][v] * (1 << kFixed))) : 0;
    // The vector pass multiplies 15-bit linear values by 16-bit coefficients
    // and adds three products in 32 bits: the coefficients get as many
    // fraction bits as keep each one in 16 bits and each sum in 32.
    if (!(widest < 1e4)) return false;
    int bits = 14;
    while (bits > 0 && (widest * std::ldexp(1.0, bits) > 32767 || widestRow * std::ldexp(1.0, bits) > 65535)) --bits;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const int16_t q = int16_t(std::lround(m[i][j] * std::ldexp(1.0, bits)));
        // (red, green) pairs and (blue, 0) pairs, as the multiply-adds take them.
        if (j < 2)
          coefRG_[i][j] = q;
        else
          coefB_[i] = q;
      }
    // A sum of products times this is the square of the index into the
    // interpolated encoding (8 bits of point, 8 of fraction).
    const double top = (kPoints - 1) * 256.0;
    toIndexSquare_ = float(top * top / (kLinearOne * std::ldexp(1.0, bits)));
    return true;
  }

  void ApplyRows(TBitmap32& bitmap, int y0, int y1) const override {
    const int width = bitmap.Width();
    const bool vbmi = CpuHasAvx512Vbmi(), avx2 = CpuHasAvx2();
    for (int y = y0; y < y1; ++y) {
      TColor32* row = bitmap.ScanLine(y);
      int done = vbmi && wordsFit_ ? RowVbmi(row, width) : 0;
      if (avx2) done += RowAvx2(row + done, width - done);
      RowScalar(row + done, width - done);
    }
  }

 private:
  static constexpr int kOut = 4096;
  static constexpr int kPoints = 64;
  static constexpr double kLinearOne = 32767;
  static constexpr cmsTagSignature kCurveTags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  static constexpr cmsTagSignature kColorantTags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                                       cmsSigBlueColorantTag};

  // The vector pass interpolates the encoding between its points with
  // unsigned steps: a falling curve, or one that bends too sharply between
  // two points, leaves the pixels to the table passes.
  bool InterpolationFits(const cmsToneCurve* reverse, int c) const {
    constexpr int kBetween = 16;
    for (int i = 0; i + 1 < kPoints; ++i) {
      if (step16_[c][i] < 0) return false;
      for (int j = 1; j < kBetween; ++j) {
        const float t = float(j) / kBetween;
        const float want = EncodeAt(reverse, (float(i) + t) / (kPoints - 1));
        const float got = (encode16_[c][i] - 32 + t * step16_[c][i]) / 64.0f;
        if (std::abs(want - got) > 0.3f) return false;
      }
    }
    return true;
  }

  static bool IsMatrixShaper(cmsHPROFILE p) { return cmsGetColorSpace(p) == cmsSigRgbData && cmsIsMatrixShaper(p); }
  // The encoding in levels at a square root of linear light.
  static float EncodeAt(const cmsToneCurve* reverse, float root) {
    return cmsEvalToneCurveFloat(reverse, root * root) * 255.0f;
  }

  // The portable pass in integers: each input level's linear light times
  // the matrix column of its channel, so that the matrix is two additions
  // per output channel, then the encoding straight from the sum.
  void RowScalar(TColor32* row, int width) const {
    for (int x = 0; x < width; ++x) {
      const TColor32 c = row[x];
      const int32_t* r = columns_[0][RedOf(c)];
      const int32_t* g = columns_[1][GreenOf(c)];
      const int32_t* b = columns_[2][BlueOf(c)];
      uint32_t out = c & 0xFF000000u;
      for (int k = 0; k < 3; ++k) out |= uint32_t(linearEncode_[k][EncodeSlot(r[k] + g[k] + b[k])]) << (16 - 8 * k);
      row[x] = out;
    }
  }

  // The slot of linear light v (1 = 1 << kFixed) in linearEncode_: every
  // value below kFine has its own (encodings are steep right above black),
  // above it every 16th value, to the nearest.
  static constexpr int kFixed = 16, kFine = 1024, kSlots = kFine + ((1 << kFixed) - kFine) / 16 + 1;
  static int EncodeSlot(int32_t v) {
    v = std::clamp(v, 0, 1 << kFixed);
    // Without a branch: photos mix the two ranges unpredictably.
    return std::min(v, kFine) + (std::max(v - kFine + 8, 0) >> 4);
  }
  static int32_t SlotValue(int slot) { return slot < kFine ? slot : kFine + 16 * (slot - kFine); }

  // Eight pixels a step with gathers for the tables; returns the pixels done.
  __attribute__((target("avx2,fma"))) int RowAvx2(TColor32* row, int width) const {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 tiny = _mm256_set1_ps(1e-12f), scale = _mm256_set1_ps(float(kOut - 1));
    __m256 m[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m[i][j] = _mm256_set1_ps(matrix_[i][j]);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
      const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
      const __m256 r = _mm256_i32gather_ps(linear_[0], _mm256_and_si256(_mm256_srli_epi32(px, 16), byte), 4);
      const __m256 g = _mm256_i32gather_ps(linear_[1], _mm256_and_si256(_mm256_srli_epi32(px, 8), byte), 4);
      const __m256 b = _mm256_i32gather_ps(linear_[2], _mm256_and_si256(px, byte), 4);
      __m256i out = _mm256_andnot_si256(_mm256_set1_epi32(0x00FFFFFF), px);
      for (int k = 0; k < 3; ++k) {
        __m256 v = _mm256_fmadd_ps(m[k][0], r, _mm256_fmadd_ps(m[k][1], g, _mm256_mul_ps(m[k][2], b)));
        v = _mm256_max_ps(_mm256_min_ps(v, one), zero);
        // x * rsqrt(x) is the root to 12 bits, all the index needs; the floor
        // keeps rsqrt(0) = inf away.
        const __m256 root = _mm256_mul_ps(v, _mm256_rsqrt_ps(_mm256_max_ps(v, tiny)));
        __m256i index = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_min_ps(root, one), scale));
        // Four bytes from the entry on (the table has room behind its end),
        // the first kept and moved to its channel.
        const __m256i e = _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(encode_[k]), index, 1), byte);
        out = _mm256_or_si256(out, _mm256_slli_epi32(e, 16 - 8 * k));
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), out);
    }
    return x;
  }

  // The AVX-512 pass keeps its tables in registers instead of gathering from
  // memory, which is slow on many processors: 256 words a table are eight
  // registers, looked up 32 lanes at a time by two-register permutes. It
  // works on 16-bit words: the input curves to linear light in 0..32767, the
  // matrix in fixed point by multiply-adds, and the encodings at 64 points
  // of the square root with the step to the next point, both in 1/64 levels,
  // interpolated (the curve is smooth there: the interpolation stays well
  // under half a level).

  // table[idx & 63] for the 32 word lanes of idx, a table of 64 words.
  __attribute__((target("avx512f,avx512bw,avx512vbmi"))) static __m512i Lookup64(const void* table, __m512i idx) {
    const auto* t = static_cast<const __m512i*>(table);
    return _mm512_permutex2var_epi16(_mm512_load_si512(t), idx, _mm512_load_si512(t + 1));
  }

  // table[idx] for the 32 word lanes of idx (0..255).
  __attribute__((target("avx512f,avx512bw,avx512vbmi"))) static __m512i Lookup256(const void* table, __m512i idx) {
    const auto* t = static_cast<const __m512i*>(table);
    const __m512i r0 = _mm512_permutex2var_epi16(_mm512_loadu_si512(t + 0), idx, _mm512_loadu_si512(t + 1));
    const __m512i r1 = _mm512_permutex2var_epi16(_mm512_loadu_si512(t + 2), idx, _mm512_loadu_si512(t + 3));
    const __m512i r2 = _mm512_permutex2var_epi16(_mm512_loadu_si512(t + 4), idx, _mm512_loadu_si512(t + 5));
    const __m512i r3 = _mm512_permutex2var_epi16(_mm512_loadu_si512(t + 6), idx, _mm512_loadu_si512(t + 7));
    const __mmask32 bit6 = _mm512_test_epi16_mask(idx, _mm512_set1_epi16(64));
    const __mmask32 bit7 = _mm512_test_epi16_mask(idx, _mm512_set1_epi16(128));
    return _mm512_mask_blend_epi16(bit7, _mm512_mask_blend_epi16(bit6, r0, r1), _mm512_mask_blend_epi16(bit6, r2, r3));
  }

  // Sixteen sums of products to the squares of their encoding indices, the
  // floor keeping rsqrt(0) = inf and negative sums away, then the root: the
  // index, 8 bits of point and 8 of fraction. The ceiling is applied to the
  // words after.
  __attribute__((target("avx512f,avx512bw,avx512vbmi"))) static __m512i IndexOf(__m512i sum, __m512 toSquare) {
    const __m512 w = _mm512_max_ps(_mm512_mul_ps(_mm512_cvtepi32_ps(sum), toSquare), _mm512_set1_ps(1e-6f));
    return _mm512_cvtps_epi32(_mm512_mul_ps(w, _mm512_rsqrt14_ps(w)));
  }

  // One output channel of 32 pixels in words, 0..255 or beyond (the final
  // pack saturates): the matrix row over (red, green) and (blue, 0) pairs of
  // the low and high four pixels of each lane, then the interpolated encoding.
  __attribute__((target("avx512f,avx512bw,avx512vbmi"))) static __m512i Channel(__m512i rgLo, __m512i rgHi,
                                                                                __m512i b0Lo, __m512i b0Hi,
                                                                                __m512i coefRG, __m512i coefB,
                                                                                __m512 toSquare, __m512i swapBytes,
                                                                                const int16_t* encode,
                                                                                const int16_t* step) {
    const __m512i lo = _mm512_add_epi32(_mm512_madd_epi16(rgLo, coefRG), _mm512_madd_epi16(b0Lo, coefB));
    const __m512i hi = _mm512_add_epi32(_mm512_madd_epi16(rgHi, coefRG), _mm512_madd_epi16(b0Hi, coefB));
    // The unsigned pack puts the lanes back in pixel order.
    const __m512i u = _mm512_min_epu16(_mm512_packus_epi32(IndexOf(lo, toSquare), IndexOf(hi, toSquare)),
                                       _mm512_set1_epi16(int16_t((kPoints - 1) * 256)));
    // Bytes swapped, the point is in the low bits the permutes read and the
    // fraction on top, where the unsigned high multiply takes it (the point
    // below adds less than a 64th of a step).
    const __m512i swapped = _mm512_shuffle_epi8(u, swapBytes);
    const __m512i v = _mm512_add_epi16(Lookup64(encode, swapped), _mm512_mulhi_epu16(Lookup64(step, swapped), swapped));
    return _mm512_srai_epi16(v, 6);
  }

  // Thirty-two pixels a step; returns the pixels done.
  __attribute__((target("avx512f,avx512bw,avx512vbmi"))) int RowVbmi(TColor32* row, int width) const {
    // Byte 4i + c of the two registers into word lane i: channel c of pixel i.
    alignas(64) uint8_t pick[3][64];
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 32; ++i) pick[c][2 * i] = uint8_t(4 * i + c), pick[c][2 * i + 1] = 0;
    // The saturating packs leave, in each 16-byte lane j, the blue bytes of
    // pixels 8j..8j+7 then their green bytes (first register), and their red
    // bytes (second register): back into pixels, alpha taken from the input.
    alignas(64) uint8_t weave[2][64];
    for (int h = 0; h < 2; ++h)
      for (int q = 0; q < 16; ++q) {
        const int p = 16 * h + q, at = 16 * (p / 8) + p % 8;
        weave[h][4 * q] = uint8_t(at), weave[h][4 * q + 1] = uint8_t(at + 8), weave[h][4 * q + 2] = uint8_t(64 + at);
        weave[h][4 * q + 3] = 0;
      }
    const __mmask64 lowBytes = 0x5555555555555555ull, alphaBytes = 0x8888888888888888ull;
    const __m512i pickB = _mm512_load_si512(pick[0]), pickG = _mm512_load_si512(pick[1]),
                  pickR = _mm512_load_si512(pick[2]);
    const __m512i weave0 = _mm512_load_si512(weave[0]), weave1 = _mm512_load_si512(weave[1]);
    const __m512 toSquare = _mm512_set1_ps(toIndexSquare_);
    alignas(64) uint8_t swap[64];  // the two bytes of each word exchanged
    for (int i = 0; i < 64; ++i) swap[i] = uint8_t((i % 16) ^ 1);
    const __m512i swapBytes = _mm512_load_si512(swap);
    __m512i coefRG[3], coefB[3];
    for (int k = 0; k < 3; ++k) {
      coefRG[k] = _mm512_set1_epi32(int32_t(uint16_t(coefRG_[k][0]) | uint32_t(uint16_t(coefRG_[k][1])) << 16));
      coefB[k] = _mm512_set1_epi32(int32_t(uint16_t(coefB_[k])));
    }
    const __m512i zero = _mm512_setzero_si512();
    int x = 0;
    for (; x + 32 <= width; x += 32) {
      const __m512i a = _mm512_loadu_si512(row + x), b = _mm512_loadu_si512(row + x + 16);
      const __m512i red = Lookup256(linear16_[0], _mm512_maskz_permutex2var_epi8(lowBytes, a, pickR, b));
      const __m512i green = Lookup256(linear16_[1], _mm512_maskz_permutex2var_epi8(lowBytes, a, pickG, b));
      const __m512i blue = Lookup256(linear16_[2], _mm512_maskz_permutex2var_epi8(lowBytes, a, pickB, b));
      const __m512i rgLo = _mm512_unpacklo_epi16(red, green), rgHi = _mm512_unpackhi_epi16(red, green);
      const __m512i b0Lo = _mm512_unpacklo_epi16(blue, zero), b0Hi = _mm512_unpackhi_epi16(blue, zero);
      const __m512i outR = Channel(rgLo, rgHi, b0Lo, b0Hi, coefRG[0], coefB[0], toSquare, swapBytes, encode16_[0],
                                 step16_[0]);
      const __m512i outG = Channel(rgLo, rgHi, b0Lo, b0Hi, coefRG[1], coefB[1], toSquare, swapBytes, encode16_[1],
                                 step16_[1]);
      const __m512i outB = Channel(rgLo, rgHi, b0Lo, b0Hi, coefRG[2], coefB[2], toSquare, swapBytes, encode16_[2],
                                 step16_[2]);
      const __m512i bg = _mm512_packus_epi16(outB, outG), rr = _mm512_packus_epi16(outR, outR);
      _mm512_storeu_si512(row + x, _mm512_mask_mov_epi8(_mm512_permutex2var_epi8(bg, weave0, rr), alphaBytes, a));
      _mm512_storeu_si512(row + x + 16, _mm512_mask_mov_epi8(_mm512_permutex2var_epi8(bg, weave1, rr), alphaBytes, b));
    }
    return x;
  }

  double toDest_[3][3] = {};  // the inverse of the destination's colorants
  alignas(64) int16_t linear16_[3][256];
  alignas(64) int16_t encode16_[3][kPoints];
  alignas(64) int16_t step16_[3][kPoints];
  int16_t coefRG_[3][2];
  int16_t coefB_[3];
  float toIndexSquare_ = 0;
  bool wordsFit_ = true;

  alignas(16) int32_t columns_[3][256][4];  // [input channel][level][output channel]
  uint8_t linearEncode_[3][kSlots];
  alignas(32) float linear_[3][256];
  float matrix_[3][3];
  // The output bytes; the gathers read four bytes at once, hence the spare
  // room behind the last table. Bytes, not words: the three tables stay in
  // the first-level cache with the input tables.
  uint8_t encode_[3][kOut];
  [[maybe_unused]] uint8_t spare_[4] = {};
};

// The sRGB half of the conversions to sRGB, made once.
const TShaperMatrix* SrgbDestination() {
  static const std::unique_ptr<TShaperMatrix> made = [] {
    TProfile srgb;
    srgb.handle = cmsCreate_sRGBProfile();
    auto t = std::make_unique<TShaperMatrix>();
    if (!srgb.handle || !t->BuildDestination(srgb.handle)) t.reset();
    return t;
  }();
  return made.get();
}

// Any other pair of RGB or grey profiles, through LittleCMS.
class TLcmsTransform final : public TColorTransform {
 public:
  TLcmsTransform(cmsHTRANSFORM transform, bool grey) : grey_(grey) { transform_.handle = transform; }

  void ApplyRows(TBitmap32& bitmap, int y0, int y1) const override {
    const int width = bitmap.Width();
    std::vector<uint8_t> bgr(grey_ ? size_t(width) * 3 : 0);
    for (int y = y0; y < y1; ++y) {
      TColor32* row = bitmap.ScanLine(y);
      if (!grey_) {
        cmsDoTransform(transform_.handle, row, row, cmsUInt32Number(width));
        continue;
      }
      // Grey is stored as equal channels: the transform reads every fourth
      // byte (blue) and writes plain BGR, put back under the old alpha.
      cmsDoTransform(transform_.handle, row, bgr.data(), cmsUInt32Number(width));
      for (int x = 0; x < width; ++x)
        row[x] = Color32(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x], AlphaOf(row[x]));
    }
  }

 private:
  TTransformHandle transform_;
  bool grey_;
};

// LittleCMS's transform from source to dest, or null (said on standard error)
// when it cannot make one of these colour spaces.
std::unique_ptr<TColorTransform> MakeLcmsTransform(cmsHPROFILE source, cmsHPROFILE dest) {
  const cmsColorSpaceSignature space = cmsGetColorSpace(source);
  cmsUInt32Number inFormat = 0;
  if (space == cmsSigRgbData)
    inFormat = TYPE_BGRA_8;
  else if (space == cmsSigGrayData)
    inFormat = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3);
  if (!inFormat || cmsGetColorSpace(dest) != cmsSigRgbData) {
    std::fprintf(stderr, "lumaro: ignoring a colour profile of an unsupported colour space\n");
    return nullptr;
  }
  const bool rgb = space == cmsSigRgbData;
  // Alpha rides along untouched (cmsFLAGS_COPY_ALPHA); no cache, since the
  // transform runs on several threads at once.
  cmsHTRANSFORM t = cmsCreateTransform(source, inFormat, dest, rgb ? TYPE_BGRA_8 : TYPE_BGR_8, INTENT_PERCEPTUAL,
                                       (rgb ? cmsFLAGS_COPY_ALPHA : 0) | cmsFLAGS_NOCACHE);
  if (!t) {
    std::fprintf(stderr, "lumaro: ignoring a colour profile that cannot be used\n");
    return nullptr;
  }
  return std::make_unique<TLcmsTransform>(t, !rgb);
}

std::unique_ptr<TColorTransform> MakeTransform(cmsHPROFILE source, cmsHPROFILE dest) {
  auto shaper = std::make_unique<TShaperMatrix>();
  if (shaper->Build(source, dest)) return shaper;
  return MakeLcmsTransform(source, dest);
}

}  // namespace

void TColorTransform::Apply(TBitmap32& bitmap) const {
  if (bitmap.Empty()) return;
  ForRowChunks(bitmap.Height(), size_t(bitmap.Width()), [&](int y0, int y1) { ApplyRows(bitmap, y0, y1); });
  bitmap.Changed();
}

std::unique_ptr<TColorTransform> MakeToSrgb(std::span<const uint8_t> icc) {
  if (icc.empty()) return nullptr;
  TProfile source;
  source.handle = OpenProfile(icc);
  if (!source.handle || LooksLikeSrgb(source.handle)) return nullptr;
  std::unique_ptr<TColorTransform> transform;
  if (const TShaperMatrix* srgbHalf = SrgbDestination()) {
    auto shaper = std::make_unique<TShaperMatrix>(*srgbHalf);
    if (shaper->BuildSource(source.handle)) transform = std::move(shaper);
  }
  if (!transform) {
    TProfile srgb;
    srgb.handle = cmsCreate_sRGBProfile();
    transform = MakeLcmsTransform(source.handle, srgb.handle);
  }
  return transform;
}

bool ConvertToSrgb(TBitmap32& bitmap, std::span<const uint8_t> icc) {
  if (bitmap.Empty()) return false;
  const std::unique_ptr<TColorTransform> transform = MakeToSrgb(icc);
  if (!transform) return false;
  transform->Apply(bitmap);
  return true;
}

bool ConvertToSrgb(TPackedBitmap& picture, std::span<const uint8_t> icc) {
  if (picture.Empty()) return false;
  const std::unique_ptr<TColorTransform> transform = MakeToSrgb(icc);
  if (!transform) return false;
  ApplyToPacked(*transform, picture);
  return true;
}

void ApplyToPacked(const TColorTransform& transform, TPackedBitmap& picture) {
  // Through a few 32-bit rows at a time, the pixels being the same either way.
  constexpr int kBand = 16;
  const size_t w = size_t(picture.Width());
  ForRowChunks(picture.Height(), w, [&](int y0, int y1) {
    TBitmap32 band;
    for (int y = y0; y < y1; y += kBand) {
      const int n = std::min(kBand, y1 - y);
      band.SetSize(picture.Width(), n);
      for (int k = 0; k < n; ++k) picture.ExpandRow(y + k, band.ScanLine(k));
      transform.ApplyRows(band, 0, n);
      for (int k = 0; k < n; ++k) picture.PackRow(y + k, band.ScanLine(k));
    }
  });
}

std::shared_ptr<const TColorTransform> MakeSrgbToDisplay(std::span<const uint8_t> displayIcc) {
  if (displayIcc.empty()) return nullptr;
  TProfile display;
  display.handle = OpenProfile(displayIcc);
  if (!display.handle || LooksLikeSrgb(display.handle)) return nullptr;
  if (cmsGetColorSpace(display.handle) != cmsSigRgbData) {
    std::fprintf(stderr, "lumaro: ignoring a display profile that is not RGB\n");
    return nullptr;
  }
  TProfile srgb;
  srgb.handle = cmsCreate_sRGBProfile();
  return MakeTransform(srgb.handle, display.handle);
}

std::unique_ptr<TCmykToSrgb> TCmykToSrgb::Make(std::span<const uint8_t> icc, bool inverted) {
  if (icc.empty()) return nullptr;
  TProfile source;
  source.handle = OpenProfile(icc);
  if (!source.handle || cmsGetColorSpace(source.handle) != cmsSigCmykData) return nullptr;
  TProfile srgb;
  srgb.handle = cmsCreate_sRGBProfile();
  // LittleCMS samples the CMYK pipeline into a grid once, so each pixel is an
  // interpolation rather than the profile's full chain of curves and tables.
  cmsHTRANSFORM t = cmsCreateTransform(source.handle, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, srgb.handle,
                                       TYPE_BGR_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
  if (!t) {
    std::fprintf(stderr, "lumaro: ignoring a CMYK colour profile that cannot be used\n");
    return nullptr;
  }
  std::unique_ptr<TCmykToSrgb> result(new TCmykToSrgb);
  result->transform_ = t;
  return result;
}

TCmykToSrgb::~TCmykToSrgb() {
  if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

void TCmykToSrgb::Row(const uint8_t* cmyk, TColor32* out, int width) const {
  // The BGR bytes are written into the front of the row and spread from the
  // back, so that no pixel is overwritten before it is read.
  auto* bgr = reinterpret_cast<uint8_t*>(out);
  cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), cmyk, bgr, cmsUInt32Number(width));
  for (int x = width - 1; x >= 0; --x) out[x] = Color32(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]);
}

}  // namespace lumaro
