#include "view/ColorManage.h"

#include <algorithm>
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
  TTransform transform;
  // Alpha rides along untouched (cmsFLAGS_COPY_ALPHA); no cache, since the
  // transform runs on several threads at once.
  const bool rgb = space == cmsSigRgbData;
  transform.handle = cmsCreateTransform(source.handle, inFormat, srgb.handle, rgb ? TYPE_BGRA_8 : TYPE_BGR_8,
                                        INTENT_PERCEPTUAL, (rgb ? cmsFLAGS_COPY_ALPHA : 0) | cmsFLAGS_NOCACHE);
  if (!transform.handle) {
    std::fprintf(stderr, "lumaro: ignoring a colour profile that cannot be used\n");
    return false;
  }
  const int height = bitmap.Height();
  const int width = bitmap.Width();
  unsigned threads = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
  if (bitmap.PixelCount() < (1u << 18)) threads = 1;
  auto run = [&](int y0, int y1) {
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
  };
  if (threads == 1) {
    run(0, height);
  } else {
    std::vector<std::thread> pool;
    const int step = (height + int(threads) - 1) / int(threads);
    for (unsigned t = 0; t < threads; ++t) {
      const int y0 = int(t) * step;
      const int y1 = std::min(height, y0 + step);
      if (y0 < y1) pool.emplace_back(run, y0, y1);
    }
    for (std::thread& th : pool) th.join();
  }
  bitmap.Changed();
  return true;
}

}  // namespace lumaro
