/*
 * Sets up the drawing of metafiles and hands it to a renderer reached through a function pointer.
 * The renderer is either installed directly or fetched on first use by a loader; both pointers and
 * the load result are globals guarded by gMutex. RenderMetafileFrame fits the canvas to the limits
 * and fills a job, and RenderMetafile prepares the bitmap and runs it. The job also carries
 * DecodeDib, a callback for embedded bitmaps that checks their claimed size before decoding.
 */
#include "view/formats/MetafileHook.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "view/formats/BmpReader.h"

namespace lumaro {

namespace {

constexpr uint64_t kMaxDibPixels = uint64_t(64) << 20;

std::mutex gMutex;
TMetafileRenderer gRenderer = nullptr;
TMetafileLoader gLoader = nullptr;
bool gLoadTried = false;
std::string gLoadError;

// A DIB of a few bytes may claim a picture of gigabytes, which the BMP
// reader would fill with zeros; the bytes must be able to fill it: one row
// of slack for a cut-off end, runs of at most 255 pixels in two bytes, and
// a generous bound for embedded JPEG and PNG.
void CheckDibBudget(TByteSpan dib) {
  TByteReader r(dib, "BMP");
  const uint32_t headerSize = r.U32LE();
  int64_t width = 0, height = 0;
  uint32_t bpp = 0, compression = 0;
  // The 12-byte header has unsigned 16-bit sides and no compression field, so compression stays 0.
  if (headerSize == 12) {
    width = r.U16LE();
    height = r.U16LE();
    r.U16LE();
    bpp = r.U16LE();
  } else {
    width = r.I32LE();
    height = r.I32LE();
    r.U16LE();
    bpp = r.U16LE();
    compression = r.U32LE();
  }
  if (width <= 0 || height == 0) return;  // the BMP reader says why
  // A negative height marks rows stored from the top. Both sides fit in 32 bits, so the 64-bit
  // product cannot overflow.
  const uint64_t pixels = uint64_t(width) * uint64_t(height < 0 ? -height : height);
  const uint64_t bytes = dib.size();
  uint64_t most;
  if (compression == 1 || compression == 2)
    most = bytes * 128;
  else if (compression == 4 || compression == 5)
    most = bytes * 1024;
  else
    most = bytes * 8 / std::max<uint32_t>(bpp, 1) + uint64_t(width);
  // For example, 1000 uncompressed bytes at 24 bits per pixel and width 100 allow 333 + 100 = 433
  // pixels: 100 x 4 passes, 100 x 5 is refused.
  if (pixels > most || pixels > kMaxDibPixels)
    r.Fail("an embedded bitmap of " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels holds too few bytes to fill it");
}

std::string DecodeDib(TByteSpan dib, TMetafileDib& out) {
  // These failures go back to the caller as text, an empty string meaning success, so that they do
  // not unwind through the renderer.
  try {
    CheckDibBudget(dib);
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
    // Set before the call, so a loader that fails is not tried again until SetMetafileLoader
    // resets the flag.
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
  // The square root turns a limit on area into a factor for each side: four times too many pixels
  // halves both.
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
  // Called before the throw because the renderer may already have drawn part of the picture.
  bitmap.Changed();
  if (!error.empty()) throw EImageError(error);
}

void FittedMetafileSize(const TMetafileFrame& frame, int& width, int& height) {
  double w = frame.width, h = frame.height;
  FitMetafileCanvas(w, h);
  width = int(w);
  height = int(h);
}

void RenderMetafileFrame(TMetafileKind kind, TByteSpan records, const TMetafileFrame& frame,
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
  RenderMetafile(job, bitmap, format);
}

}  // namespace lumaro
