#include "view/ColorManage.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <cstdio>
#include <thread>
#include <string_view>
#include <vector>

#include <lcms2.h>

namespace lumaro {

namespace {

struct TProfile {
  cmsHPROFILE handle = nullptr;
  ~TProfile() {
    if (handle) cmsCloseProfile(handle);
  }
};
struct TTransform {
  cmsHTRANSFORM handle = nullptr;
  ~TTransform() {
    if (handle) cmsDeleteTransform(handle);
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

// Most camera and editing profiles (Adobe RGB, Display P3, ProPhoto) are
// matrix-shaper profiles: three tone curves and a 3 x 3 matrix. For them a
// fixed-point pass (curve table, matrix, sRGB encoding table) does the work
// of the general LittleCMS pipeline at a fraction of its cost, within a level
// of it.
class TMatrixShaper {
 public:
  // False when the profile is no RGB matrix-shaper with readable tags.
  bool Build(cmsHPROFILE source, cmsHPROFILE srgb) {
    if (cmsGetColorSpace(source) != cmsSigRgbData || !cmsIsMatrixShaper(source)) return false;
    const cmsTagSignature curveTags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    const cmsTagSignature colorantTags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    double src[3][3], dst[3][3];  // columns: the colorants' XYZ (D50)
    for (int c = 0; c < 3; ++c) {
      const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(source, curveTags[c]));
      const auto* a = static_cast<const cmsCIEXYZ*>(cmsReadTag(source, colorantTags[c]));
      const auto* b = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb, colorantTags[c]));
      if (!curve || !a || !b) return false;
      for (int v = 0; v < 256; ++v) {
        const float lin = cmsEvalToneCurveFloat(curve, float(v) / 255.0f);
        linear_[c][v] = int32_t(std::clamp(lin, 0.0f, 1.0f) * kOne + 0.5f);
      }
      src[0][c] = a->X, src[1][c] = a->Y, src[2][c] = a->Z;
      dst[0][c] = b->X, dst[1][c] = b->Y, dst[2][c] = b->Z;
    }
    double inv[3][3];
    if (!Invert(dst, inv)) return false;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double m = 0;
        for (int k = 0; k < 3; ++k) m += inv[i][k] * src[k][j];
        matrix_[i][j] = int32_t(std::lround(m * kOne));
      }
    for (int i = 0; i <= kOne; ++i) {
      const double l = double(i) / kOne;
      const double e = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
      encode_[i] = uint8_t(std::clamp(e * 255.0 + 0.5, 0.0, 255.0));
    }
    return true;
  }

  void Row(TColor32* row, int width) const {
    for (int x = 0; x < width; ++x) {
      const TColor32 c = row[x];
      const int32_t r = linear_[0][RedOf(c)], g = linear_[1][GreenOf(c)], b = linear_[2][BlueOf(c)];
      row[x] = Color32(Out(matrix_[0], r, g, b), Out(matrix_[1], r, g, b), Out(matrix_[2], r, g, b), AlphaOf(c));
    }
  }

 private:
  static constexpr int kBits = 14;
  static constexpr int32_t kOne = 1 << kBits;

  uint8_t Out(const int32_t* m, int32_t r, int32_t g, int32_t b) const {
    const int32_t v = (m[0] * r + m[1] * g + m[2] * b + (1 << (kBits - 1))) >> kBits;
    return encode_[std::clamp(v, 0, kOne)];
  }

  static bool Invert(const double a[3][3], double out[3][3]) {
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

  int32_t linear_[3][256];
  int32_t matrix_[3][3];
  uint8_t encode_[kOne + 1];
};

// Runs rows(y0, y1) over the picture's rows on a few threads when it is big.
void ForRowBands(const TBitmap32& bitmap, const std::function<void(int, int)>& rows) {
  const int height = bitmap.Height();
  unsigned threads = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
  if (bitmap.PixelCount() < (1u << 18)) threads = 1;
  if (threads == 1) return rows(0, height);
  std::vector<std::thread> pool;
  const int step = (height + int(threads) - 1) / int(threads);
  for (unsigned t = 0; t < threads; ++t) {
    const int y0 = int(t) * step;
    const int y1 = std::min(height, y0 + step);
    if (y0 < y1) pool.emplace_back(rows, y0, y1);
  }
  for (std::thread& th : pool) th.join();
}

}  // namespace

bool ConvertToSrgb(TBitmap32& bitmap, std::span<const uint8_t> icc) {
  if (icc.empty() || bitmap.Empty()) return false;
  TProfile source;
  source.handle = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
  if (!source.handle) {
    std::fprintf(stderr, "lumaro: ignoring a broken colour profile (%zu bytes)\n", icc.size());
    return false;
  }
  if (LooksLikeSrgb(source.handle)) return false;
  const cmsColorSpaceSignature space = cmsGetColorSpace(source.handle);
  cmsUInt32Number inFormat = 0;
  if (space == cmsSigRgbData)
    inFormat = TYPE_BGRA_8;
  else if (space == cmsSigGrayData)
    inFormat = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3);
  else {
    std::fprintf(stderr, "lumaro: ignoring a colour profile of an unsupported colour space\n");
    return false;
  }
  TProfile srgb;
  srgb.handle = cmsCreate_sRGBProfile();
  const int width = bitmap.Width();
  auto shaper = std::make_unique<TMatrixShaper>();
  if (shaper->Build(source.handle, srgb.handle)) {
    ForRowBands(bitmap, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) shaper->Row(bitmap.ScanLine(y), width);
    });
    bitmap.Changed();
    return true;
  }
  const bool rgb = space == cmsSigRgbData;
  TTransform transform;
  // Alpha rides along untouched (cmsFLAGS_COPY_ALPHA); no cache, since the
  // transform runs on several threads at once.
  transform.handle = cmsCreateTransform(source.handle, inFormat, srgb.handle, rgb ? TYPE_BGRA_8 : TYPE_BGR_8,
                                        INTENT_PERCEPTUAL, (rgb ? cmsFLAGS_COPY_ALPHA : 0) | cmsFLAGS_NOCACHE);
  if (!transform.handle) {
    std::fprintf(stderr, "lumaro: ignoring a colour profile that cannot be used\n");
    return false;
  }
  ForRowBands(bitmap, [&](int y0, int y1) {
    std::vector<uint8_t> bgr(space == cmsSigGrayData ? size_t(width) * 3 : 0);
    for (int y = y0; y < y1; ++y) {
      TColor32* row = bitmap.ScanLine(y);
      if (space == cmsSigRgbData) {
        cmsDoTransform(transform.handle, row, row, cmsUInt32Number(width));
        continue;
      }
      // Grey is stored as equal channels: the transform reads every fourth
      // byte (blue) and writes plain BGR, put back under the old alpha.
      cmsDoTransform(transform.handle, row, bgr.data(), cmsUInt32Number(width));
      for (int x = 0; x < width; ++x)
        row[x] = Color32(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x], AlphaOf(row[x]));
    }
  });
  bitmap.Changed();
  return true;
}

}  // namespace lumaro
