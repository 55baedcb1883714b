/*
 * Computes zoom factors, percentage texts and the view's geometry from plain numbers, keeping no
 * state between calls. LayoutView picks the draw factor by mode, using FitScale for the fitted
 * one, then settles the scroll bars before it derives ranges and origins from the area left.
 * ScaleComboEdit turns typed text into a factor and falls back on ScalePercent for text it cannot
 * use.
 */
#include "view/ScaleMath.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace lumaro {

float WheelZoomIn(float scale) {
  float s = float((long double)scale * 1.1L);
  if (s > kWheelMaxScale) s = kWheelMaxScale;
  return s;
}

float WheelZoomOut(float scale) {
  float s = float((long double)scale / 1.1L);
  // The float 0.2f lies just above 0.2, so the minimum itself passes unchanged, while 0.21 / 1.1,
  // about 0.191, is raised to it.
  if ((long double)s < 0.2L) s = kWheelMinScale;
  return s;
}

int ScalePercent(float scale) {
  // nearbyint rounds halves to even in the default rounding mode.
  return int(std::nearbyintl((long double)scale * 100.0L));
}

std::string ScalePercentText(float scale) { return std::to_string(ScalePercent(scale)) + "%"; }

TScaleMode AutoScaleMode(int pictureW, int pictureH, int viewW, int viewH) {
  // A picture exactly as large as the view stays at natural size.
  return pictureW > viewW || pictureH > viewH ? smResize : smNormal;
}

float FitScale(int pictureW, int pictureH, int areaW, int areaH) {
  // Without an extent on both sides there is no ratio; 1 also avoids a division by zero.
  if (pictureW <= 0 || pictureH <= 0 || areaW <= 0 || areaH <= 0) return 1.0f;
  // The tighter axis decides: 4000 x 3000 in 1000 x 600 gives min(0.25, 0.2) = 0.2.
  return float(std::min(double(areaW) / pictureW, double(areaH) / pictureH));
}

namespace {

// A whole number with an optional sign, or -1.
int WholeNumberOr(const std::string& t, int fallback) {
  const char* b = t.data();
  const char* e = b + t.size();
  // from_chars accepts a minus sign but no plus.
  if (b != e && *b == '+') ++b;
  long long v = 0;
  const auto [p, ec] = std::from_chars(b, e, v);
  // p != e rejects trailing characters, as in "12.5"; a number too long for long long comes back
  // as an error in ec.
  if (ec != std::errc() || p != e || b == e) return fallback;
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return fallback;
  return int(v);
}

}  // namespace

TScaleComboEdit ScaleComboEdit(const std::string& text, float scale) {
  TScaleComboEdit r;
  std::string t;
  for (char c : text)
    if (c != '%' && c != ' ') t += c;
  r.Scale = scale;
  if (t.empty()) return r;
  r.Changed = true;
  // The fallback -1 lies below the permitted range, so unreadable text and numbers out of range
  // take the same path: "abc" at scale 0.5 puts "50%" back in the box.
  int n = WholeNumberOr(t, -1);
  if (n >= kScaleComboMinPercent && n <= kScaleComboMaxPercent)
    r.Scale = float((long double)n / 100.0L);
  else
    n = ScalePercent(scale);
  r.Text = std::to_string(n) + "%";
  r.Caret = int(r.Text.size()) - 1;
  return r;
}

TViewLayout LayoutView(int pictureW, int pictureH, TScaleMode mode, float scale, int overSize,
                       int clientW, int clientH, int barExtent) {
  TViewLayout l;
  clientW = std::max(clientW, 0);
  clientH = std::max(clientH, 0);
  l.AreaW = clientW;
  l.AreaH = clientH;
  if (pictureW <= 0 || pictureH <= 0) return l;
  switch (mode) {
    case smNormal: l.DisplayScale = 1.0f; break;
    case smResize: l.DisplayScale = FitScale(pictureW, pictureH, clientW, clientH); break;
    case smScale: l.DisplayScale = scale > 0 ? scale : 1.0f; break;
  }
  const double s = l.DisplayScale;
  // At least one pixel remains, however small the factor.
  l.ScaledW = std::max(1, int(std::lround(pictureW * s)));
  l.ScaledH = std::max(1, int(std::lround(pictureH * s)));
  // At scale 2 an overSize of -10 gives -20, so the scrollable width is 40 pixels less than the
  // drawn one.
  const double edge = overSize * s;  // added at each side
  const double effW = l.ScaledW + 2 * edge, effH = l.ScaledH + 2 * edge;

  // A bar takes room from the other axis, which may then need its own bar.
  // Bars are only ever added, so this settles within three rounds.
  bool h = false, v = false;
  int areaW = clientW, areaH = clientH;
  // Example: a 100 x 100 client, bars of 10 and an effective size of 95 x 120. The first round
  // adds the vertical bar, the second finds 95 > 90 and adds the horizontal one, the third changes
  // nothing.
  for (int pass = 0; pass < 3; ++pass) {
    areaW = clientW - (v ? barExtent : 0);
    areaH = clientH - (h ? barExtent : 0);
    const bool nh = effW > areaW, nv = effH > areaH;
    if (nh == h && nv == v) break;
    h = nh;
    v = nv;
  }
  areaW = clientW - (v ? barExtent : 0);
  areaH = clientH - (h ? barExtent : 0);
  l.HBar = h;
  l.VBar = v;
  l.AreaW = std::max(areaW, 0);
  l.AreaH = std::max(areaH, 0);

  if (h) {
    l.RangeX = int(std::lround(effW - l.AreaW));
    // A negative edge starts the picture outside the area, so its strip stays hidden at scroll
    // position 0.
    l.OriginX = int(std::lround(edge));
  } else {
    // The over-size shrinks both sides alike, so it drops out of the centring.
    l.OriginX = int(std::floor((l.AreaW - l.ScaledW) / 2.0));
  }
  if (v) {
    l.RangeY = int(std::lround(effH - l.AreaH));
    l.OriginY = int(std::lround(edge));
  } else {
    l.OriginY = int(std::floor((l.AreaH - l.ScaledH) / 2.0));
  }
  return l;
}

}  // namespace lumaro
