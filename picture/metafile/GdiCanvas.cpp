/*
 * Replays graphics records of metafiles, both WMF and the richer kind with world transforms and
 * viewports, onto a QPainter whose canvas is job_.width by job_.height pixels. Shapes arrive in
 * logical units and go through Emit, which either appends them to the open path in canvas pixels
 * or charges for them, prepares the painter and draws them. The dc_ state (mapping, pen, brush,
 * font, clip, current point) steers each drawing and can be saved and restored. Charge meters the
 * work against one budget and ends playback with an exception when it runs out or a stop is
 * requested. PrepareClip resets the painter's transform and modes, so a drawing method sets its
 * own after calling it.
 */
#include "picture/metafile/GdiCanvas.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

#include "picture/metafile/ScanRegion.h"

namespace lumaro::metafile {

namespace {

constexpr uint32_t kPsNull = 5;
constexpr uint32_t kBsSolid = 0, kBsNull = 1, kBsHatched = 2;
constexpr int kR2Black = 1, kR2Not = 6, kR2Xor = 7, kR2Nop = 11, kR2White = 16;
constexpr uint32_t kEtoOpaque = 2, kEtoClipped = 4;
constexpr uint32_t kTaUpdateCp = 1, kTaRight = 2, kTaCenter = 6, kTaBottom = 8, kTaBaseline = 24;

// Normalized first, so a rectangle given right to left or bottom to top yields the same path as
// its upright twin.
QPainterPath RectPath(QRectF r) {
  QPainterPath p;
  p.addRect(r.normalized());
  return p;
}

// Fonts of the symbol character set put Greek letters and mathematical signs
// on the Latin codes; fonts with those glyphs here are reached by Unicode.
QChar SymbolToUnicode(uint8_t c) {
  // Both tables hold 26 entries in the order of the Latin letters and are indexed by distance from
  // A or a: 0x47 (G) is entry 6, capital gamma, and 0x70 (p) is entry 15, small pi.
  static const char16_t upper[] = u"ΑΒΧΔΕΦΓΗΙϑΚΛΜΝΟΠΘΡΣΤΥςΩΞΨΖ";
  static const char16_t lower[] = u"αβχδεφγηιϕκλμνοπθρστυϖωξψζ";
  if (c >= 0x41 && c <= 0x5A) return QChar(upper[c - 0x41]);
  if (c >= 0x61 && c <= 0x7A) return QChar(lower[c - 0x61]);
  switch (c) {
    case 0x2D: return QChar(0x2212);  // minus
    case 0xA3: return QChar(0x2264);
    case 0xA5: return QChar(0x221E);
    case 0xAE: return QChar(0x2192);
    case 0xB1: return QChar(0x00B1);
    case 0xB3: return QChar(0x2265);
    case 0xB4: return QChar(0x00D7);
    case 0xB6: return QChar(0x2202);
    case 0xB8: return QChar(0x00F7);
    case 0xB9: return QChar(0x2260);
    case 0xBB: return QChar(0x2248);
    case 0xD6: return QChar(0x221A);
    case 0xD7: return QChar(0x22C5);
    case 0xE5: return QChar(0x2211);
    case 0xF2: return QChar(0x222B);
    // Codes without an entry, such as the digits, keep their value.
    default: return QChar(c);
  }
}

// Maps a ternary raster operation to the painter's mode. A plain copy and codes not listed become
// SourceOver, which respects the alpha of the image.
QPainter::CompositionMode ModeOfRop3(uint32_t rop) {
  switch (rop) {
    case 0x008800C6: return QPainter::RasterOp_SourceAndDestination;     // SRCAND
    case 0x00EE0086: return QPainter::RasterOp_SourceOrDestination;      // SRCPAINT
    case 0x00660046: return QPainter::RasterOp_SourceXorDestination;     // SRCINVERT
    case 0x00330008: return QPainter::RasterOp_NotSource;                // NOTSRCCOPY
    case 0x00440328: return QPainter::RasterOp_SourceAndNotDestination;  // SRCERASE
    case 0x00BB0226: return QPainter::RasterOp_NotSourceOrDestination;   // MERGEPAINT
    default: return QPainter::CompositionMode_SourceOver;
  }
}

// The part of a closed polygon inside box, edge by edge against each side
// (Sutherland-Hodgman). Each stretch outside becomes a stretch along the
// side, which changes no winding number inside the box: self-crossing
// polygons keep their fill under either rule, and the region code sees no
// coordinates far off the canvas.
QPolygonF ClipToBox(QPolygonF poly, const QRectF& box) {
  // One pass per side, each working on the result of the one before. A polygon that has become
  // empty ends the loop, since last() below needs at least one point.
  for (int side = 0; side < 4 && !poly.isEmpty(); ++side) {
    const auto inside = [&](QPointF p) {
      switch (side) {
        case 0: return p.x() >= box.left();
        case 1: return p.x() <= box.right();
        case 2: return p.y() >= box.top();
        default: return p.y() <= box.bottom();
      }
    };
    const auto cross = [&](QPointF a, QPointF b) {
      if (side < 2) {
        const double x = side == 0 ? box.left() : box.right();
        // Called only for an edge with one end inside and the other outside, so the two x values
        // differ and the division is defined. For a left side at -2, the edge from (-6,0) to (2,8)
        // is crossed halfway, at (-2,4).
        return QPointF(x, a.y() + (x - a.x()) / (b.x() - a.x()) * (b.y() - a.y()));
      }
      const double y = side == 2 ? box.top() : box.bottom();
      return QPointF(a.x() + (y - a.y()) / (b.y() - a.y()) * (b.x() - a.x()), y);
    };
    QPolygonF out;
    out.reserve(poly.size() + 4);
    // Starting from the last point makes the closing edge, last to first, take part like the
    // others.
    QPointF prev = poly.last();
    for (const QPointF cur : poly) {
      if (inside(cur)) {
        if (!inside(prev)) out << cross(prev, cur);
        out << cur;
      } else if (inside(prev)) {
        out << cross(prev, cur);
      }
      prev = cur;
    }
    poly.swap(out);
  }
  return poly;
}

bool Finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

}  // namespace

// Unites neighbours in rounds, so five parts become three, then two, then one. Each part thus
// takes part in few unions, where adding them one at a time would walk the growing result again
// for each. Works in place: kept never passes i, so no part is overwritten before it is read, and
// the caller's vector is left with at most one region. No parts give an empty region.
QRegion UniteRegions(std::vector<QRegion>& parts) {
  while (parts.size() > 1) {
    size_t kept = 0;
    for (size_t i = 0; i < parts.size(); i += 2)
      parts[kept++] = i + 1 < parts.size() ? parts[i].united(parts[i + 1]) : parts[i];
    parts.resize(kept);
  }
  return parts.empty() ? QRegion() : parts[0];
}

TGdiCanvas::TGdiCanvas(QPainter& painter, const TMetafileJob& job, bool wmf)
    : painter_(painter), job_(job), wmf_(wmf) {
  if (wmf_) {
    dc_.mapMode = 8;  // MM_ANISOTROPIC: the window fills the frame
    dc_.winOrg = {job.frameLeft, job.frameTop};
    dc_.winExt = {job.frameWidth, job.frameHeight};
  }
}

// Moves the frame's corner to the origin and stretches the frame over the canvas: with frameLeft
// 100, frameWidth 400 and a width of 200, device x 300 lands on (300 - 100) * 200 / 400 = 100. A
// frame size of zero counts as 1 to keep the division defined.
QTransform TGdiCanvas::DeviceToCanvas() const {
  const double fw = job_.frameWidth != 0 ? job_.frameWidth : 1;
  const double fh = job_.frameHeight != 0 ? job_.frameHeight : 1;
  return QTransform::fromTranslate(-job_.frameLeft, -job_.frameTop) *
         QTransform::fromScale(job_.width / fw, job_.height / fh);
}

// Logical units to canvas pixels, computed afresh from dc_ on each call, so changes of mapping
// take effect at once. In Qt's products the left factor applies first: world transform, then
// window to viewport, then device to canvas. For WMF only the window origin and extent count; they
// map straight onto the canvas.
QTransform TGdiCanvas::ToCanvas() const {
  // A window extent of zero counts as 1, which keeps the scales finite.
  const auto safe = [](double v) { return v != 0 ? v : 1; };
  if (wmf_) {
    return QTransform::fromTranslate(-dc_.winOrg.x(), -dc_.winOrg.y()) *
           QTransform::fromScale(job_.width / safe(dc_.winExt.x()), job_.height / safe(dc_.winExt.y()));
  }
  double sx = 1, sy = 1;
  double mm = 0;  // millimetres per logical unit of the fixed modes
  switch (dc_.mapMode) {
    case 2: mm = 0.1; break;
    case 3: mm = 0.01; break;
    case 4: mm = 0.254; break;
    case 5: mm = 0.0254; break;
    case 6: mm = 25.4 / 1440; break;
    case 7:
    case 8:
      sx = dc_.vpExt.x() / safe(dc_.winExt.x());
      sy = dc_.vpExt.y() / safe(dc_.winExt.y());
      if (dc_.mapMode == 7) {  // isotropic: the smaller scale both ways
        // Only the sizes are made equal; each axis keeps its direction. Scales of 2 and -0.5
        // become 0.5 and -0.5.
        const double s = std::min(std::fabs(sx), std::fabs(sy));
        sx = std::copysign(s, sx);
        sy = std::copysign(s, sy);
      }
      break;
    default: break;
  }
  if (mm > 0) {  // fixed modes count y upwards
    sx = devPerMmX_ * mm;
    sy = -devPerMmY_ * mm;
  }
  const QTransform page = QTransform::fromTranslate(-dc_.winOrg.x(), -dc_.winOrg.y()) *
                          QTransform::fromScale(sx, sy) *
                          QTransform::fromTranslate(dc_.vpOrg.x(), dc_.vpOrg.y());
  return dc_.world * page * DeviceToCanvas();
}

// One factor for lengths that have no direction, such as pen widths: the square root of the area
// scale. Scales of 4 and 9 give 6.
double TGdiCanvas::LinearScale() const { return std::sqrt(std::fabs(ToCanvas().determinant())); }

// Pays for work before it is done. The exception carries true for a requested stop and false for a
// spent budget; in the latter case the budget is also set to zero, so a further charge fails too,
// even one of zero units. Code that changes state around a call must allow for the exception.
void TGdiCanvas::Charge(double units) {
  if (Stopped()) throw EPlaybackEnded(true);
  if (!(units < workLeft_)) {  // NaN counts as too much
    workLeft_ = 0;
    incomplete_ = true;
    throw EPlaybackEnded(false);
  }
  workLeft_ -= units;
}

// Unlike Charge this doesn't throw: a refusal marks the result incomplete and leaves the allowance
// as it was, so a smaller bitmap can still be taken later.
bool TGdiCanvas::TakeBitmapPixels(uint64_t pixels) {
  if (pixels > bitmapPixelsLeft_) {
    incomplete_ = true;
    return false;
  }
  bitmapPixelsLeft_ -= pixels;
  return true;
}

// Decodes a bitmap through the job's callback, which is given the pixels still allowed as its
// limit. A missing decoder, an error or a lack of pixels yields a null image, which Bitmap skips;
// a stop request ends playback instead.
QImage TGdiCanvas::Dib(TByteSpan dib) {
  if (!job_.decodeDib) return {};
  TMetafileDib out;
  const std::string error = job_.decodeDib(dib, bitmapPixelsLeft_, job_.stop, out);
  if (Stopped()) throw EPlaybackEnded(true);
  if (out.overBudget) incomplete_ = true;
  if (!error.empty() || !out.pixels) return {};
  // The core's pixels, drawn where they are; QImage hands them back when
  // its last copy goes.
  QImage image(reinterpret_cast<const uchar*>(out.pixels), out.width, out.height, qsizetype(out.width) * 4,
               QImage::Format_ARGB32, out.release, out.owner);
  // A QImage that could not be set up has not taken over the buffer and won't call the release
  // function, so it is called here.
  if (image.isNull()) {
    out.release(out.owner);
    return {};
  }
  TakeBitmapPixels(uint64_t(out.width) * uint64_t(out.height));
  return image;
}

// Estimates a fill as a base cost, the path's elements, the visible part of its bounding box, and
// the rows its edges span. A 10 by 20 rectangle wholly on the canvas has 5 elements and costs 16 +
// 5 + 200 + 40 = 261. Each edge counts for at most the canvas height, so far-off points don't
// inflate the estimate.
double TGdiCanvas::FillWork(const QPainterPath& p) const {
  const QRectF canvas(0, 0, job_.width, job_.height);
  const QRectF seen = p.controlPointRect().intersected(canvas);
  double work = 16 + p.elementCount() + seen.width() * seen.height();
  for (int i = 1; i < p.elementCount(); ++i)
    work += std::min(std::fabs(p.elementAt(i).y - p.elementAt(i - 1).y), double(job_.height));
  return work;
}

// Height of the canvas band a path can touch, for PrepareClip's share of the clip cost. The full
// pen width is added on each side, more than the half that a straight stroke needs.
double TGdiCanvas::RowsCovered(const QPainterPath& p, double penPixels) const {
  const QRectF box = p.controlPointRect().adjusted(-penPixels, -penPixels, penPixels, penPixels);
  return box.intersected(QRectF(0, 0, job_.width, job_.height)).height();
}

// Length times width, summed over the segments: a 100 pixel line with a 3 pixel pen has 2 elements
// and costs 16 + 2 + 300 = 318. Width counts as at least one pixel, and both width and segment
// length as at most the canvas diagonal.
double TGdiCanvas::StrokeWork(const QPainterPath& p, double penPixels) const {
  const double diagonal = std::hypot(double(job_.width), double(job_.height));
  const double width = std::clamp(penPixels, 1.0, diagonal);
  double work = 16 + p.elementCount();
  for (int i = 1; i < p.elementCount(); ++i) {
    const QPointF d = QPointF(p.elementAt(i)) - QPointF(p.elementAt(i - 1));
    work += std::min(std::hypot(d.x(), d.y()), diagonal) * width;
  }
  return work;
}

// Turns a path in canvas pixels into a region of whole pixels: curves are flattened, the polygon
// is cut to the canvas and the scan converter does the rest. One coordinate that isn't finite
// makes the whole region empty. The work is charged in stages, because the edge count is known
// only after flattening and the rectangle count only after the scan.
QRegion TGdiCanvas::PathRegion(const QPainterPath& canvasPath, Qt::FillRule rule) {
  Charge(16 + canvasPath.elementCount());
  // Two pixels larger than the canvas on each side, so the edges that clipping adds along the box
  // lie outside the visible area.
  const QRectF box(-2, -2, job_.width + 4.0, job_.height + 4.0);
  QPolygonF polygon = canvasPath.toFillPolygon();
  for (const QPointF p : polygon)
    if (!Finite(p)) return {};
  polygon = ClipToBox(std::move(polygon), box);
  // The scan visits every edge on every row it spans.
  double work = polygon.size();
  for (qsizetype i = 1; i < polygon.size(); ++i) work += std::fabs(polygon[i].y() - polygon[i - 1].y());
  Charge(work);
  const QRegion region =
      ScanRegion(polygon, rule, job_.width, job_.height, [this](double units) { Charge(units); });
  Charge(region.rectCount());
  return region;
}

// The limit on depth bounds the memory a file can claim by saving over and over; further saves are
// dropped.
void TGdiCanvas::SaveDc() {
  if (saved_.size() < 4096) saved_.push_back(dc_);
}

// A negative number counts back from the latest save, a positive one from the first: with three
// saved, -1 is index 2 and 1 is index 0. The chosen state and those saved after it leave the
// stack. Numbers out of range, zero included, change nothing. A path being recorded is not part of
// the state and carries on.
void TGdiCanvas::RestoreDc(int which) {
  const int64_t index = which < 0 ? int64_t(saved_.size()) + which : int64_t(which) - 1;
  if (index < 0 || index >= int64_t(saved_.size())) return;
  const bool inPath = inPath_;
  dc_ = saved_[size_t(index)];
  saved_.resize(size_t(index));
  inPath_ = inPath;
}

bool TGdiCanvas::PenVisible() const { return (dc_.pen.style & 0xF) != kPsNull && dc_.rop2 != kR2Nop; }

// The scale converts the pen width to the units the painter works in: 1 when ToCanvas is set on
// the painter, LinearScale() when the path is already in canvas pixels. Either way the visible
// width is the same.
QPen TGdiCanvas::MakePen(double scale) const {
  const uint32_t s = dc_.pen.style;
  QColor colour = dc_.pen.color;
  // These two operations ignore the source colour, so they are carried out by replacing it rather
  // than by a painter mode. MakeBrush does the same.
  if (dc_.rop2 == kR2Black) colour = Qt::black;
  if (dc_.rop2 == kR2White) colour = Qt::white;
  QPen pen(colour);
  const double canvasWidth = dc_.pen.width * LinearScale();
  // Lines thinner than a pixel are drawn one pixel wide whatever the transform: a width of 3 at a
  // scale of 0.25 would be 0.75 and could fade or vanish.
  if (canvasWidth < 1) {
    pen.setCosmetic(true);
    pen.setWidthF(1);
  } else {
    pen.setWidthF(dc_.pen.width * scale);
  }
  switch (s & 0xF) {
    case 1: pen.setStyle(Qt::DashLine); break;
    case 2: pen.setStyle(Qt::DotLine); break;
    case 3: pen.setStyle(Qt::DashDotLine); break;
    case 4: pen.setStyle(Qt::DashDotDotLine); break;
    default: pen.setStyle(Qt::SolidLine); break;
  }
  switch (s & 0xF00) {
    case 0x100: pen.setCapStyle(Qt::SquareCap); break;
    case 0x200: pen.setCapStyle(Qt::FlatCap); break;
    default: pen.setCapStyle(Qt::RoundCap); break;
  }
  switch (s & 0xF000) {
    case 0x1000: pen.setJoinStyle(Qt::BevelJoin); break;
    case 0x2000: pen.setJoinStyle(Qt::MiterJoin); break;
    default: pen.setJoinStyle(Qt::RoundJoin); break;
  }
  return pen;
}

// A hatch number beyond the table, or another style without a pattern image, falls back to the
// plain colour. A pattern image is used as it is, unaffected by the black and white operations.
QBrush TGdiCanvas::MakeBrush(const TGdiBrush& b) const {
  QColor colour = b.color;
  if (dc_.rop2 == kR2Black) colour = Qt::black;
  if (dc_.rop2 == kR2White) colour = Qt::white;
  switch (b.style) {
    case kBsSolid: return QBrush(colour);
    case kBsNull: return QBrush(Qt::NoBrush);
    case kBsHatched: {
      static const Qt::BrushStyle hatches[] = {Qt::HorPattern, Qt::VerPattern,   Qt::FDiagPattern,
                                               Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
      return QBrush(colour, b.hatch < 6 ? hatches[b.hatch] : Qt::SolidPattern);
    }
    default:
      if (!b.pattern.isNull()) return QBrush(b.pattern);
      return QBrush(colour);
  }
}

// Brings the painter in line with dc_ before a drawing: identity transform, clip, composition mode
// and full opacity. The transform must be reset first, because the clip region is in canvas pixels
// and the painter would otherwise map it. Callers that need another transform, mode or opacity set
// it afterwards. A negative row count charges for the whole canvas height.
void TGdiCanvas::PrepareClip(double rows) {
  painter_.setTransform(QTransform());
  // The version tells which clip the painter holds, so an unchanged clip isn't handed over again.
  // Since it is saved along with dc_, a restored clip is recognised as well. Zero stands for no
  // clipping.
  const uint64_t wanted = dc_.hasClip ? dc_.clipVersion : 0;
  if (wanted != paintersClip_) {
    if (dc_.hasClip) {
      // The painter turns the rectangles into spans, at some tens of
      // pixels' work each.
      Charge(16 + 64 * dc_.clipSpans);
      // Set while clipping is on: a region given after clipping was
      // switched off was seen to be ignored.
      painter_.setClipping(true);
      painter_.setClipRegion(dc_.clip, Qt::ReplaceClip);
    } else {
      painter_.setClipping(false);
    }
    paintersClip_ = wanted;
  }
  // Every drawing is then cut against the spans of the rows it covers.
  const double share = rows < 0 ? 1 : std::min(1.0, (rows + 1) / std::max(1, job_.height));
  Charge(64 * dc_.clipSpans * share);
  QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
  if (dc_.rop2 == kR2Xor) mode = QPainter::RasterOp_SourceXorDestination;
  if (dc_.rop2 == kR2Not) mode = QPainter::RasterOp_NotDestination;
  painter_.setCompositionMode(mode);
  painter_.setOpacity(1);
}

// Common end of the shape methods. While a path is open the shape is only recorded, mapped to
// canvas pixels now, so a later change of mapping doesn't move it. Otherwise the cost is worked
// out on a mapped copy, while the painter gets the logical path and the transform, which lets the
// pen width scale with the shape.
void TGdiCanvas::Emit(const QPainterPath& logical, bool fill, bool stroke) {
  if (inPath_) {
    path_.addPath(ToCanvas().map(logical));
    return;
  }
  if (dc_.rop2 == kR2Nop) return;
  const bool filled = fill && dc_.brush.style != kBsNull, stroked = stroke && PenVisible();
  if (!filled && !stroked) return;
  const QPainterPath mapped = ToCanvas().map(logical);
  // A hatched fill counts twice, since an opaque background is a second fill under the lines.
  Charge((filled ? FillWork(mapped) * (dc_.brush.style == kBsHatched ? 2 : 1) : 0) +
         (stroked ? StrokeWork(mapped, dc_.pen.width * LinearScale()) : 0));
  PrepareClip(RowsCovered(mapped, stroked ? dc_.pen.width * LinearScale() : 0));
  painter_.setTransform(ToCanvas());
  QPainterPath p = logical;
  p.setFillRule(dc_.polyFillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
  if (fill && dc_.brush.style != kBsNull) {
    // The hatch paints only its lines; in opaque mode the gaps take the background colour, which
    // has to go down first.
    if (dc_.brush.style == kBsHatched && dc_.bkMode == 2) painter_.fillPath(p, dc_.bkColor);
    painter_.fillPath(p, MakeBrush(dc_.brush));
  }
  if (stroke && PenVisible()) painter_.strokePath(p, MakePen(1));
}

void TGdiCanvas::MoveTo(QPointF p) {
  dc_.current = p;
  if (inPath_) path_.moveTo(ToCanvas().map(p));
}

// In a path the line continues from the last recorded point; if nothing has been recorded yet, the
// path starts at the current point. The current point moves in either case.
void TGdiCanvas::LineTo(QPointF p) {
  if (inPath_) {
    if (path_.elementCount() == 0) path_.moveTo(ToCanvas().map(dc_.current));
    path_.lineTo(ToCanvas().map(p));
  } else {
    QPainterPath line(dc_.current);
    line.lineTo(p);
    Emit(line, false, true);
  }
  dc_.current = p;
}

// Starts at its own first point and leaves the current point alone, unlike PolylineTo.
void TGdiCanvas::Polyline(const std::vector<QPointF>& points) {
  if (points.empty()) return;
  QPainterPath p(points[0]);
  for (size_t i = 1; i < points.size(); ++i) p.lineTo(points[i]);
  Emit(p, false, true);
}

void TGdiCanvas::PolylineTo(const std::vector<QPointF>& points) {
  for (const QPointF& p : points) LineTo(p);
}

// One start point, then three points per curve. Leftover points are ignored: of eight points,
// seven make two curves.
void TGdiCanvas::PolyBezier(const std::vector<QPointF>& points) {
  if (points.empty()) return;
  QPainterPath p(points[0]);
  for (size_t i = 1; i + 2 < points.size(); i += 3) p.cubicTo(points[i], points[i + 1], points[i + 2]);
  Emit(p, false, true);
}

// The first curve starts at the current point, so all the points come in threes. The same handling
// of an empty path as in LineTo applies.
void TGdiCanvas::PolyBezierTo(const std::vector<QPointF>& points) {
  const QTransform t = ToCanvas();
  if (inPath_) {
    if (path_.elementCount() == 0) path_.moveTo(t.map(dc_.current));
    for (size_t i = 0; i + 2 < points.size(); i += 3)
      path_.cubicTo(t.map(points[i]), t.map(points[i + 1]), t.map(points[i + 2]));
  } else {
    QPainterPath p(dc_.current);
    for (size_t i = 0; i + 2 < points.size(); i += 3) p.cubicTo(points[i], points[i + 1], points[i + 2]);
    Emit(p, false, true);
  }
  // The end of the last complete curve: with seven points, 7 / 3 * 3 - 1 = 5, so points[5]. Fewer
  // than three points leave the current point as it was.
  if (points.size() >= 3) dc_.current = points[(points.size() / 3) * 3 - 1];
}

// All polygons go into one path and are filled together, so that where they overlap the fill rule
// decides, and one can cut a hole in another.
void TGdiCanvas::PolyPolygon(const std::vector<std::vector<QPointF>>& polygons) {
  QPainterPath p;
  for (const auto& poly : polygons) {
    if (poly.empty()) continue;
    p.moveTo(poly[0]);
    for (size_t i = 1; i < poly.size(); ++i) p.lineTo(poly[i]);
    p.closeSubpath();
  }
  Emit(p, true, true);
}

void TGdiCanvas::PolyPolyline(const std::vector<std::vector<QPointF>>& lines) {
  QPainterPath p;
  for (const auto& line : lines) {
    if (line.empty()) continue;
    p.moveTo(line[0]);
    for (size_t i = 1; i < line.size(); ++i) p.lineTo(line[i]);
  }
  Emit(p, false, true);
}

void TGdiCanvas::Rectangle(QRectF r) { Emit(RectPath(r), true, true); }

void TGdiCanvas::RoundRect(QRectF r, QSizeF corner) {
  QPainterPath p;
  // The corner size is the full width and height of the corner ellipse, while Qt wants radii,
  // hence the halves.
  p.addRoundedRect(r.normalized(), std::fabs(corner.width()) / 2, std::fabs(corner.height()) / 2);
  Emit(p, true, true);
}

void TGdiCanvas::Ellipse(QRectF r) {
  QPainterPath p;
  p.addEllipse(r.normalized());
  Emit(p, true, true);
}

// Builds the arc in logical units. The start and end points needn't lie on the ellipse; only their
// direction from the centre counts. A box without width or height gives an empty path.
QPainterPath TGdiCanvas::ArcPath(TArcKind kind, QRectF box, QPointF start, QPointF end) const {
  box = box.normalized();
  const QPointF c = box.center();
  const double rx = box.width() / 2, ry = box.height() / 2;
  QPainterPath p;
  if (rx <= 0 || ry <= 0) return p;
  // Angles of the radials through the two points, on the ellipse's own
  // parameter, counter-clockwise as seen.
  auto angle = [&](QPointF q) {
    return std::atan2(-(q.y() - c.y()) / ry, (q.x() - c.x()) / rx) * 180 / M_PI;
  };
  const double a0 = angle(start), a1 = angle(end);
  // Brought to the wanted direction by whole turns: from 90 to 0 degrees the difference is -90,
  // which stays for clockwise and becomes 270 for counter-clockwise. Equal angles give a full turn
  // rather than nothing.
  double sweep = a1 - a0;
  if (dc_.arcDirection == 2) {  // AD_CLOCKWISE
    while (sweep >= 0) sweep -= 360;
  } else {
    while (sweep <= 0) sweep += 360;
  }
  if (kind == TArcKind::Pie) {
    p.moveTo(c);
    p.arcTo(box, a0, sweep);
    p.closeSubpath();
  } else if (kind == TArcKind::ArcTo) {
    // Qt's arcTo joins the current position to the start of the arc with a straight line, which is
    // what this kind calls for. The pie uses the same behaviour for its first radius, while the
    // other kinds use arcMoveTo to avoid the line.
    p.moveTo(dc_.current);
    p.arcTo(box, a0, sweep);
  } else {
    p.arcMoveTo(box, a0);
    p.arcTo(box, a0, sweep);
    if (kind == TArcKind::Chord) p.closeSubpath();
  }
  return p;
}

void TGdiCanvas::Arc(TArcKind kind, QRectF box, QPointF start, QPointF end) {
  const QPainterPath p = ArcPath(kind, box, start, end);
  const bool closed = kind == TArcKind::Pie || kind == TArcKind::Chord;
  Emit(p, closed, true);
  // An empty path has no end, so a degenerate box leaves the current point where it was.
  if (kind == TArcKind::ArcTo && p.elementCount() > 0) dc_.current = p.currentPosition();
}

// Draws a line from the current point to the start of the arc, then the arc, and leaves the
// current point at its end. Angles are in degrees, counter-clockwise for a positive sweep, as
// arcTo takes them.
void TGdiCanvas::AngleArc(QPointF centre, double radius, double startDeg, double sweepDeg) {
  const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  QPainterPath p(dc_.current);
  p.arcTo(box, startDeg, sweepDeg);
  Emit(p, false, true);
  dc_.current = p.currentPosition();
}

// Fills one canvas pixel whatever the mapping scale. This relies on PrepareClip having left the
// identity transform.
void TGdiCanvas::SetPixel(QPointF p, QColor c) {
  if (inPath_) return;
  Charge(16);
  PrepareClip();
  const QPointF at = ToCanvas().map(p);
  painter_.fillRect(QRectF(std::floor(at.x()), std::floor(at.y()), 1, 1), c);
}

// Fills a rectangle with the brush or a fixed colour, as the operation code says. The modes set
// here must come after PrepareClip, which sets the one for dc_.rop2.
void TGdiCanvas::PatBlt(QRectF r, uint32_t rop) {
  if (inPath_) return;
  const QRectF box = r.normalized();
  const QRectF seen = ToCanvas().mapRect(box).intersected(QRectF(0, 0, job_.width, job_.height));
  Charge(16 + seen.width() * seen.height());
  PrepareClip(seen.height());
  painter_.setTransform(ToCanvas());
  switch (rop) {
    case 0x00000042: painter_.fillRect(box, Qt::black); return;  // BLACKNESS
    case 0x00FF0062: painter_.fillRect(box, Qt::white); return;  // WHITENESS
    case 0x00AA0029: return;                                      // destination unchanged
    case 0x00550009:                                              // DSTINVERT
      painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
      painter_.fillRect(box, Qt::black);
      return;
    case 0x005A0049:  // PATINVERT
      painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      break;
    default: break;
  }
  // Reached by PATINVERT with its mode set, and by codes not listed, which are treated as a plain
  // brush fill.
  if (dc_.brush.style != kBsNull) painter_.fillRect(box, MakeBrush(dc_.brush));
}

// Text is laid out in canvas pixels: the anchor is mapped, the font gets its final pixel size, and
// the painter is only moved and turned, not scaled. Distances in dx are logical and are multiplied
// by scaleX. Nothing is recorded while a path is open.
void TGdiCanvas::Text(QPointF at, const QString& raw, uint32_t options, const std::optional<QRectF>& rect,
                      const std::vector<double>& dx) {
  if (inPath_ || raw.isEmpty() || !TextAvailable()) return;
  const QTransform t = ToCanvas();
  const QPointF origin = t.map(QPointF(0, 0));
  // The images of the unit vectors give the scale along each text axis, which holds under rotation
  // too.
  const QPointF xAxis = t.map(QPointF(1, 0)) - origin, yAxis = t.map(QPointF(0, 1)) - origin;
  const double scaleX = std::hypot(xAxis.x(), xAxis.y()), scaleY = std::hypot(yAxis.x(), yAxis.y());

  QString text = raw;
  const TGdiFont& f = dc_.font;
  QFont font(f.face.isEmpty() ? QStringLiteral("Sans") : f.face);
  if (f.charset == 2) {  // SYMBOL_CHARSET
    for (QChar& ch : text)
      if (ch.unicode() < 256) ch = SymbolToUnicode(uint8_t(ch.unicode()));
    font.setFamily(QStringLiteral("Sans"));
  }
  // A positive height is the cell, of which the character takes about 85%.
  double em = f.height < 0 ? -f.height : f.height * 0.85;
  double pixels = em > 0 ? em * scaleY : 16;
  // No glyph larger than the canvas: larger ones would only be cut, at the
  // cost of their whole size.
  pixels = std::clamp(pixels, 1.0, double(std::max(job_.width, job_.height)));
  font.setPixelSize(std::max(1, int(std::lround(pixels))));
  // Each glyph is drawn at its size, as far as it lies on the canvas; the
  // font itself is looked up once per record.
  const double canvasArea = double(job_.width) * job_.height;
  // Ten characters at 20 pixels cost 4096 + 10 * (64 + 400) = 8736.
  Charge(4096 + double(text.size()) * (64 + std::min(pixels * pixels, canvasArea)));
  font.setWeight(QFont::Weight(std::clamp(f.weight > 0 ? f.weight : 400, 100, 900)));
  font.setItalic(f.italic);
  font.setUnderline(f.underline);
  font.setStrikeOut(f.strikeout);
  // An average character width of half the em counts as normal: width 10 at an em of 20 gives 100
  // percent. The result is held between 25 and 400.
  if (f.width > 0 && em > 0) font.setStretch(std::clamp(int(std::lround(f.width * 2 / em * 100)), 25, 400));
  const QFontMetricsF metrics(font);

  double width = 0;
  if (!dx.empty()) {
    for (double d : dx) width += d * scaleX;
  } else {
    width = metrics.horizontalAdvance(text);
  }
  const bool updateCp = dc_.textAlign & kTaUpdateCp;
  const QPointF anchor = t.map(updateCp ? dc_.current : at);
  double ox = 0, oy = 0;
  // The mask covers two bits and the centre value contains the right one, so the masked value has
  // to be compared as a whole. The same goes for the vertical bits below, where baseline contains
  // bottom.
  switch (dc_.textAlign & kTaCenter) {
    case kTaRight: ox = -width; break;
    case kTaCenter: ox = -width / 2; break;
    default: break;
  }
  // oy is the distance from the anchor to the baseline, with y downwards: aligned at the top, the
  // baseline lies one ascent below the anchor; aligned at the bottom, one descent above it.
  switch (dc_.textAlign & kTaBaseline) {
    case kTaBaseline: break;
    case kTaBottom: oy = -metrics.descent(); break;
    default: oy = metrics.ascent(); break;
  }
  // Text stays upright when the mapping turns y upwards; only the world
  // transform's rotation and the font's escapement turn it.
  double rotation = -f.escapement / 10;
  if (t.m12() != 0 || t.m21() != 0) rotation += std::atan2(xAxis.y(), xAxis.x()) * 180 / M_PI;

  PrepareClip();
  if (rect && (options & kEtoOpaque)) painter_.fillPath(t.map(RectPath(*rect)), dc_.bkColor);
  if (rect && (options & kEtoClipped)) {
    painter_.setClipPath(t.map(RectPath(*rect)), Qt::IntersectClip);
    // The painter's clip is now narrower than the one dc_ describes. A version that matches no
    // clip makes the next PrepareClip set it again; otherwise later drawings would stay cut to
    // this rectangle.
    paintersClip_ = UINT64_MAX;
  }
  painter_.setTransform(QTransform::fromTranslate(anchor.x(), anchor.y()).rotate(rotation));
  // Skipped when the opaque rectangle has already laid down the background.
  if (dc_.bkMode == 2 && !(rect && (options & kEtoOpaque)))
    painter_.fillRect(QRectF(ox, oy - metrics.ascent(), width, metrics.ascent() + metrics.descent()), dc_.bkColor);
  painter_.setFont(font);
  painter_.setPen(dc_.textColor);
  if (!dx.empty()) {
    double x = ox;
    for (qsizetype i = 0; i < text.size(); ++i) {
      painter_.drawText(QPointF(x, oy), QString(text[i]));
      if (size_t(i) < dx.size()) x += dx[size_t(i)] * scaleX;
    }
  } else {
    painter_.drawText(QPointF(ox, oy), text);
  }
  // The width is in canvas pixels and goes back to logical units, so the next text continues where
  // this one ended.
  if (updateCp && scaleX > 0) dc_.current.rx() += width / scaleX;
}

// The source is first limited to the image, and nothing is drawn if no part of it remains. A
// negative destination width or height means mirrored.
void TGdiCanvas::Bitmap(QRectF dest, const TGdiBitmap& bitmap, uint32_t rop, int constantAlpha) {
  if (inPath_ || bitmap.image.isNull()) return;
  const QRectF src = bitmap.source.intersected(QRectF(bitmap.image.rect()));
  if (src.isEmpty()) return;
  // Rounded outwards, so pixels touched only in part by the source rectangle are included.
  const QRect part = src.toAlignedRect();
  const QRectF seen = ToCanvas().mapRect(dest.normalized()).intersected(QRectF(0, 0, job_.width, job_.height));
  const bool whole = part == bitmap.image.rect();
  Charge(16 + seen.width() * seen.height() + (whole ? 0 : double(part.width()) * part.height()));
  // The whole bitmap is drawn as it is; only a part of it is copied.
  QImage image = whole ? bitmap.image : bitmap.image.copy(part);
  // Mirrored by the painter rather than by a copy of the pixels.
  const QRectF target = dest.normalized();
  QTransform mirror;
  if (dest.width() < 0 || dest.height() < 0) {
    const QPointF c = target.center();
    // Flips about the centre of the target, which therefore stays in place. It is applied before
    // ToCanvas and so works in logical units.
    mirror = QTransform::fromTranslate(-c.x(), -c.y()) *
             QTransform::fromScale(dest.width() < 0 ? -1 : 1, dest.height() < 0 ? -1 : 1) *
             QTransform::fromTranslate(c.x(), c.y());
  }
  PrepareClip();
  painter_.setTransform(mirror * ToCanvas());
  // Mode and opacity follow PrepareClip, which would reset them.
  painter_.setCompositionMode(ModeOfRop3(rop));
  painter_.setOpacity(std::clamp(constantAlpha, 0, 255) / 255.0);
  painter_.setRenderHint(QPainter::SmoothPixmapTransform, dc_.stretchMode == 4);  // HALFTONE
  painter_.drawImage(target, image);
  painter_.setOpacity(1);
}

// The region is in canvas pixels already and is drawn under the identity transform PrepareClip
// leaves. Each rectangle is charged just before it is painted, so when the budget ends midway the
// earlier ones remain on the canvas.
void TGdiCanvas::FillRegion(const QRegion& canvasRegion, const TGdiBrush& brush) {
  if (inPath_ || canvasRegion.isEmpty()) return;
  PrepareClip();
  const QBrush fill = MakeBrush(brush);
  for (const QRect& r : canvasRegion) {
    Charge(16 + double(r.width()) * r.height());
    painter_.fillRect(r, fill);
  }
}

// A region's rectangles don't overlap, so no pixel is inverted twice and thereby put back. The
// black is only a placeholder, as this mode ignores the source.
void TGdiCanvas::InvertRegion(const QRegion& canvasRegion) {
  if (inPath_ || canvasRegion.isEmpty()) return;
  PrepareClip();
  painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
  for (const QRect& r : canvasRegion) {
    Charge(16 + double(r.width()) * r.height());
    painter_.fillRect(r, Qt::black);
  }
}

// Starts recording and drops whatever an earlier path held.
void TGdiCanvas::BeginPath() {
  inPath_ = true;
  path_ = QPainterPath();
}

void TGdiCanvas::AbortPath() {
  inPath_ = false;
  path_ = QPainterPath();
}

void TGdiCanvas::CloseFigure() {
  if (inPath_) path_.closeSubpath();
}

// The path is taken and cleared before the checks, so it is used up even when nothing is drawn.
// Its points are in canvas pixels, so the painter keeps the identity transform and the pen is
// scaled by LinearScale() instead.
void TGdiCanvas::PaintPath(bool fill, bool stroke) {
  inPath_ = false;
  QPainterPath p = path_;
  path_ = QPainterPath();
  if (dc_.rop2 == kR2Nop) return;
  const bool filled = fill && dc_.brush.style != kBsNull, stroked = stroke && PenVisible();
  if (!filled && !stroked) return;
  Charge((filled ? FillWork(p) : 0) + (stroked ? StrokeWork(p, dc_.pen.width * LinearScale()) : 0));
  PrepareClip(RowsCovered(p, stroked ? dc_.pen.width * LinearScale() : 0));
  p.setFillRule(dc_.polyFillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
  if (filled) painter_.fillPath(p, MakeBrush(dc_.brush));
  if (stroked) painter_.strokePath(p, MakePen(LinearScale()));
}

// Uses up the path in the same way, even if the mode is then rejected. The fill rule has to be set
// on it first, since CombineClip reads the rule from the path.
void TGdiCanvas::SelectClipPath(int mode) {
  inPath_ = false;
  QPainterPath p = path_;
  p.setFillRule(dc_.polyFillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
  path_ = QPainterPath();
  CombineClip(p, mode);
}

void TGdiCanvas::CombineClip(const QPainterPath& canvasPath, int mode) {
  if (mode < 1 || mode > 5) return;
  CombineClip(PathRegion(canvasPath, canvasPath.fillRule()), mode);
}

// The one place where clip shapes are combined. Modes outside 1 to 5 are ignored. The span count
// and the version must be renewed along with the region, because PrepareClip charges by the one
// and recognises changes by the other.
void TGdiCanvas::CombineClip(const QRegion& region, int mode) {
  if (mode < 1 || mode > 5) return;
  // Having no clip means the whole canvas is visible, so subtracting a shape from it leaves the
  // rest of the canvas.
  const QRegion base = dc_.hasClip ? dc_.clip : QRegion(0, 0, job_.width, job_.height);
  // Each operation walks the rectangles of both sides once.
  Charge(16 + base.rectCount() + region.rectCount());
  switch (mode) {
    case 1: dc_.clip = base & region; break;  // RGN_AND
    case 2: dc_.clip = base | region; break;  // RGN_OR
    case 3: dc_.clip = base ^ region; break;  // RGN_XOR
    case 4: dc_.clip = base - region; break;  // RGN_DIFF
    default: dc_.clip = region; break;        // RGN_COPY
  }
  dc_.hasClip = true;
  Charge(dc_.clip.rectCount());
  // Rows summed over the rectangles: one 10 high and one 30 high make 40 spans.
  dc_.clipSpans = 0;
  for (const QRect& r : dc_.clip) dc_.clipSpans += r.height();
  ClipChanged();
}

// Gives each changed clip a number of its own, so it can't be mistaken for the clip of a saved
// state.
void TGdiCanvas::ClipChanged() { dc_.clipVersion = nextClipVersion_++; }

void TGdiCanvas::IntersectClipRect(QRectF r) { ClipRect(r, 1); }

void TGdiCanvas::ExcludeClipRect(QRectF r) { ClipRect(r, 4); }

// Under rotation or shear the rectangle is no longer upright and goes through the path scan.
// Otherwise both edges are rounded by themselves, so rectangles that share an edge at 10.4 both
// get 10 there and leave no gap. A rectangle off the canvas becomes an empty region: intersecting
// with it hides everything, excluding it changes nothing.
void TGdiCanvas::ClipRect(QRectF r, int mode) {
  const QTransform t = ToCanvas();
  if (t.type() > QTransform::TxScale) {
    CombineClip(t.map(RectPath(r)), mode);
    return;
  }
  // The rectangle rounded to whole pixels (clamped first: logical units can
  // lie far outside the canvas).
  const QRectF bounds(-1, -1, job_.width + 2.0, job_.height + 2.0);
  const QRectF mapped = t.mapRect(r.normalized()).intersected(bounds);
  QRegion box;
  if (!mapped.isEmpty()) {
    const QPoint a(int(std::lround(mapped.left())), int(std::lround(mapped.top())));
    const QPoint b(int(std::lround(mapped.right())), int(std::lround(mapped.bottom())));
    box = QRegion(a.x(), a.y(), b.x() - a.x(), b.y() - a.y());
  }
  CombineClip(box, mode);
}

void TGdiCanvas::OffsetClip(QPointF logical) {
  const QTransform t = ToCanvas();
  // An offset is a direction, not a place: subtracting the mapped origin removes the translation.
  // With a scale of 2 and a shift of 5, an offset of 3 gives 11 - 5 = 6.
  OffsetClipCanvas(t.map(logical) - t.map(QPointF(0, 0)));
}

// Without a clip there is nothing to move. Moving changes neither the number nor the height of the
// rectangles, so clipSpans stays valid and only the version is renewed.
void TGdiCanvas::OffsetClipCanvas(QPointF d) {
  if (!dc_.hasClip || !Finite(d)) return;
  Charge(16 + dc_.clip.rectCount());
  // Limits the move to about four canvas sizes, which keeps the rounded values well within int.
  const QPointF limit(4.0 * job_.width + 4, 4.0 * job_.height + 4);
  dc_.clip.translate(int(std::lround(std::clamp(d.x(), -limit.x(), limit.x()))),
                     int(std::lround(std::clamp(d.y(), -limit.y(), limit.y()))));
  ClipChanged();
}

}  // namespace lumaro::metafile
