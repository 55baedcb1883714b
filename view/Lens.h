#pragma once
// The magnifier lens without Qt: where a new lens goes, how its frame is
// dragged and resized, and how it paints itself onto the view's back buffer.
#include <cstdint>

#include "picture/Resamplers.h"
#include "picture/TBitmap32.h"

namespace lumaro {

// A rectangle with floating-point edges; right and bottom are exclusive.
struct TFloatRect {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
  float Width() const { return Right - Left; }
  float Height() const { return Bottom - Top; }
  bool operator==(const TFloatRect&) const = default;
};

// What a frame drag takes hold of: the whole frame, an edge or a corner.
enum class TDragState { Move, Left, Top, Right, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };

constexpr int kLensSize = 320;       // side of a new lens, in picture pixels
constexpr float kFrameMinSize = 1;   // the frame shrinks a lens down to 1 x 1
constexpr int kBevelWidth = 5;

// A new lens: kLensSize square centred on picture pixel (px, py).
TFloatRect NewLensLocation(int px, int py);

// The location a frame proposes when it was at start and the mouse has moved
// by (dx, dy) picture pixels with the given part held. Edges stop minW/minH
// short of the opposite edge.
TFloatRect FrameDrag(const TFloatRect& start, TDragState state, float dx, float dy, float minW = kFrameMinSize,
                     float minH = kFrameMinSize);

// The lens's own say in a resize: with Ctrl held the lens keeps the centre of
// old and takes its half sizes from the dragged edges of proposed, at least
// 2 each; otherwise, and when the frame is only moved, proposed stands.
TFloatRect LensResizing(const TFloatRect& old, const TFloatRect& proposed, TDragState state, bool ctrl);

struct TLensSettings {
  int Opacity = 255;       // 0..255
  int Magnification = 10;  // 0..50; the factor is 10^(position / 50)
  int Rotation = 0;        // -180..180 degrees, positive turns clockwise
  bool Interpolate = false;
};

// 10 raised to magnification / 50, in single precision.
float LensFactor(int magnification);

// Paints the lens whose on-screen rectangle is screenRect onto buffer, which
// holds what has been drawn so far: the content under the lens, magnified
// and turned about the lens centre, sampled from buffer (0 where the source
// point lies outside it), opaque, blended in with the opacity, then framed by
// a raised bevel of kBevelWidth rings. Only the part of the lens inside the
// buffer is made, so a lens many times the buffer's size (a high zoom) costs
// no more memory than the buffer. A lens with an edge further than
// kMaxLensCoord from the buffer's origin is not drawn.
void PaintLens(TBitmap32& buffer, const TFloatRect& screenRect, const TLensSettings& settings);

// Lens pixels made for part of a lens: Pixels' first pixel belongs at
// (Left, Top) of the buffer the lens was sampled from.
struct TLensPatch {
  int Left = 0, Top = 0;
  TBitmap32 Pixels;
};

// Edges beyond this many pixels are no lens a screen shows; the bound keeps
// the fixed-point sampling positions within 64 bits.
constexpr float kMaxLensCoord = float(1 << 26);

// The opaque lens pixels PaintLens blends in, made for the part of the lens
// (screenRect rounded as PaintLens rounds it) that lies inside clip, sampled
// from source; empty when they do not meet. Every pixel is the one the whole
// lens would have there, whatever the clip.
TLensPatch RenderLens(const TBitmap32& source, const TFloatRect& screenRect, const TLensSettings& settings,
                      const TPixelRect& clip);

// The bevel alone, on the integer rectangle [left, right) x [top, bottom).
void DrawLensBevel(TBitmap32& buffer, int left, int top, int right, int bottom);

// Alphas of bevel ring k (0 outermost): white on the top and left sides, black
// on the bottom and right sides.
int BevelLightAlpha(int k);
int BevelShadowAlpha(int k);

}  // namespace lumaro
