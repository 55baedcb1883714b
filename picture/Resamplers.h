#pragma once
// The stretch filters of the image view: resampling of a working bitmap to
// another size, whole or one rectangle of the scaled picture at a time.
#include <string>

#include "picture/PackedBitmap.h"
#include "picture/TBitmap32.h"

namespace lumaro {

// Filter indices, in the order the preferences list shows them.
enum TStretchFilter {
  sfNearest = 0,
  sfDraft = 1,
  sfLinear = 2,
  sfCosine = 3,
  sfSpline = 4,
  sfLanczos = 5,
  sfMitchell = 6,
};
constexpr int kStretchFilterCount = 7;

// "Nearest", "Draft", ... for indices 0..6; throws std::out_of_range otherwise.
const char* StretchFilterName(int filterIndex);

// A rectangle of pixels, right and bottom exclusive.
struct TPixelRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool Empty() const { return Right <= Left || Bottom <= Top; }
  bool operator==(const TPixelRect&) const = default;
};

// Scales src to dstW x dstH into dst (resized, its memory reused) with the
// filter of the given index. Each channel, alpha included, is filtered on its
// own. Large jobs are split over the processor's cores.
void ResampleBitmap(const TBitmap32& src, TBitmap32& dst, int dstW, int dstH, int filterIndex);
// The same from a packed picture: the pixels its TBitmap32 would give.
void ResampleBitmap(const TPackedBitmap& src, TBitmap32& dst, int dstW, int dstH, int filterIndex);

// Renders only the part `part` of the picture src scaled to dstW x dstH: dst
// becomes part.Width() x part.Height() and holds exactly the pixels that
// ResampleBitmap would put there. This is how the view draws a big zoom
// without ever making the whole enlarged picture. Runs on the calling thread.
void ResampleRect(const TBitmap32& src, int dstW, int dstH, const TPixelRect& part, TBitmap32& dst,
                  int filterIndex);

}  // namespace lumaro
