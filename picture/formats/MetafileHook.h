#pragma once
// The core draws no vector graphics itself: Windows metafiles are played by a
// separate module that links Qt Gui (picture/metafile). The viewer installs that
// module's renderer at start-up; lumaro-cli installs a loader that opens the
// module only when a metafile is asked for, so its other commands never load
// Qt. Only plain types cross between the two: the module links none of the
// core, and no exception crosses the boundary.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/ByteReader.h"
#include "picture/TBitmap32.h"
#include "picture/formats/DecodeControl.h"

namespace lumaro {

enum class TMetafileKind : int { Wmf = 1, Emf = 2 };

// A picture decoded for the module (an embedded device-independent bitmap):
// width x height pixels, rows from the top, 0xAARRGGBB. The core owns the
// pixels and hands them over without a copy: the module calls release(owner)
// once when it no longer needs them.
struct TMetafileDib {
  const uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  void* owner = nullptr;
  void (*release)(void* owner) = nullptr;
  // The bitmap was refused before decoding: it holds more pixels than the
  // playback has left (what it holds, not what its header claims) or than
  // its bytes can fill.
  bool overBudget = false;
};

// One playback. The canvas is filled with white and is width x height pixels
// (rows from the top, stride = width). The frame is the rectangle of the
// picture's own coordinates that maps onto the whole canvas: logical units
// for WMF, reference-device pixels for EMF.
struct TMetafileJob {
  TMetafileKind kind = TMetafileKind::Wmf;
  TByteSpan bytes;
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  double frameLeft = 0, frameTop = 0, frameWidth = 1, frameHeight = 1;
  const std::atomic<bool>* stop = nullptr;
  // The core's BMP reader for a DIB held in memory (info header first). It
  // refuses a bitmap of more than maxPixels, judged by the size of the
  // picture it really holds (an embedded PNG or JPEG by that payload's own
  // header), before allocating anything. Returns an empty text on success,
  // else the reason.
  std::string (*decodeDib)(TByteSpan dib, uint64_t maxPixels, const std::atomic<bool>* stop,
                           TMetafileDib& out) = nullptr;
  // Set by the renderer when a budget (bitmap pixels or drawing work) cut
  // the playback short: what was drawn until then stays.
  bool* incomplete = nullptr;
};

// Plays job onto its canvas; returns an empty text on success, else the error
// text ("WMF: ..." or "EMF: ..."). Must not throw.
using TMetafileRenderer = std::string (*)(const TMetafileJob& job);
// Finds a renderer on demand (e.g. by loading the module); fills error and
// returns nullptr when there is none.
using TMetafileLoader = TMetafileRenderer (*)(std::string& error);

void SetMetafileRenderer(TMetafileRenderer renderer);
void SetMetafileLoader(TMetafileLoader loader);

// Largest canvas a metafile is drawn on. Vector pictures scale freely, so a
// larger natural size is drawn smaller rather than refused; a handful of
// bytes can otherwise ask for gigabytes.
constexpr int kMaxMetafileSide = 6000;
constexpr uint64_t kMaxMetafilePixels = uint64_t(24) << 20;
// Pixels of all the bitmaps and pattern brushes one playback may decode,
// together: as many as the largest canvas.
constexpr uint64_t kMaxMetafileBitmapPixels = kMaxMetafilePixels;

// Shrinks width x height (both >= 1) uniformly to the limits above.
void FitMetafileCanvas(double& width, double& height);

// Loads the renderer now, when a host must have it ready before its workers
// start (the module makes its Qt application on the calling thread, which
// must then be the main thread). Returns an empty text, else why not.
std::string PrepareMetafileRenderer();

// Sizes bitmap to width x height, fills it white and has the renderer play
// the job on it; throws EImageError("<format>: ...") on failure, and
// EDecodeStopped when the job's stop flag ended it.
TDecodeResult RenderMetafile(TMetafileJob job, TBitmap32& bitmap, const char* format);

// What a metafile's headers say about its picture, whatever the kind.
struct TMetafileFrame {
  // The rectangle of the picture's own coordinates shown on the canvas:
  // logical units for WMF, reference-device pixels for EMF.
  double frameLeft = 0, frameTop = 0, frameWidth = 0, frameHeight = 0;
  int width = 0;  // natural size in pixels, before any fitting to limits
  int height = 0;
};

// The canvas the picture is drawn on: its natural size fitted to the limits.
void FittedMetafileSize(const TMetafileFrame& frame, int& width, int& height);

// Plays records (all that follow the headers the renderer skips) onto bitmap
// sized by FittedMetafileSize; throws EImageError("<format>: ...").
TDecodeResult RenderMetafileFrame(TMetafileKind kind, TByteSpan records, const TMetafileFrame& frame,
                                  const std::atomic<bool>* stop, TBitmap32& bitmap, const char* format);

}  // namespace lumaro
