#include "view/Lens.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "view/RowWorkers.h"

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
  for (int k = 0; k < kBevelWidth; ++k) {
    const int l = left + k, t = top + k, r = right - k - 1, b = bottom - k - 1;  // inclusive
    if (l > r || t > b) break;
    const int light = BevelLightAlpha(k), shadow = BevelShadowAlpha(k);
    for (int x = l; x <= r; ++x) BlendPixel(buffer, x, t, kWhite, light);
    for (int y = t + 1; y < b; ++y) BlendPixel(buffer, l, y, kWhite, light);
    for (int x = l; x <= r; ++x) BlendPixel(buffer, x, b, kBlack, shadow);
    for (int y = t + 1; y < b; ++y) BlendPixel(buffer, r, y, kBlack, shadow);
  }
}

void PaintLens(TBitmap32& buffer, const TFloatRect& screenRect, const TLensSettings& settings) {
  if (buffer.Empty()) return;
  // Edges rounded to the nearest integer, halves to even.
  const int left = int(std::nearbyint(screenRect.Left)), top = int(std::nearbyint(screenRect.Top));
  const int right = int(std::nearbyint(screenRect.Right)), bottom = int(std::nearbyint(screenRect.Bottom));
  const int bw = right - left, bh = bottom - top;
  if (bw <= 0 || bh <= 0) return;

  // The transform maps a buffer point at offset v from the lens centre to
  // the lens centre plus f * v turned by theta = -rotation (a positive angle
  // turns counter-clockwise with y pointing down). Each lens pixel is filled
  // from the point that maps onto its centre: v = turn(-theta, u) / f.
  const double f = double(LensFactor(settings.Magnification));
  const double theta = -double(settings.Rotation) * kPi / 180.0;
  const double c = std::cos(theta) / f, s = std::sin(theta) / f;
  const double w2 = bw / 2.0, h2 = bh / 2.0;
  const double cx = left + w2, cy = top + h2;

  // Sampling reads the buffer while the lens pixels are made, so they go to
  // a bitmap of their own first.
  std::vector<TColor32> lens(size_t(bw) * size_t(bh));
  const int srcW = buffer.Width(), srcH = buffer.Height();
  const int64_t limitX = int64_t(srcW) << kFixShift, limitY = int64_t(srcH) << kFixShift;
  const int64_t stepX = ToFixed(c), stepY = ToFixed(s);  // per lens pixel to the right
  // A lens pixel costs several times a pixel of a plain pass, which sets how
  // small a lens is still worth a second thread.
  constexpr size_t kLensPixelWeight = 8;
  ForRowChunks(bh, size_t(bw) * kLensPixelWeight, [&](int j0, int j1) {
    for (int j = j0; j < j1; ++j) {
      const double uy = j + 0.5 - h2, ux = 0.5 - w2;
      const int64_t rowX = ToFixed(cx + ux * c - uy * s), rowY = ToFixed(cy + ux * s + uy * c);
      TColor32* out = lens.data() + size_t(j) * size_t(bw);
      for (int i = 0; i < bw; ++i) {
        const int64_t fx = rowX + stepX * i, fy = rowY + stepY * i;
        TColor32 colour = 0;
        if (fx >= 0 && fy >= 0 && fx < limitX && fy < limitY) {
          colour = settings.Interpolate ? SampleLinear(buffer, fx, fy)
                                        : buffer.Pixel(int(fx >> kFixShift), int(fy >> kFixShift));
        }
        out[i] = colour | 0xFF000000u;
      }
    }
  });

  const int opacity = std::clamp(settings.Opacity, 0, 255);
  const int x0 = std::max(left, 0), x1 = std::min(right, srcW);
  const int y0 = std::max(top, 0), y1 = std::min(bottom, srcH);
  if (x1 > x0 && y1 > y0)
    ForRowChunks(y1 - y0, size_t(x1 - x0), [&](int b0, int b1) {
      for (int y = y0 + b0; y < y0 + b1; ++y) {
        TColor32* row = buffer.ScanLine(y);
        const TColor32* in = lens.data() + size_t(y - top) * size_t(bw) - left;
        for (int x = x0; x < x1; ++x) row[x] = BlendOver(row[x], in[x], opacity);
      }
    });
  DrawLensBevel(buffer, left, top, right, bottom);
}

}  // namespace lumaro
