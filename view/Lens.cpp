#include "view/Lens.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/RowWorkers.h"

namespace lumaro {

namespace {

constexpr double kPi = 3.14159265358979323846;

// c := c + (colour - c) * alpha / 255 in each of the four channels.
TColor32 BlendOver(TColor32 dst, TColor32 src, int alpha) {
  if (alpha <= 0) return dst;
  if (alpha >= 255) return src;
  const uint32_t a = uint32_t(alpha), na = 255 - a;
  TColor32 out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t d = (dst >> shift) & 0xFF, s = (src >> shift) & 0xFF;
    out |= ((d * na + s * a + 127) / 255) << shift;
  }
  return out;
}

void BlendPixel(TBitmap32& b, int x, int y, TColor32 colour, int alpha) {
  if (x < 0 || y < 0 || x >= b.Width() || y >= b.Height()) return;
  b.SetPixel(x, y, BlendOver(b.Pixel(x, y), colour, alpha));
}

// a + (b - a) * f / 256 in each channel, two channels per multiply: red and
// blue share one word, alpha and green the other, each in a 16-bit lane.
TColor32 Mix(TColor32 a, TColor32 b, uint32_t f) {
  const uint32_t nf = 256 - f;
  const uint32_t rb = (((a & 0x00FF00FFu) * nf + (b & 0x00FF00FFu) * f + 0x00800080u) >> 8) & 0x00FF00FFu;
  const uint32_t ag = ((((a >> 8) & 0x00FF00FFu) * nf + ((b >> 8) & 0x00FF00FFu) * f + 0x00800080u)) & 0xFF00FF00u;
  return rb | ag;
}

// Positions of the pixel loop in fixed point, 32 fraction bits: stepping by
// an integer add keeps every lens pixel within 2^-20 of its exact source point
// for any lens a screen can hold.
constexpr int kFixShift = 32;
constexpr int64_t kFixOne = int64_t(1) << kFixShift;
constexpr int64_t kFixHalf = kFixOne / 2;

int64_t ToFixed(double v) { return int64_t(std::llround(v * double(kFixOne))); }

// Bilinear sample at the fixed-point point (fx, fy), pixel k covering [k, k+1);
// neighbours beyond the edge repeat the edge pixel. Weights in 1/256 steps.
TColor32 SampleLinear(const TBitmap32& src, int64_t fx, int64_t fy) {
  const int64_t x = fx - kFixHalf, y = fy - kFixHalf;  // relative to pixel centres
  const int x0 = int(x >> kFixShift), y0 = int(y >> kFixShift);  // floor, also below 0
  const uint32_t tx = uint32_t((x >> (kFixShift - 8)) & 0xFF), ty = uint32_t((y >> (kFixShift - 8)) & 0xFF);
  const int maxX = src.Width() - 1, maxY = src.Height() - 1;
  const int xa = std::clamp(x0, 0, maxX), xb = std::clamp(x0 + 1, 0, maxX);
  const TColor32* rowA = src.ScanLine(std::clamp(y0, 0, maxY));
  const TColor32* rowB = src.ScanLine(std::clamp(y0 + 1, 0, maxY));
  return Mix(Mix(rowA[xa], rowA[xb], tx), Mix(rowB[xa], rowB[xb], tx), ty);
}

}  // namespace

TFloatRect NewLensLocation(int px, int py) {
  const float half = kLensSize / 2;
  return {px - half, py - half, px + half, py + half};
}

TFloatRect FrameDrag(const TFloatRect& start, TDragState state, float dx, float dy, float minW, float minH) {
  TFloatRect r = start;
  const bool left = state == TDragState::Left || state == TDragState::TopLeft || state == TDragState::BottomLeft;
  const bool right = state == TDragState::Right || state == TDragState::TopRight || state == TDragState::BottomRight;
  const bool top = state == TDragState::Top || state == TDragState::TopLeft || state == TDragState::TopRight;
  const bool bottom =
      state == TDragState::Bottom || state == TDragState::BottomLeft || state == TDragState::BottomRight;
  if (state == TDragState::Move) {
    r.Left += dx;
    r.Right += dx;
    r.Top += dy;
    r.Bottom += dy;
    return r;
  }
  if (left) r.Left = std::min(start.Left + dx, start.Right - minW);
  if (right) r.Right = std::max(start.Right + dx, start.Left + minW);
  if (top) r.Top = std::min(start.Top + dy, start.Bottom - minH);
  if (bottom) r.Bottom = std::max(start.Bottom + dy, start.Top + minH);
  return r;
}

TFloatRect LensResizing(const TFloatRect& old, const TFloatRect& proposed, TDragState state, bool ctrl) {
  if (state == TDragState::Move || !ctrl) return proposed;
  const float cx = (old.Left + old.Right) / 2, cy = (old.Top + old.Bottom) / 2;
  float hw = old.Width() / 2, hh = old.Height() / 2;
  switch (state) {
    case TDragState::Left: hw = cx - proposed.Left; break;
    case TDragState::Top: hh = cy - proposed.Top; break;
    case TDragState::Right: hw = proposed.Right - cx; break;
    case TDragState::Bottom: hh = proposed.Bottom - cy; break;
    case TDragState::TopLeft: hw = cx - proposed.Left; hh = cy - proposed.Top; break;
    case TDragState::TopRight: hw = proposed.Right - cx; hh = cy - proposed.Top; break;
    case TDragState::BottomLeft: hw = cx - proposed.Left; hh = proposed.Bottom - cy; break;
    case TDragState::BottomRight: hw = proposed.Right - cx; hh = proposed.Bottom - cy; break;
    case TDragState::Move: break;
  }
  hw = std::max(hw, 2.0f);
  hh = std::max(hh, 2.0f);
  return {cx - hw, cy - hh, cx + hw, cy + hh};
}

float LensFactor(int magnification) { return std::pow(10.0f, float(magnification) / 50.0f); }

int BevelLightAlpha(int k) { return std::min(255, (35 - 8 * k) * 512 / 100); }
int BevelShadowAlpha(int k) { return std::min(255, (35 - 8 * k) * 255 / 100); }

void DrawLensBevel(TBitmap32& buffer, int left, int top, int right, int bottom) {
  constexpr TColor32 kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u;
  // Only the stretch of each side inside the buffer is walked: the sides of
  // a lens at a high zoom run far beyond it.
  const int maxX = buffer.Width() - 1, maxY = buffer.Height() - 1;
  const auto row = [&](int y, int from, int to, TColor32 colour, int alpha) {
    if (y < 0 || y > maxY) return;
    for (int x = std::max(from, 0), end = std::min(to, maxX); x <= end; ++x) BlendPixel(buffer, x, y, colour, alpha);
  };
  const auto column = [&](int x, int from, int to, TColor32 colour, int alpha) {
    if (x < 0 || x > maxX) return;
    for (int y = std::max(from, 0), end = std::min(to, maxY); y <= end; ++y) BlendPixel(buffer, x, y, colour, alpha);
  };
  for (int k = 0; k < kBevelWidth; ++k) {
    const int l = left + k, t = top + k, r = right - k - 1, b = bottom - k - 1;  // inclusive
    if (l > r || t > b) break;
    const int light = BevelLightAlpha(k), shadow = BevelShadowAlpha(k);
    row(t, l, r, kWhite, light);
    column(l, t + 1, b - 1, kWhite, light);
    row(b, l, r, kBlack, shadow);
    column(r, t + 1, b - 1, kBlack, shadow);
  }
}

namespace {

// The lens's integer rectangle and the transform of its pixels.
struct TLensGeometry {
  int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  double W2 = 0, H2 = 0, Cx = 0, Cy = 0;  // half sizes and centre
  double C = 0, S = 0;                    // cos and sin of the turn, over the factor
};

bool InLensRange(float v) { return std::isfinite(v) && std::fabs(v) <= kMaxLensCoord; }

bool MakeLensGeometry(const TFloatRect& r, const TLensSettings& settings, TLensGeometry& g) {
  if (!InLensRange(r.Left) || !InLensRange(r.Top) || !InLensRange(r.Right) || !InLensRange(r.Bottom))
    return false;
  // Edges rounded to the nearest integer, halves to even.
  g.Left = int64_t(std::nearbyint(double(r.Left)));
  g.Top = int64_t(std::nearbyint(double(r.Top)));
  g.Right = int64_t(std::nearbyint(double(r.Right)));
  g.Bottom = int64_t(std::nearbyint(double(r.Bottom)));
  if (g.Right <= g.Left || g.Bottom <= g.Top) return false;
  // The transform maps a buffer point at offset v from the lens centre to
  // the lens centre plus f * v turned by theta = -rotation (a positive angle
  // turns counter-clockwise with y pointing down). Each lens pixel is filled
  // from the point that maps onto its centre: v = turn(-theta, u) / f.
  const double f = double(LensFactor(settings.Magnification));
  const double theta = -double(settings.Rotation) * kPi / 180.0;
  g.C = std::cos(theta) / f;
  g.S = std::sin(theta) / f;
  g.W2 = double(g.Right - g.Left) / 2.0;
  g.H2 = double(g.Bottom - g.Top) / 2.0;
  g.Cx = double(g.Left) + g.W2;
  g.Cy = double(g.Top) + g.H2;
  return true;
}

}  // namespace

TLensPatch RenderLens(const TBitmap32& source, const TFloatRect& screenRect, const TLensSettings& settings,
                      const TPixelRect& clip) {
  TLensPatch patch;
  TLensGeometry g;
  if (source.Empty() || !MakeLensGeometry(screenRect, settings, g)) return patch;
  const int64_t x0 = std::max<int64_t>(g.Left, clip.Left), x1 = std::min<int64_t>(g.Right, clip.Right);
  const int64_t y0 = std::max<int64_t>(g.Top, clip.Top), y1 = std::min<int64_t>(g.Bottom, clip.Bottom);
  if (x1 <= x0 || y1 <= y0) return patch;
  const int w = int(x1 - x0), h = int(y1 - y0);
  patch.Left = int(x0);
  patch.Top = int(y0);
  patch.Pixels.SetSize(w, h);

  const int srcW = source.Width(), srcH = source.Height();
  const int64_t limitX = int64_t(srcW) << kFixShift, limitY = int64_t(srcH) << kFixShift;
  const int64_t stepX = ToFixed(g.C), stepY = ToFixed(g.S);  // per lens pixel to the right
  // The first column made is column x0 - Left of the lens: its position is
  // reached by the same integer steps as in a lens made whole, so a clipped
  // lens shows exactly the pixels of the whole one.
  const int64_t skip = x0 - g.Left;
  // A lens pixel costs several times a pixel of a plain pass, which sets how
  // small a lens is still worth a second thread.
  constexpr size_t kLensPixelWeight = 8;
  ForRowChunks(h, size_t(w) * kLensPixelWeight, [&](int r0, int r1) {
    for (int r = r0; r < r1; ++r) {
      const double j = double(y0 + r - g.Top);
      const double uy = j + 0.5 - g.H2, ux = 0.5 - g.W2;
      const int64_t rowX = ToFixed(g.Cx + ux * g.C - uy * g.S) + stepX * skip;
      const int64_t rowY = ToFixed(g.Cy + ux * g.S + uy * g.C) + stepY * skip;
      TColor32* out = patch.Pixels.ScanLine(r);
      for (int i = 0; i < w; ++i) {
        const int64_t fx = rowX + stepX * i, fy = rowY + stepY * i;
        TColor32 colour = 0;
        if (fx >= 0 && fy >= 0 && fx < limitX && fy < limitY) {
          colour = settings.Interpolate ? SampleLinear(source, fx, fy)
                                        : source.Pixel(int(fx >> kFixShift), int(fy >> kFixShift));
        }
        out[i] = colour | 0xFF000000u;
      }
    }
  });
  return patch;
}

void PaintLens(TBitmap32& buffer, const TFloatRect& screenRect, const TLensSettings& settings) {
  if (buffer.Empty()) return;
  // Sampling reads the buffer while the lens pixels are made, so they go to
  // a bitmap of their own first; only those the buffer shows are made.
  const TLensPatch patch =
      RenderLens(buffer, screenRect, settings, TPixelRect{0, 0, buffer.Width(), buffer.Height()});
  TLensGeometry g;
  if (!MakeLensGeometry(screenRect, settings, g)) return;
  const int opacity = std::clamp(settings.Opacity, 0, 255);
  const TBitmap32& lens = patch.Pixels;
  if (!lens.Empty())
    ForRowChunks(lens.Height(), size_t(lens.Width()), [&](int r0, int r1) {
      for (int r = r0; r < r1; ++r) {
        TColor32* row = buffer.ScanLine(patch.Top + r) + patch.Left;
        const TColor32* in = lens.ScanLine(r);
        for (int x = 0; x < lens.Width(); ++x) row[x] = BlendOver(row[x], in[x], opacity);
      }
    });
  DrawLensBevel(buffer, int(g.Left), int(g.Top), int(g.Right), int(g.Bottom));
}

}  // namespace lumaro
