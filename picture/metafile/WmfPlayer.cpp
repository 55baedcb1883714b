// Windows metafile records. Parameters are 16-bit words, most of them stored
// in the reverse of the order of the drawing call's arguments (y before x,
// bottom-right before top-left).
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <queue>
#include <vector>

#include "picture/metafile/Players.h"

namespace lumaro::metafile {

namespace {

struct TObject {
  enum class TKind { Free, Pen, Brush, Font, Region, Other } kind = TKind::Free;
  TGdiPen pen;
  TGdiBrush brush;
  TGdiFont font;
  QRegion region;  // logical units
};

struct TWmfPlayer {
  TGdiCanvas& canvas;
  std::vector<TObject> objects;
  // The freed slots below objects.size(), smallest on top: a metafile of
  // many objects must not cost a walk of the table for each new one.
  std::priority_queue<uint16_t, std::vector<uint16_t>, std::greater<>> freeSlots;

  TDcState& Dc() { return canvas.Dc(); }
  // Every object-creating record takes the lowest free slot, whatever its kind.
  void Add(TObject o) {
    if (!freeSlots.empty()) {
      objects[freeSlots.top()] = std::move(o);
      freeSlots.pop();
    } else if (objects.size() < 65535) {
      objects.push_back(std::move(o));
    }
  }
  void Delete(uint16_t i) {
    if (i >= objects.size() || objects[i].kind == TObject::TKind::Free) return;
    objects[i] = TObject();
    freeSlots.push(i);
  }
};

using THandler = void (*)(TWmfPlayer&, TByteReader&);

int16_t S16(TByteReader& r) { return int16_t(r.U16LE()); }

QPointF YX(TByteReader& r) {
  const double y = S16(r);
  return {double(S16(r)), y};
}

// bottom, right, top, left
QRectF Box(TByteReader& r) {
  const double bottom = S16(r), right = S16(r), top = S16(r), left = S16(r);
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

std::vector<QPointF> Points(TByteReader& r, uint64_t count) {
  if (!r.Has(count * 4)) r.Fail("a record is cut short");
  std::vector<QPointF> points;
  points.reserve(size_t(count));
  for (uint64_t i = 0; i < count; ++i) {
    const double x = S16(r);
    points.emplace_back(x, double(S16(r)));
  }
  return points;
}

QString Latin1(TByteSpan bytes) {
  return QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

void Text(TWmfPlayer& p, QPointF at, TByteSpan chars, uint32_t options, const std::optional<QRectF>& rect,
          std::vector<double> dx) {
  p.canvas.Text(at, Latin1(chars), options, rect, dx);
}

// Whether a raster operation reads the source at all: its truth table (the
// third byte, indexed by pattern, source, destination bits) then differs
// between source 0 and source 1. The others are pattern fills.
bool UsesSource(uint32_t rop) {
  const uint32_t table = (rop >> 16) & 0xFF;
  return ((table >> 2) & 0x33) != (table & 0x33);
}

// A blit record's bitmap is optional: the record is then exactly as long as
// the parameter count in its function's high byte says.
bool CarriesBitmap(const TByteReader& r, uint16_t function) { return r.Size() > size_t(function >> 8) * 2; }

// Without a bitmap the record ends with the destination: height, width, y, x.
void PatBltTail(TWmfPlayer& p, TByteReader& r, uint32_t rop) {
  r.Skip(r.Remaining() - std::min<size_t>(8, r.Remaining()));
  const double h = S16(r), w = S16(r), dy = S16(r), dx = S16(r);
  p.canvas.PatBlt(QRectF(dx, dy, w, h), rop);
}

void Blit(TWmfPlayer& p, const QImage& image, QRectF dest, QRectF src, uint32_t rop) {
  if (!UsesSource(rop)) {
    p.canvas.PatBlt(dest, rop);
    return;
  }
  if (image.isNull()) return;
  if (src.width() <= 0 || src.height() <= 0) src = QRectF(image.rect());
  p.canvas.Bitmap(dest, {image, src}, rop);
}

// A DIB drawn into dest, the source rectangle counted from the bottom for
// bottom-up bitmaps.
void DrawDib(TWmfPlayer& p, TByteSpan dib, QRectF dest, QRectF src, uint32_t rop) {
  if (!UsesSource(rop)) {
    p.canvas.PatBlt(dest, rop);
    return;
  }
  const QImage image = p.canvas.Dib(dib);
  if (image.isNull()) return;
  if (src.width() <= 0 || src.height() <= 0) src = QRectF(image.rect());
  if (DibIsBottomUp(dib)) src.moveTop(image.height() - src.top() - src.height());
  Blit(p, image, dest, src, rop);
}

// The device-dependent form: rows from the top, no palette.
void DrawBitmap16(TWmfPlayer& p, TByteReader& r, QRectF dest, QRectF src, uint32_t rop) {
  if (!UsesSource(rop)) {
    p.canvas.PatBlt(dest, rop);
    return;
  }
  Blit(p, DecodeBitmap16(p.canvas, r, p.Dc().textColor, p.Dc().bkColor), dest, src, rop);
}

// A region object: a header (chain link, type, object count, size, scan
// count, largest scan, bounds), then scans of a point count, top, bottom,
// count / 2 pairs of left and right and the count again, in logical units.
// A scan count larger than the record stops at the record's end.
QRegion ReadRegion(TGdiCanvas& canvas, TByteReader& r) {
  r.Skip(2 + 2 + 4 + 2);
  const uint16_t scans = r.U16LE();
  r.Skip(2 + 8);
  std::vector<QRegion> parts;
  for (uint16_t i = 0; i < scans && r.Has(6); ++i) {
    const uint16_t count = r.U16LE();
    canvas.Charge(16 + count);
    const int top = S16(r), bottom = S16(r);
    if (!r.Has(uint64_t(count) * 2 + 2)) break;
    for (uint16_t j = 0; j + 1 < count; j += 2) {
      const int left = S16(r), right = S16(r);
      if (right > left && bottom > top) parts.emplace_back(left, top, right - left, bottom - top);
    }
    r.Skip(uint64_t(count % 2) * 2 + 2);
  }
  canvas.Charge(double(parts.size()) * 16);
  return UniteRegions(parts);
}

const QRegion* RegionAt(TWmfPlayer& p, uint16_t index) {
  if (index >= p.objects.size() || p.objects[index].kind != TObject::TKind::Region) return nullptr;
  return &p.objects[index].region;
}

const TGdiBrush* BrushAt(TWmfPlayer& p, uint16_t index) {
  if (index >= p.objects.size() || p.objects[index].kind != TObject::TKind::Brush) return nullptr;
  return &p.objects[index].brush;
}

// The region in canvas pixels. The WMF mapping only scales and moves, so
// rectangles stay rectangles; corners are rounded alike so that neighbours
// keep touching, and clamped to just outside the canvas.
QRegion CanvasRegion(TWmfPlayer& p, const QRegion& logical) {
  const QTransform t = p.canvas.ToCanvas();
  const auto pixel = [](double v, int size) { return int(std::lround(std::clamp(v, -1.0, size + 1.0))); };
  const int width = p.canvas.Job().width, height = p.canvas.Job().height;
  std::vector<QRegion> parts;
  parts.reserve(size_t(logical.rectCount()));
  p.canvas.Charge(16 + 16.0 * logical.rectCount());
  for (const QRect& r : logical) {
    const QPointF a = t.map(QPointF(r.left(), r.top())), b = t.map(QPointF(r.left() + r.width(), r.top() + r.height()));
    const int x0 = pixel(a.x(), width), x1 = pixel(b.x(), width), y0 = pixel(a.y(), height), y1 = pixel(b.y(), height);
    if (x0 != x1 && y0 != y1) parts.emplace_back(std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0));
  }
  return UniteRegions(parts);
}


// The band of the region within w x h logical units of its edge: the region
// less what survives shifting it that far each way.
QRegion Frame(TGdiCanvas& canvas, const QRegion& region, int w, int h) {
  canvas.Charge(16 + 16.0 * region.rectCount());
  const QRegion inner = region & region.translated(w, 0) & region.translated(-w, 0) & region.translated(0, h) &
                        region.translated(0, -h);
  return region - inner;
}

TGdiBrush ReadLogBrush(TByteReader& r) {
  TGdiBrush b;
  b.style = r.U16LE();
  b.color = ColorRef(r.U32LE());
  b.hatch = r.U16LE();
  return b;
}

constexpr struct {
  uint16_t function;
  THandler play;
} kHandlers[] = {
    {0x001E, [](TWmfPlayer& p, TByteReader&) { p.canvas.SaveDc(); }},
    {0x0127, [](TWmfPlayer& p, TByteReader& r) { p.canvas.RestoreDc(S16(r)); }},
    {0x0102, [](TWmfPlayer& p, TByteReader& r) { p.Dc().bkMode = r.U16LE(); }},
    {0x0103, [](TWmfPlayer& p, TByteReader& r) { p.canvas.SetMapMode(r.U16LE()); }},
    {0x0104, [](TWmfPlayer& p, TByteReader& r) { p.Dc().rop2 = r.U16LE(); }},
    {0x0106, [](TWmfPlayer& p, TByteReader& r) { p.Dc().polyFillMode = r.U16LE(); }},
    {0x0107, [](TWmfPlayer& p, TByteReader& r) { p.Dc().stretchMode = r.U16LE(); }},
    {0x012E, [](TWmfPlayer& p, TByteReader& r) { p.Dc().textAlign = r.U16LE(); }},
    {0x0201, [](TWmfPlayer& p, TByteReader& r) { p.Dc().bkColor = ColorRef(r.U32LE()); }},
    {0x0209, [](TWmfPlayer& p, TByteReader& r) { p.Dc().textColor = ColorRef(r.U32LE()); }},
    {0x020B, [](TWmfPlayer& p, TByteReader& r) { p.Dc().winOrg = YX(r); }},
    {0x020C, [](TWmfPlayer& p, TByteReader& r) { p.Dc().winExt = YX(r); }},
    // The viewport is the picture's frame, which the player owns; a
    // metafile played into a frame has its own viewport records ignored.
    {0x020D, [](TWmfPlayer&, TByteReader&) {}},
    {0x020E, [](TWmfPlayer&, TByteReader&) {}},
    {0x020F, [](TWmfPlayer& p, TByteReader& r) { p.Dc().winOrg += YX(r); }},
    {0x0410,
     [](TWmfPlayer& p, TByteReader& r) {  // ScaleWindowExt: yDenom, yNum, xDenom, xNum
       const double yd = S16(r), yn = S16(r), xd = S16(r), xn = S16(r);
       if (xd != 0 && yd != 0) p.Dc().winExt = {p.Dc().winExt.x() * xn / xd, p.Dc().winExt.y() * yn / yd};
     }},
    {0x0213, [](TWmfPlayer& p, TByteReader& r) { p.canvas.LineTo(YX(r)); }},
    {0x0214, [](TWmfPlayer& p, TByteReader& r) { p.canvas.MoveTo(YX(r)); }},
    {0x0415, [](TWmfPlayer& p, TByteReader& r) { p.canvas.ExcludeClipRect(Box(r)); }},
    {0x0416, [](TWmfPlayer& p, TByteReader& r) { p.canvas.IntersectClipRect(Box(r)); }},
    {0x0220, [](TWmfPlayer& p, TByteReader& r) { p.canvas.OffsetClip(YX(r)); }},
    {0x0418, [](TWmfPlayer& p, TByteReader& r) { p.canvas.Ellipse(Box(r)); }},
    {0x041B, [](TWmfPlayer& p, TByteReader& r) { p.canvas.Rectangle(Box(r)); }},
    {0x061C,
     [](TWmfPlayer& p, TByteReader& r) {
       const double h = S16(r), w = S16(r);
       p.canvas.RoundRect(Box(r), QSizeF(w, h));
     }},
    {0x0817,
     [](TWmfPlayer& p, TByteReader& r) {
       const QPointF end = YX(r), start = YX(r);
       p.canvas.Arc(TGdiCanvas::TArcKind::Arc, Box(r), start, end);
     }},
    {0x081A,
     [](TWmfPlayer& p, TByteReader& r) {
       const QPointF end = YX(r), start = YX(r);
       p.canvas.Arc(TGdiCanvas::TArcKind::Pie, Box(r), start, end);
     }},
    {0x0830,
     [](TWmfPlayer& p, TByteReader& r) {
       const QPointF end = YX(r), start = YX(r);
       p.canvas.Arc(TGdiCanvas::TArcKind::Chord, Box(r), start, end);
     }},
    {0x0324, [](TWmfPlayer& p, TByteReader& r) { p.canvas.PolyPolygon({Points(r, r.U16LE())}); }},
    {0x0325, [](TWmfPlayer& p, TByteReader& r) { p.canvas.Polyline(Points(r, r.U16LE())); }},
    {0x0538,
     [](TWmfPlayer& p, TByteReader& r) {
       const uint16_t n = r.U16LE();
       std::vector<uint16_t> counts(n);
       for (uint16_t& c : counts) c = r.U16LE();
       std::vector<std::vector<QPointF>> polygons;
       for (uint16_t c : counts) polygons.push_back(Points(r, c));
       p.canvas.PolyPolygon(polygons);
     }},
    {0x041F,
     [](TWmfPlayer& p, TByteReader& r) {
       const QColor c = ColorRef(r.U32LE());
       p.canvas.SetPixel(YX(r), c);
     }},
    {0x061D,
     [](TWmfPlayer& p, TByteReader& r) {  // PatBlt: rop, height, width, y, x
       const uint32_t rop = r.U32LE();
       const double h = S16(r), w = S16(r);
       const QPointF at = YX(r);
       p.canvas.PatBlt(QRectF(at.x(), at.y(), w, h), rop);
     }},
    {0x0521,
     [](TWmfPlayer& p, TByteReader& r) {  // TextOut: count, string (even length), y, x
       const uint16_t n = r.U16LE();
       const TByteSpan chars = r.Take(n);
       r.Skip(n & 1);
       Text(p, YX(r), chars, 0, std::nullopt, {});
     }},
    {0x0A32,
     [](TWmfPlayer& p, TByteReader& r) {  // ExtTextOut: y, x, count, options, [rect], string, [dx]
       const QPointF at = YX(r);
       const uint16_t n = r.U16LE(), options = r.U16LE();
       std::optional<QRectF> rect;
       if (options & 6) {
         const double left = S16(r), top = S16(r), right = S16(r), bottom = S16(r);
         rect = QRectF(QPointF(left, top), QPointF(right, bottom));
       }
       const TByteSpan chars = r.Take(n);
       if (n & 1 && r.Has(1)) r.Skip(1);
       std::vector<double> dx;
       if (r.Has(uint64_t(n) * 2)) {
         for (uint16_t i = 0; i < n; ++i) dx.push_back(S16(r));
       }
       Text(p, at, chars, options, rect, dx);
     }},
    {0x02FA,
     [](TWmfPlayer& p, TByteReader& r) {  // CreatePenIndirect: style, width (x, y), colour
       TObject o;
       o.kind = TObject::TKind::Pen;
       o.pen.style = r.U16LE();
       o.pen.width = S16(r);
       S16(r);
       o.pen.color = ColorRef(r.U32LE());
       p.Add(o);
     }},
    {0x02FC,
     [](TWmfPlayer& p, TByteReader& r) {
       TObject o;
       o.kind = TObject::TKind::Brush;
       o.brush = ReadLogBrush(r);
       p.Add(o);
     }},
    {0x0142,
     [](TWmfPlayer& p, TByteReader& r) {  // DIBCreatePatternBrush: style, usage, DIB
       TObject o;
       o.kind = TObject::TKind::Brush;
       r.U16LE();
       r.U16LE();
       o.brush.style = 5;  // BS_DIBPATTERN
       o.brush.pattern = p.canvas.Dib(r.Take(r.Remaining()));
       p.Add(o);
     }},
    {0x02FB,
     [](TWmfPlayer& p, TByteReader& r) {
       TObject o;
       o.kind = TObject::TKind::Font;
       TGdiFont& f = o.font;
       f.height = S16(r);
       f.width = S16(r);
       f.escapement = S16(r);
       S16(r);  // orientation
       f.weight = S16(r);
       f.italic = r.U8();
       f.underline = r.U8();
       f.strikeout = r.U8();
       f.charset = r.U8();
       r.Skip(4);
       const TByteSpan face = r.Take(std::min<size_t>(32, r.Remaining()));
       f.face = Latin1(face.first(size_t(std::find(face.begin(), face.end(), 0) - face.begin())));
       p.Add(o);
     }},
    // Objects this player does not draw with still take their slot.
    {0x00F7, [](TWmfPlayer& p, TByteReader&) { p.Add({TObject::TKind::Other, {}, {}, {}, {}}); }},
    {0x01F9, [](TWmfPlayer& p, TByteReader&) { p.Add({TObject::TKind::Other, {}, {}, {}, {}}); }},
    {0x06FF,
     [](TWmfPlayer& p, TByteReader& r) {
       TObject o;
       o.kind = TObject::TKind::Region;
       try {
         o.region = ReadRegion(p.canvas, r);
       } catch (const EImageError&) {
         // a header cut short: an empty region still takes its slot, so
         // that later records name the objects they mean
       }
       p.Add(o);
     }},
    {0x0228,
     [](TWmfPlayer& p, TByteReader& r) {  // FillRegion: region, brush
       const QRegion* region = RegionAt(p, r.U16LE());
       const TGdiBrush* brush = BrushAt(p, r.U16LE());
       if (region && brush) p.canvas.FillRegion(CanvasRegion(p, *region), *brush);
     }},
    {0x0429,
     [](TWmfPlayer& p, TByteReader& r) {  // FrameRegion: region, brush, height, width
       const QRegion* region = RegionAt(p, r.U16LE());
       const TGdiBrush* brush = BrushAt(p, r.U16LE());
       const int h = std::abs(S16(r)), w = std::abs(S16(r));
       if (region && brush && w > 0 && h > 0) p.canvas.FillRegion(CanvasRegion(p, Frame(p.canvas, *region, w, h)), *brush);
     }},
    {0x012A,
     [](TWmfPlayer& p, TByteReader& r) {  // InvertRegion
       if (const QRegion* region = RegionAt(p, r.U16LE())) p.canvas.InvertRegion(CanvasRegion(p, *region));
     }},
    {0x012B,
     [](TWmfPlayer& p, TByteReader& r) {  // PaintRegion: with the selected brush
       if (const QRegion* region = RegionAt(p, r.U16LE())) p.canvas.FillRegion(CanvasRegion(p, *region), p.Dc().brush);
     }},
    {0x012C,
     [](TWmfPlayer& p, TByteReader& r) {  // SelectClipRegion: the region replaces the clipping
       if (const QRegion* region = RegionAt(p, r.U16LE())) p.canvas.SelectClipRegion(CanvasRegion(p, *region));
     }},
    {0x012D,
     [](TWmfPlayer& p, TByteReader& r) {
       const uint16_t i = r.U16LE();
       if (i >= p.objects.size()) return;
       const TObject& o = p.objects[i];
       if (o.kind == TObject::TKind::Pen) p.Dc().pen = o.pen;
       if (o.kind == TObject::TKind::Brush) p.Dc().brush = o.brush;
       if (o.kind == TObject::TKind::Font) p.Dc().font = o.font;
     }},
    {0x01F0, [](TWmfPlayer& p, TByteReader& r) { p.Delete(r.U16LE()); }},
    {0x0F43,
     [](TWmfPlayer& p, TByteReader& r) {  // StretchDIBits
       const uint32_t rop = r.U32LE();
       r.U16LE();  // colour usage
       const double sh = S16(r), sw = S16(r), sy = S16(r), sx = S16(r);
       const double dh = S16(r), dw = S16(r), dy = S16(r), dx = S16(r);
       DrawDib(p, r.Take(r.Remaining()), QRectF(dx, dy, dw, dh), QRectF(sx, sy, sw, sh), rop);
     }},
    {0x0B41,
     [](TWmfPlayer& p, TByteReader& r) {  // DIBStretchBlt, with or without a bitmap
       const uint32_t rop = r.U32LE();
       if (!CarriesBitmap(r, 0x0B41)) return PatBltTail(p, r, rop);
       const double sh = S16(r), sw = S16(r), sy = S16(r), sx = S16(r);
       const double dh = S16(r), dw = S16(r), dy = S16(r), dx = S16(r);
       DrawDib(p, r.Take(r.Remaining()), QRectF(dx, dy, dw, dh), QRectF(sx, sy, sw, sh), rop);
     }},
    {0x0940,
     [](TWmfPlayer& p, TByteReader& r) {  // DIBBitBlt, with or without a bitmap
       const uint32_t rop = r.U32LE();
       if (!CarriesBitmap(r, 0x0940)) return PatBltTail(p, r, rop);
       const double sy = S16(r), sx = S16(r), h = S16(r), w = S16(r), dy = S16(r), dx = S16(r);
       DrawDib(p, r.Take(r.Remaining()), QRectF(dx, dy, w, h), QRectF(sx, sy, w, h), rop);
     }},
    {0x0922,
     [](TWmfPlayer& p, TByteReader& r) {  // BitBlt with a device-dependent bitmap, or without one
       const uint32_t rop = r.U32LE();
       if (!CarriesBitmap(r, 0x0922)) return PatBltTail(p, r, rop);
       const double sy = S16(r), sx = S16(r), h = S16(r), w = S16(r), dy = S16(r), dx = S16(r);
       DrawBitmap16(p, r, QRectF(dx, dy, w, h), QRectF(sx, sy, w, h), rop);
     }},
    {0x0B23,
     [](TWmfPlayer& p, TByteReader& r) {  // StretchBlt with a device-dependent bitmap, or without one
       const uint32_t rop = r.U32LE();
       if (!CarriesBitmap(r, 0x0B23)) return PatBltTail(p, r, rop);
       const double sh = S16(r), sw = S16(r), sy = S16(r), sx = S16(r);
       const double dh = S16(r), dw = S16(r), dy = S16(r), dx = S16(r);
       DrawBitmap16(p, r, QRectF(dx, dy, dw, dh), QRectF(sx, sy, sw, sh), rop);
     }},
    {0x0D33,
     [](TWmfPlayer& p, TByteReader& r) {  // SetDIBitsToDevice
       r.U16LE();  // colour usage
       r.U16LE();  // scan count
       r.U16LE();  // start scan
       const double sy = S16(r), sx = S16(r), h = S16(r), w = S16(r), dy = S16(r), dx = S16(r);
       DrawDib(p, r.Take(r.Remaining()), QRectF(dx, dy, w, h), QRectF(sx, sy, w, h), 0x00CC0020);
     }},
};

THandler FindHandler(uint16_t function) {
  for (const auto& h : kHandlers)
    if (h.function == function) return h.play;
  return nullptr;
}

}  // namespace

void PlayWmf(TGdiCanvas& canvas) {
  TWmfPlayer player{canvas, {}, {}};
  TByteReader r(canvas.Job().bytes, "WMF");
  int played = 0;
  while (r.Has(6)) {
    if (canvas.Stopped()) r.Fail("stopped");
    const uint64_t bytes = uint64_t(r.U32LE()) * 2;
    const uint16_t function = r.U16LE();
    if (function == 0x0000) {
      ++played;
      break;
    }
    // A record claiming more than is left ends the metafile; what came
    // before stays drawn.
    if (bytes < 6 || bytes - 6 > r.Remaining()) break;
    TByteReader params(r.Take(bytes - 6), "WMF");
    ++played;
    if (const THandler play = FindHandler(function)) {
      try {
        play(player, params);
      } catch (const EImageError&) {
        // a record too short for its type: skipped like an unknown one
      }
    }
  }
  if (played == 0) r.Fail("the file ends before its first record");
}

}  // namespace lumaro::metafile
