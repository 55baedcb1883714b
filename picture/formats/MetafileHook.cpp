#include "picture/formats/MetafileHook.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "picture/formats/BmpReader.h"

namespace lumaro {

namespace {

std::mutex gMutex;
TMetafileRenderer gRenderer = nullptr;
TMetafileLoader gLoader = nullptr;
bool gLoadTried = false;
std::string gLoadError;

// A DIB of a few bytes may claim a picture of gigabytes, and one whose
// header says 1 x 1 may carry a PNG or JPEG of gigapixels: the size that
// counts is the one of the picture it holds, read from the payload's own
// header. The bytes must also be able to fill it: one row of slack for a
// cut-off end, runs of at most 255 pixels in two bytes, and for embedded
// JPEG and PNG the most deflate can expand (1032 times) at one bit a pixel.
// Returns an empty text when the bitmap fits maxPixels, else why not.
std::string DibWithinBudget(TByteSpan dib, uint64_t maxPixels) {
  TByteReader r(dib, "BMP");
  const uint32_t headerSize = r.U32LE();
  uint32_t bpp = 0, compression = 0;
  if (headerSize == 12) {
    r.Skip(6);
    bpp = r.U16LE();
  } else {
    r.Skip(10);
    bpp = r.U16LE();
    compression = r.U32LE();
  }
  const TPictureSize size = QueryBmpSize(dib);  // the payload's header for JPEG and PNG
  if (size.Width <= 0 || size.Height <= 0) return {};  // the BMP reader says why
  const uint64_t pixels = uint64_t(size.Width) * uint64_t(size.Height);
  const uint64_t bytes = dib.size();
  uint64_t most;
  if (compression == 1 || compression == 2)
    most = SaturatingMul(bytes, 128);
  else if (compression == 4 || compression == 5)
    most = SaturatingMul(bytes, 1032 * 8);
  else
    most = bytes * 8 / std::max<uint32_t>(bpp, 1) + uint64_t(size.Width);
  const std::string what =
      "BMP: an embedded bitmap of " + std::to_string(size.Width) + " x " + std::to_string(size.Height) + " pixels ";
  if (pixels > most) return what + "holds too few bytes to fill it";
  if (pixels > maxPixels)
    return what + "exceeds the metafile's budget of " + std::to_string(kMaxMetafileBitmapPixels) +
           " pixels for all its bitmaps together";
  return {};
}

void ReleaseDib(void* owner) { delete static_cast<TBitmap32*>(owner); }

std::string DecodeDib(TByteSpan dib, uint64_t maxPixels, const std::atomic<bool>* stop, TMetafileDib& out) {
  out = TMetafileDib();
  try {
    if (std::string refused = DibWithinBudget(dib, maxPixels); !refused.empty()) {
      out.overBudget = true;
      return refused;
    }
    auto bitmap = std::make_unique<TBitmap32>();
    TDecodeOptions options;
    options.Stop = stop;
    DecodeBmp(dib, *bitmap, options);
    // A payload that decodes larger than its header said is refused too.
    if (bitmap->PixelCount() > maxPixels) {
      out.overBudget = true;
      return "BMP: an embedded bitmap exceeds the metafile's bitmap budget";
    }
    out.width = bitmap->Width();
    out.height = bitmap->Height();
    out.pixels = bitmap->Bits();
    out.owner = bitmap.release();
    out.release = ReleaseDib;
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

std::string PrepareMetafileRenderer() {
  std::string error;
  Renderer(error);
  return error;
}

TDecodeResult RenderMetafile(TMetafileJob job, TBitmap32& bitmap, const char* format) {
  std::string error;
  const TMetafileRenderer renderer = Renderer(error);
  if (!renderer) throw EImageError(std::string(format) + ": cannot draw metafiles: " + error);
  CheckImageSize(job.width, job.height, format);
  bitmap.SetSize(job.width, job.height);
  bitmap.Clear(Color32(255, 255, 255));
  bool incomplete = false;
  job.pixels = bitmap.Bits();
  job.decodeDib = DecodeDib;
  job.incomplete = &incomplete;
  error = renderer(job);
  bitmap.Changed();
  if (!error.empty()) {
    if (job.stop && job.stop->load(std::memory_order_relaxed)) throw EDecodeStopped(error);
    throw EImageError(error);
  }
  TDecodeResult result;
  result.Incomplete = incomplete;
  return result;
}

void FittedMetafileSize(const TMetafileFrame& frame, int& width, int& height) {
  double w = frame.width, h = frame.height;
  FitMetafileCanvas(w, h);
  width = int(w);
  height = int(h);
}

TDecodeResult RenderMetafileFrame(TMetafileKind kind, TByteSpan records, const TMetafileFrame& frame,
                                  const std::atomic<bool>* stop, TBitmap32& bitmap, const char* format) {
  TMetafileJob job;
  job.kind = kind;
  job.bytes = records;
  FittedMetafileSize(frame, job.width, job.height);
  job.frameLeft = frame.frameLeft;
  job.frameTop = frame.frameTop;
  job.frameWidth = frame.frameWidth;
  job.frameHeight = frame.frameHeight;
  job.stop = stop;
  return RenderMetafile(job, bitmap, format);
}

}  // namespace lumaro
