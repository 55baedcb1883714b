// Enhanced metafile records: 32-bit type and size, then the parameters;
// offsets inside a record count from the record's start.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "picture/metafile/Players.h"

namespace lumaro::metafile {

namespace {

// One slot of the handle table. kind says which of the three members holds the tool; a Free slot
// selects nothing.
struct TObject {
  enum class TKind { Free, Pen, Brush, Font } kind = TKind::Free;
  TGdiPen pen;
  TGdiBrush brush;
  TGdiFont font;
};

// The state the record handlers share during one playback. PlayEmf fills it by position, so the
// order of the fields matters there.
struct TEmfPlayer {
  TGdiCanvas& canvas;
  // Indexed by the handle number from the file. Slot 0 is never filled, and deleting an object
  // frees its slot without shifting the others.
  std::vector<TObject> objects;
  TByteSpan record;  // the whole record being played
  bool ended = false;

  TDcState& Dc() { return canvas.Dc(); }
  void Put(uint32_t index, TObject o) {
    // The upper limit also keeps a corrupt index from growing the table to billions of slots.
    if (index == 0 || index > 65535) return;  // 0 is the metafile itself
    // Handles may arrive with gaps: index 10 in a table of 3 grows it to 11, and the slots between
    // stay Free. An index already in use is overwritten.
    if (index >= objects.size()) objects.resize(index + 1);
    objects[index] = std::move(o);
  }
  // A bitmap a record carries at (offBmi, cbBmi) and (offBits, cbBits).
  QImage RecordDib(uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits, bool* bottomUp) {
    const uint64_t size = record.size();
    // The sums are made in 64 bits, because in 32 bits an offset of 0xFFFFFFF0 plus a length of
    // 0x20 would wrap to 0x10 and pass the test. A range outside the record gives a null image.
    if (cbBmi == 0 || uint64_t(offBmi) + cbBmi > size || uint64_t(offBits) + cbBits > size) return {};
    // The header and the pixels may lie apart in the record, so they are copied one behind the
    // other into a single packed bitmap.
    std::vector<uint8_t> dib(record.begin() + offBmi, record.begin() + offBmi + cbBmi);
    dib.insert(dib.end(), record.begin() + offBits, record.begin() + offBits + cbBits);
    // Only callers that care about the row order pass a pointer; the others pass null.
    if (bottomUp) *bottomUp = DibIsBottomUp(dib);
    return canvas.Dib(dib);
  }
};

using THandler = void (*)(TEmfPlayer&, TByteReader&);

QPointF Point32(TByteReader& r) {
  // x is read in its own statement so that the two reads follow the file's order, x then y.
  const double x = r.I32LE();
  return {x, double(r.I32LE())};
}

QPointF Point16(TByteReader& r) {
  const double x = int16_t(r.U16LE());
  return {x, double(int16_t(r.U16LE()))};
}

QRectF Rect32(TByteReader& r) {
  const QPointF a = Point32(r), b = Point32(r);
  return QRectF(a, b);
}

// Takes the four bytes as an IEEE float. Infinities and NaN become 0, so that they cannot spread
// through transforms and angles.
float F32(TByteReader& r) {
  const uint32_t bits = r.U32LE();
  float f;
  std::memcpy(&f, &bits, 4);
  return std::isfinite(f) ? f : 0.0f;
}

QTransform XForm(TByteReader& r) {
  const double m11 = F32(r), m12 = F32(r), m21 = F32(r), m22 = F32(r), dx = F32(r), dy = F32(r);
  return QTransform(m11, m12, m21, m22, dx, dy);
}

std::vector<QPointF> Points(TByteReader& r, uint64_t count, bool small) {
  // Checked before the reserve, so a false count cannot ask for a huge allocation. count is 64
  // bits wide, so multiplying a 32-bit count by 8 cannot overflow.
  if (!r.Has(count * (small ? 4 : 8))) r.Fail("a record is cut short");
  std::vector<QPointF> points;
  points.reserve(size_t(count));
  for (uint64_t i = 0; i < count; ++i) points.push_back(small ? Point16(r) : Point32(r));
  return points;
}

// Bounds, count, points.
std::vector<QPointF> PolyPoints(TByteReader& r, bool small) {
  // Skips the bounds; the drawing calls get the points alone.
  r.Skip(16);
  return Points(r, r.U32LE(), small);
}

// Bounds, number of polygons, total points, the counts, the points.
std::vector<std::vector<QPointF>> PolyPolyPoints(TByteReader& r, bool small) {
  r.Skip(16);
  const uint32_t n = r.U32LE();
  // The stated total is not used: Points checks each polygon's own count against what is left of
  // the record.
  r.U32LE();
  if (!r.Has(uint64_t(n) * 4)) r.Fail("a record is cut short");
  std::vector<uint32_t> counts(n);
  for (uint32_t& c : counts) c = r.U32LE();
  std::vector<std::vector<QPointF>> polys;
  for (uint32_t c : counts) polys.push_back(Points(r, c, small));
  return polys;
}

// Shared by the four arc records, which have the same layout (box, start point, end point) and
// differ only in kind.
void Arc(TEmfPlayer& p, TByteReader& r, TGdiCanvas::TArcKind kind) {
  const QRectF box = Rect32(r);
  const QPointF start = Point32(r), end = Point32(r);
  p.canvas.Arc(kind, box, start, end);
}

// Indices 0 to 4 run from white to black and 5 is hollow. A larger index gives the default brush.
TGdiBrush StockBrush(uint32_t i) {
  TGdiBrush b;
  static const int greys[] = {255, 192, 128, 64, 0};
  if (i <= 4) b.color = QColor(greys[i], greys[i], greys[i]);
  if (i == 5) b.style = 1;
  return b;
}

// Stock objects are not in the handle table, so they are built here. 0 to 5 are brushes and 6 to 8
// are pens, of which 8 draws nothing. The stock fonts all become the default font, and 15 is left
// out because it is a palette. Other indices change nothing.
void SelectStock(TEmfPlayer& p, uint32_t i) {
  if (i <= 5) p.Dc().brush = StockBrush(i);
  if (i == 6 || i == 7 || i == 8) {
    p.Dc().pen = TGdiPen();
    p.Dc().pen.color = i == 6 ? Qt::white : Qt::black;
    if (i == 8) p.Dc().pen.style = 5;
  }
  if (i >= 10 && i <= 17 && i != 15) p.Dc().font = TGdiFont();
}

// Region data: a 32-byte header, then rectangles in device units, taken as
// whole canvas pixels (clamped to just outside the canvas).
QRegion Region(TEmfPlayer& p, TByteReader& r, uint32_t bytes) {
  // The size covers the header, so anything under 32 bytes holds no region and gives an empty one.
  if (bytes < 32 || !r.Has(bytes)) return {};
  r.Skip(8);
  const uint32_t count = r.U32LE();
  // Together with the 8 bytes skipped and the 4 of the count, this makes up the 32-byte header.
  r.Skip(20);
  const QTransform t = p.canvas.DeviceToCanvas();
  const int width = p.canvas.Job().width, height = p.canvas.Job().height;
  // Clamped before rounding, so that a huge coordinate cannot overflow int. On a canvas 100 wide,
  // 5000 becomes 101 and -70 becomes -1, both still outside.
  const auto pixel = [](double v, int size) { return int(std::lround(std::clamp(v, -1.0, size + 1.0))); };
  std::vector<QRegion> parts;
  // The loop ends at the count or at the end of the record, whichever comes first, so a false
  // count does no more than that.
  for (uint32_t i = 0; i < count && r.Has(16); ++i) {
    p.canvas.Charge(16);
    const QRectF box = t.mapRect(Rect32(r).normalized());
    const int x0 = pixel(box.left(), width), x1 = pixel(box.right(), width);
    const int y0 = pixel(box.top(), height), y1 = pixel(box.bottom(), height);
    // Rectangles that round to no width or no height are dropped.
    if (x1 > x0 && y1 > y0) parts.emplace_back(x0, y0, x1 - x0, y1 - y0);
  }
  // The union is charged apart from the reading, and before it is made.
  p.canvas.Charge(double(parts.size()) * 16);
  return UniteRegions(parts);
}

void ExtTextOut(TEmfPlayer& p, TByteReader& r, bool wide) {
  r.Skip(16 + 4 + 8);  // bounds, graphics mode, scales
  const QPointF at = Point32(r);
  const uint32_t n = r.U32LE(), offString = r.U32LE(), options = r.U32LE();
  const QRectF rect = Rect32(r);
  const uint32_t offDx = r.U32LE();
  // Counted in 64 bits, as twice a large character count would not fit in 32.
  const uint64_t bytes = uint64_t(n) * (wide ? 2 : 1);
  // The string's offset counts from the start of the record, so it is checked against and cut from
  // p.record, not from the parameter reader.
  if (uint64_t(offString) + bytes > p.record.size()) return;
  const TByteSpan chars = p.record.subspan(offString, size_t(bytes));
  QString text;
  if (wide) {
    // Each character is put together from two bytes, low byte first, since the string may start at
    // an odd address.
    for (uint32_t i = 0; i < n; ++i) text.append(QChar(char16_t(chars[2 * i] | (chars[2 * i + 1] << 8))));
  } else {
    text = QString::fromLatin1(reinterpret_cast<const char*>(chars.data()), qsizetype(n));
  }
  std::vector<double> dx;
  // Offset 0 means that the record has no spacing array. One that does not fit is ignored, and the
  // text is still drawn, with dx empty.
  if (offDx != 0 && uint64_t(offDx) + uint64_t(n) * 4 <= p.record.size()) {
    TByteReader d(p.record.subspan(offDx), "EMF");
    for (uint32_t i = 0; i < n; ++i) dx.push_back(d.I32LE());
  }
  std::optional<QRectF> clip;
  // An empty rectangle counts only when one of the option bits 2 or 4 asks for it; otherwise no
  // rectangle is passed on.
  if (!rect.isEmpty() || (options & 6)) clip = rect;
  p.canvas.Text(at, text, options, clip, dx);
}

// Source bitmap and its placement: the fields of BITBLT, STRETCHBLT and
// ALPHABLEND after the destination and the raster operation.
struct TBltSource {
  QPointF at;
  uint32_t offBmi = 0, cbBmi = 0, offBits = 0, cbBits = 0;
};

// Leaves the reader just behind the bitmap fields, where STRETCHBLT and ALPHABLEND go on with the
// source size.
TBltSource ReadBltSource(TByteReader& r) {
  TBltSource s;
  s.at = Point32(r);
  r.Skip(24 + 4 + 4);  // source transform, background colour, usage
  s.offBmi = r.U32LE();
  s.cbBmi = r.U32LE();
  s.offBits = r.U32LE();
  s.cbBits = r.U32LE();
  return s;
}

void Blt(TEmfPlayer& p, TByteReader& r, bool stretch) {
  r.Skip(16);
  const QRectF dest(Point32(r), QSizeF(r.I32LE(), r.I32LE()));
  const uint32_t rop = r.U32LE();
  const TBltSource s = ReadBltSource(r);
  // A plain BITBLT has no source size of its own and copies at the size of the destination.
  QSizeF srcSize = dest.size();
  if (stretch && r.Has(8)) srcSize = QSizeF(r.I32LE(), r.I32LE());
  if (s.cbBmi == 0) {  // no source: a pattern or constant fill
    p.canvas.PatBlt(dest, rop);
    return;
  }
  bool bottomUp = false;
  TGdiBitmap b;
  b.image = p.RecordDib(s.offBmi, s.cbBmi, s.offBits, s.cbBits, &bottomUp);
  b.source = QRectF(s.at, srcSize);
  p.canvas.Bitmap(dest, b, rop);
}

// Plays both the stretching record and the one that copies bits unscaled. Their fields agree up to
// the usage word; only the stretching one goes on with an operation and a destination size.
void StretchDiBits(TEmfPlayer& p, TByteReader& r, bool stretch) {
  r.Skip(16);
  const QPointF dest = Point32(r), src = Point32(r);
  const QSizeF srcSize(r.I32LE(), r.I32LE());
  const uint32_t offBmi = r.U32LE(), cbBmi = r.U32LE(), offBits = r.U32LE(), cbBits = r.U32LE();
  r.U32LE();  // usage
  // The operation used when the record does not carry one.
  uint32_t rop = 0x00CC0020;
  QSizeF destSize = srcSize;
  if (stretch) {
    rop = r.U32LE();
    destSize = QSizeF(r.I32LE(), r.I32LE());
  }
  bool bottomUp = false;
  TGdiBitmap b;
  b.image = p.RecordDib(offBmi, cbBmi, offBits, cbBits, &bottomUp);
  if (b.image.isNull()) return;
  QRectF source(src, srcSize);
  // In a bottom-up bitmap the source rectangle counts from the bottom row, while the image has its
  // top row first. With a height of 100, a source at 10 that is 30 high moves to 100 - 10 - 30 =
  // 60.
  if (bottomUp) source.moveTop(b.image.height() - source.top() - source.height());
  b.source = source;
  p.canvas.Bitmap(QRectF(dest, destSize), b, rop);
}

// Maps record types to their handlers. Each handler gets a reader placed behind the record's type
// and size, limited to that record, and reads the fields in file order. To support another record,
// add a row; a type that is missing here is skipped.
constexpr struct {
  uint32_t type;
  THandler play;
} kHandlers[] = {
    {1,
     [](TEmfPlayer& p, TByteReader& r) {  // header: the reference device's size
       r.Skip(64);
       const double devW = r.I32LE(), devH = r.I32LE(), mmW = r.I32LE(), mmH = r.I32LE();
       // Any size that is not positive leaves the canvas's own resolution and avoids a division by
       // zero. A device 1920 pixels and 480 mm wide gives 4 pixels per mm.
       if (devW > 0 && devH > 0 && mmW > 0 && mmH > 0) p.canvas.SetDevicePixelsPerMm(devW / mmW, devH / mmH);
     }},
    {2, [](TEmfPlayer& p, TByteReader& r) { p.canvas.PolyBezier(PolyPoints(r, false)); }},
    {3, [](TEmfPlayer& p, TByteReader& r) { p.canvas.PolyPolygon({PolyPoints(r, false)}); }},
    {4, [](TEmfPlayer& p, TByteReader& r) { p.canvas.Polyline(PolyPoints(r, false)); }},
    {5, [](TEmfPlayer& p, TByteReader& r) { p.canvas.PolyBezierTo(PolyPoints(r, false)); }},
    {6, [](TEmfPlayer& p, TByteReader& r) { p.canvas.PolylineTo(PolyPoints(r, false)); }},
    {7, [](TEmfPlayer& p, TByteReader& r) { p.canvas.PolyPolyline(PolyPolyPoints(r, false)); }},
    {8, [](TEmfPlayer& p, TByteReader& r) { p.canvas.PolyPolygon(PolyPolyPoints(r, false)); }},
    {9, [](TEmfPlayer& p, TByteReader& r) { p.Dc().winExt = Point32(r); }},
    {10, [](TEmfPlayer& p, TByteReader& r) { p.Dc().winOrg = Point32(r); }},
    {11, [](TEmfPlayer& p, TByteReader& r) { p.Dc().vpExt = Point32(r); }},
    {12, [](TEmfPlayer& p, TByteReader& r) { p.Dc().vpOrg = Point32(r); }},
    {14, [](TEmfPlayer& p, TByteReader&) { p.ended = true; }},
    {15,
     [](TEmfPlayer& p, TByteReader& r) {
       // Read in its own statement, so that the point is taken before the colour in whatever order
       // the arguments are evaluated.
       const QPointF at = Point32(r);
       p.canvas.SetPixel(at, ColorRef(r.U32LE()));
     }},
    {17, [](TEmfPlayer& p, TByteReader& r) { p.canvas.SetMapMode(int(r.U32LE())); }},
    {18, [](TEmfPlayer& p, TByteReader& r) { p.Dc().bkMode = int(r.U32LE()); }},
    {19, [](TEmfPlayer& p, TByteReader& r) { p.Dc().polyFillMode = int(r.U32LE()); }},
    {20, [](TEmfPlayer& p, TByteReader& r) { p.Dc().rop2 = int(r.U32LE()); }},
    {21, [](TEmfPlayer& p, TByteReader& r) { p.Dc().stretchMode = int(r.U32LE()); }},
    {22, [](TEmfPlayer& p, TByteReader& r) { p.Dc().textAlign = r.U32LE(); }},
    {24, [](TEmfPlayer& p, TByteReader& r) { p.Dc().textColor = ColorRef(r.U32LE()); }},
    {25, [](TEmfPlayer& p, TByteReader& r) { p.Dc().bkColor = ColorRef(r.U32LE()); }},
    {26,
     [](TEmfPlayer& p, TByteReader& r) {  // OFFSETCLIPRGN, in device units
       const QPointF d = Point32(r);
       const QTransform t = p.canvas.DeviceToCanvas();
       // Subtracting the mapped origin removes the translation and leaves the scale: at scale 2
       // with a shift of 10, an offset of 5 maps to 20 - 10 = 10.
       p.canvas.OffsetClipCanvas(t.map(d) - t.map(QPointF(0, 0)));
     }},
    {27, [](TEmfPlayer& p, TByteReader& r) { p.canvas.MoveTo(Point32(r)); }},
    {29, [](TEmfPlayer& p, TByteReader& r) { p.canvas.ExcludeClipRect(Rect32(r)); }},
    {30, [](TEmfPlayer& p, TByteReader& r) { p.canvas.IntersectClipRect(Rect32(r)); }},
    {31,
     [](TEmfPlayer& p, TByteReader& r) {  // SCALEVIEWPORTEXTEX
       const double xn = r.I32LE(), xd = r.I32LE(), yn = r.I32LE(), yd = r.I32LE();
       // An extent of 200 scaled by 1/2 becomes 100. The values are doubles, so nothing is
       // truncated. If either divisor is 0, both axes stay as they were.
       if (xd != 0 && yd != 0) p.Dc().vpExt = {p.Dc().vpExt.x() * xn / xd, p.Dc().vpExt.y() * yn / yd};
     }},
    {32,
     [](TEmfPlayer& p, TByteReader& r) {  // SCALEWINDOWEXTEX
       const double xn = r.I32LE(), xd = r.I32LE(), yn = r.I32LE(), yd = r.I32LE();
       if (xd != 0 && yd != 0) p.Dc().winExt = {p.Dc().winExt.x() * xn / xd, p.Dc().winExt.y() * yn / yd};
     }},
    {33, [](TEmfPlayer& p, TByteReader&) { p.canvas.SaveDc(); }},
    {34, [](TEmfPlayer& p, TByteReader& r) { p.canvas.RestoreDc(r.I32LE()); }},
    {35, [](TEmfPlayer& p, TByteReader& r) { p.Dc().world = XForm(r); }},
    {36,
     [](TEmfPlayer& p, TByteReader& r) {  // MODIFYWORLDTRANSFORM
       // Read even when the mode then resets the world transform, because the mode follows the
       // matrix in the record.
       const QTransform x = XForm(r);
       switch (r.U32LE()) {
         case 1: p.Dc().world = QTransform(); break;
         // In Qt the left factor is applied first, so the order of the operands decides whether x
         // acts before or after the present transform.
         case 2: p.Dc().world = x * p.Dc().world; break;  // MWT_LEFTMULTIPLY
         case 3: p.Dc().world = p.Dc().world * x; break;  // MWT_RIGHTMULTIPLY
         case 4: p.Dc().world = x; break;
         default: break;
       }
     }},
    {37,
     [](TEmfPlayer& p, TByteReader& r) {
       const uint32_t i = r.U32LE();
       // The high bit marks a stock object; the other bits are its number.
       if (i & 0x80000000u) {
         SelectStock(p, i & 0x7FFFFFFFu);
         return;
       }
       // A handle that was never created is ignored, and so is a freed one, as no kind matches it.
       // The current tool stays in both cases.
       if (i >= p.objects.size()) return;
       const TObject& o = p.objects[i];
       // The tool is copied into the drawing state, so deleting or replacing the object later does
       // not change what is selected.
       if (o.kind == TObject::TKind::Pen) p.Dc().pen = o.pen;
       if (o.kind == TObject::TKind::Brush) p.Dc().brush = o.brush;
       if (o.kind == TObject::TKind::Font) p.Dc().font = o.font;
     }},
    {38,
     [](TEmfPlayer& p, TByteReader& r) {  // CREATEPEN: index, style, width (x, y), colour
       const uint32_t index = r.U32LE();
       TObject o;
       o.kind = TObject::TKind::Pen;
       o.pen.style = r.U32LE();
       o.pen.width = r.I32LE();
       // The width is stored as a point, and its y is read only to get to the colour.
       r.I32LE();
       o.pen.color = ColorRef(r.U32LE());
       p.Put(index, o);
     }},
    {39,
     [](TEmfPlayer& p, TByteReader& r) {
       const uint32_t index = r.U32LE();
       TObject o;
       o.kind = TObject::TKind::Brush;
       o.brush.style = r.U32LE();
       o.brush.color = ColorRef(r.U32LE());
       o.brush.hatch = r.U32LE();
       p.Put(index, o);
     }},
    {40,
     [](TEmfPlayer& p, TByteReader& r) {
       const uint32_t i = r.U32LE();
       // Clears the slot but keeps the table's length, so the other handles stay valid and the
       // index can be used again.
       if (i < p.objects.size()) p.objects[i] = TObject();
     }},
    {41,
     [](TEmfPlayer& p, TByteReader& r) {  // ANGLEARC
       const QPointF c = Point32(r);
       // The radius is unsigned, while the angles are floats.
       const double radius = r.U32LE(), start = F32(r), sweep = F32(r);
       p.canvas.AngleArc(c, radius, start, sweep);
     }},
    {42, [](TEmfPlayer& p, TByteReader& r) { p.canvas.Ellipse(Rect32(r)); }},
    {43, [](TEmfPlayer& p, TByteReader& r) { p.canvas.Rectangle(Rect32(r)); }},
    {44,
     [](TEmfPlayer& p, TByteReader& r) {
       const QRectF box = Rect32(r);
       // Not a position: the two numbers are the width and height of the corner ellipse.
       const QPointF corner = Point32(r);
       p.canvas.RoundRect(box, QSizeF(corner.x(), corner.y()));
     }},
    {45, [](TEmfPlayer& p, TByteReader& r) { Arc(p, r, TGdiCanvas::TArcKind::Arc); }},
    {46, [](TEmfPlayer& p, TByteReader& r) { Arc(p, r, TGdiCanvas::TArcKind::Chord); }},
    {47, [](TEmfPlayer& p, TByteReader& r) { Arc(p, r, TGdiCanvas::TArcKind::Pie); }},
    {54, [](TEmfPlayer& p, TByteReader& r) { p.canvas.LineTo(Point32(r)); }},
    {55, [](TEmfPlayer& p, TByteReader& r) { Arc(p, r, TGdiCanvas::TArcKind::ArcTo); }},
    {57, [](TEmfPlayer& p, TByteReader& r) { p.Dc().arcDirection = int(r.U32LE()); }},
    {59, [](TEmfPlayer& p, TByteReader&) { p.canvas.BeginPath(); }},
    {60, [](TEmfPlayer& p, TByteReader&) { p.canvas.EndPath(); }},
    {61, [](TEmfPlayer& p, TByteReader&) { p.canvas.CloseFigure(); }},
    {62, [](TEmfPlayer& p, TByteReader&) { p.canvas.FillPath(); }},
    {63, [](TEmfPlayer& p, TByteReader&) { p.canvas.StrokeAndFillPath(); }},
    {64, [](TEmfPlayer& p, TByteReader&) { p.canvas.StrokePath(); }},
    {67, [](TEmfPlayer& p, TByteReader& r) { p.canvas.SelectClipPath(int(r.U32LE())); }},
    {68, [](TEmfPlayer& p, TByteReader&) { p.canvas.AbortPath(); }},
    {71,
     [](TEmfPlayer& p, TByteReader& r) {  // FILLRGN: bounds, size, brush, region
       r.Skip(16);
       const uint32_t bytes = r.U32LE(), index = r.U32LE();
       // The current brush is the fallback for an index that holds no brush. The fill uses a local
       // copy, so the selected brush is not changed.
       TGdiBrush brush = p.Dc().brush;
       if (index & 0x80000000u)
         brush = StockBrush(index & 0x7FFFFFFFu);
       else if (index < p.objects.size() && p.objects[index].kind == TObject::TKind::Brush)
         brush = p.objects[index].brush;
       p.canvas.FillRegion(Region(p, r, bytes), brush);
     }},
    {75,
     [](TEmfPlayer& p, TByteReader& r) {  // EXTSELECTCLIPRGN
       const uint32_t bytes = r.U32LE(), mode = r.U32LE();
       // The same 32-byte minimum that Region uses. In the other modes a missing region is
       // combined as an empty one.
       if (mode == 5 && bytes < 32) {  // RGN_COPY without a region: no clipping
         p.canvas.ResetClip();
         return;
       }
       p.canvas.CombineClip(Region(p, r, bytes), int(mode));
     }},
    {76, [](TEmfPlayer& p, TByteReader& r) { Blt(p, r, false); }},
    {77, [](TEmfPlayer& p, TByteReader& r) { Blt(p, r, true); }},
    {80, [](TEmfPlayer& p, TByteReader& r) { StretchDiBits(p, r, false); }},
    {81, [](TEmfPlayer& p, TByteReader& r) { StretchDiBits(p, r, true); }},
    {82,
     [](TEmfPlayer& p, TByteReader& r) {  // EXTCREATEFONTINDIRECTW: index, LOGFONTW
       const uint32_t index = r.U32LE();
       TObject o;
       o.kind = TObject::TKind::Font;
       TGdiFont& f = o.font;
       f.height = r.I32LE();
       f.width = r.I32LE();
       f.escapement = r.I32LE();
       r.I32LE();  // orientation
       f.weight = r.I32LE();
       f.italic = r.U8();
       f.underline = r.U8();
       f.strikeout = r.U8();
       f.charset = r.U8();
       // Four one-byte font settings that are not used.
       r.Skip(4);
       // The face name is at most 32 characters and may end early with a zero. A record that stops
       // inside the name keeps the characters read so far.
       for (int i = 0; i < 32 && r.Has(2); ++i) {
         const char16_t c = char16_t(r.U16LE());
         if (c == 0) break;
         f.face.append(QChar(c));
       }
       p.Put(index, o);
     }},
    {83, [](TEmfPlayer& p, TByteReader& r) { ExtTextOut(p, r, false); }},
    {84, [](TEmfPlayer& p, TByteReader& r) { ExtTextOut(p, r, true); }},
    {85, [](TEmfPlayer& p, TByteReader& r) { p.canvas.PolyBezier(PolyPoints(r, true)); }},
    {86, [](TEmfPlayer& p, TByteReader& r) { p.canvas.PolyPolygon({PolyPoints(r, true)}); }},
    {87, [](TEmfPlayer& p, TByteReader& r) { p.canvas.Polyline(PolyPoints(r, true)); }},
    {88, [](TEmfPlayer& p, TByteReader& r) { p.canvas.PolyBezierTo(PolyPoints(r, true)); }},
    {89, [](TEmfPlayer& p, TByteReader& r) { p.canvas.PolylineTo(PolyPoints(r, true)); }},
    {90, [](TEmfPlayer& p, TByteReader& r) { p.canvas.PolyPolyline(PolyPolyPoints(r, true)); }},
    {91, [](TEmfPlayer& p, TByteReader& r) { p.canvas.PolyPolygon(PolyPolyPoints(r, true)); }},
    {94,
     [](TEmfPlayer& p, TByteReader& r) {  // CREATEDIBPATTERNBRUSHPT
       const uint32_t index = r.U32LE();
       r.U32LE();  // usage
       const uint32_t offBmi = r.U32LE(), cbBmi = r.U32LE(), offBits = r.U32LE(), cbBits = r.U32LE();
       TObject o;
       o.kind = TObject::TKind::Brush;
       o.brush.style = 5;
       // When the offsets do not fit, the brush is still stored, with a null pattern.
       o.brush.pattern = p.RecordDib(offBmi, cbBmi, offBits, cbBits, nullptr);
       p.Put(index, o);
     }},
    {95,
     [](TEmfPlayer& p, TByteReader& r) {  // EXTCREATEPEN: index, bitmap fields, LOGPEN_EX
       const uint32_t index = r.U32LE();
       // Skips the offsets and sizes of the pen's bitmap, which is not drawn.
       r.Skip(16);
       TObject o;
       o.kind = TObject::TKind::Pen;
       o.pen.style = r.U32LE();
       o.pen.width = r.U32LE();
       const uint32_t brushStyle = r.U32LE();
       o.pen.color = ColorRef(r.U32LE());
       // Replaces only the low four bits, which hold the line style: 0x00010200 becomes
       // 0x00010205. The higher bits must survive for the cosmetic test that follows.
       if (brushStyle == 1) o.pen.style = (o.pen.style & ~0xFu) | 5;  // a pen with a hollow brush
       // Cosmetic pens are one pixel wide whatever width they give.
       if ((o.pen.style & 0x00010000u) == 0) o.pen.width = 0;
       p.Put(index, o);
     }},
    {114,
     [](TEmfPlayer& p, TByteReader& r) {  // ALPHABLEND
       r.Skip(16);
       const QRectF dest(Point32(r), QSizeF(r.I32LE(), r.I32LE()));
       const uint32_t blend = r.U32LE();
       const TBltSource s = ReadBltSource(r);
       const QSizeF srcSize(r.I32LE(), r.I32LE());
       TGdiBitmap b;
       b.image = p.RecordDib(s.offBmi, s.cbBmi, s.offBits, s.cbBits, nullptr);
       b.source = QRectF(s.at, srcSize);
       // The constant opacity is the third byte of the blend word: 0x00800000 gives 128 of 255.
       p.canvas.Bitmap(dest, b, 0x00CC0020, int((blend >> 16) & 0xFF));
     }},
};

// Returns null for a type without a row in the table, which PlayEmf takes as a record to skip.
THandler FindHandler(uint32_t type) {
  for (const auto& h : kHandlers)
    if (h.type == type) return h.play;
  return nullptr;
}

}  // namespace

// Plays the records in file order until the end record, a broken size or the end of the data.
// Every record counts as played once its size holds up, even when its type is unknown or its
// handler fails.
void PlayEmf(TGdiCanvas& canvas) {
  TEmfPlayer player{canvas, {}, {}, false};
  TByteReader r(canvas.Job().bytes, "EMF");
  int played = 0;
  while (r.Has(8) && !player.ended) {
    // Outside the try block below, so that a stop ends the playback instead of being swallowed
    // like a short record.
    if (canvas.Stopped()) r.Fail("stopped");
    const size_t at = r.Pos();
    const uint32_t type = r.U32LE();
    const uint32_t size = r.U32LE();
    // A record claiming more than is left ends the metafile; what came
    // before stays drawn.
    if (size < 8 || size % 4 != 0 || size > r.Size() - at) break;
    player.record = r.Bytes().subspan(at, size);
    // The reader moves to the next record before this one is played, so a handler that fails or
    // reads too little cannot upset the walk.
    r.Seek(at + size);
    ++played;
    if (const THandler play = FindHandler(type)) {
      // Bound to this record alone, so a handler that reads too far fails here and does not take
      // bytes from the next record.
      TByteReader params(player.record, "EMF");
      params.Skip(8);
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
