#include "view/formats/MetafileHook.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "view/formats/BmpReader.h"

namespace lumaro {

namespace {

std::mutex gMutex;
TMetafileRenderer gRenderer = nullptr;
TMetafileLoader gLoader = nullptr;
bool gLoadTried = false;
std::string gLoadError;

std::string DecodeDib(TByteSpan dib, TMetafileDib& out) {
  try {
    TBitmap32 bitmap;
    DecodeBmp(dib, bitmap);
    out.width = bitmap.Width();
    out.height = bitmap.Height();
    out.pixels.assign(bitmap.Bits(), bitmap.Bits() + bitmap.PixelCount());
    return {};
  } catch (const EImageError& e) {
    return e.what();
  } catch (const std::bad_alloc&) {
    return "BMP: out of memory";
  }
}

// The renderer, loading it once when only a loader is known.
TMetafileRenderer Renderer(std::string& error) {
  std::lock_guard lock(gMutex);
  if (!gRenderer && gLoader && !gLoadTried) {
    gLoadTried = true;
    gRenderer = gLoader(gLoadError);
  }
  if (!gRenderer) error = gLoadError.empty() ? "no metafile player is installed" : gLoadError;
  return gRenderer;
}

}  // namespace

void SetMetafileRenderer(TMetafileRenderer renderer) {
  std::lock_guard lock(gMutex);
  gRenderer = renderer;
}

void SetMetafileLoader(TMetafileLoader loader) {
  std::lock_guard lock(gMutex);
  gLoader = loader;
  gLoadTried = false;
  gLoadError.clear();
}

void FitMetafileCanvas(double& width, double& height) {
  double scale = 1;
  scale = std::min(scale, kMaxMetafileSide / width);
  scale = std::min(scale, kMaxMetafileSide / height);
  scale = std::min(scale, std::sqrt(double(kMaxMetafilePixels) / (width * height)));
  width = std::max(1.0, std::floor(width * scale));
  height = std::max(1.0, std::floor(height * scale));
}

void RenderMetafile(TMetafileJob job, TBitmap32& bitmap, const char* format) {
  std::string error;
  const TMetafileRenderer renderer = Renderer(error);
  if (!renderer) throw EImageError(std::string(format) + ": cannot draw metafiles: " + error);
  CheckImageSize(job.width, job.height, format);
  bitmap.SetSize(job.width, job.height);
  bitmap.Clear(Color32(255, 255, 255));
  job.pixels = bitmap.Bits();
  job.decodeDib = DecodeDib;
  error = renderer(job);
  bitmap.Changed();
  if (!error.empty()) throw EImageError(error);
}

}  // namespace lumaro
