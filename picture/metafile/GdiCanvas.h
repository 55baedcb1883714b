#pragma once
// The drawing surface both metafile players share: a device context in the
// Windows sense (mapping, pen, brush, font, colours, clipping, a path being
// recorded, a stack of saved states) that draws onto the canvas through
// QPainter. Coordinates given to it are logical units of the metafile.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QTransform>
#include <exception>
#include <optional>
#include <vector>

#include "picture/formats/MetafileHook.h"

namespace lumaro::metafile {

// Whether text can be drawn: fonts need a QGuiApplication, which the module
// makes itself when the host has none.
bool TextAvailable();

// Drawing work one playback may do, in units of about one canvas pixel
// touched (or one path edge crossing one row): some ten times the largest
// canvas, a fraction of a second of painting.
constexpr double kMetafileWorkBudget = double(uint64_t(1) << 28);

// Ends a playback from inside a record: its work budget is spent or its stop
// flag is set. Not an EImageError, which the players take for a record cut
// short and skip.
class EPlaybackEnded : public std::exception {
 public:
  explicit EPlaybackEnded(bool stopped) : stopped_(stopped) {}
  bool Stopped() const { return stopped_; }
  const char* what() const noexcept override {
    return stopped_ ? "stopped" : "the drawing work budget is spent";
  }

 private:
  bool stopped_;
};

// Unites many regions pairwise, so that n rectangles cost n log n rather
// than n squared.
QRegion UniteRegions(std::vector<QRegion>& parts);

struct TGdiPen {
  uint32_t style = 0;  // PS_* style, end cap and join bits
  double width = 0;    // logical units; 0 draws one pixel wide
  QColor color = Qt::black;
};

struct TGdiBrush {
  uint32_t style = 0;  // BS_SOLID, BS_NULL, BS_HATCHED, BS_PATTERN...
  QColor color = Qt::white;
  uint32_t hatch = 0;
  QImage pattern;
};

struct TGdiFont {
  double height = 0;  // logical units: < 0 character height, > 0 cell height
  double width = 0;
  double escapement = 0;  // tenths of a degree, counter-clockwise
  int weight = 0;
  bool italic = false, underline = false, strikeout = false;
  int charset = 0;
  QString face;
};

struct TDcState {
  int mapMode = 1;  // MM_TEXT
  QPointF winOrg{0, 0}, winExt{1, 1}, vpOrg{0, 0}, vpExt{1, 1};
  QTransform world;
  TGdiPen pen;
  TGdiBrush brush;
  TGdiFont font;
  QColor textColor = Qt::black, bkColor = Qt::white;
  int bkMode = 2;  // OPAQUE
  uint32_t textAlign = 0;
  int polyFillMode = 1;  // ALTERNATE
  int rop2 = 13;         // R2_COPYPEN
  int arcDirection = 1;  // AD_COUNTERCLOCKWISE
  int stretchMode = 1;   // BLACKONWHITE: stretched bitmaps keep hard pixel edges
  QPointF current;
  // Whole canvas pixels, as the clipping of the device this format was made
  // for. Combining regions costs the rectangles they hold, where combining
  // paths costs up to the square of their edges, and worse when they cross
  // themselves.
  bool hasClip = false;
  QRegion clip;
  // The rows of all its rectangles: the spans the painter builds from the
  // clip for every drawing, and checks every drawn span against.
  double clipSpans = 0;
  // Tells clips apart without comparing them: the painter is given a clip
  // only when it differs from the one it has.
  uint64_t clipVersion = 0;
};

// A bitmap to draw: the picture and the part of it to use.
struct TGdiBitmap {
  QImage image;
  QRectF source;
};

class TGdiCanvas {
 public:
  // wmf: the picture's window maps onto the whole canvas whatever the
  // mapping records say (a placeable metafile is played into its frame);
  // else the EMF chain world -> page -> reference device -> canvas applies.
  TGdiCanvas(QPainter& painter, const TMetafileJob& job, bool wmf);

  TDcState& Dc() { return dc_; }
  const TMetafileJob& Job() const { return job_; }
  bool Stopped() const { return job_.stop && job_.stop->load(std::memory_order_relaxed); }
  // Counts work against the playback's budget and looks at the stop flag;
  // throws EPlaybackEnded when either ends the playback. Long records call
  // it as they go, not only once.
  void Charge(double units);
  // The embedded bitmap, decoded by the core within the pixels left to the
  // playback for bitmaps and brushes; a null image when it cannot be read or
  // does not fit (the picture is then incomplete).
  QImage Dib(TByteSpan dib);
  // Takes pixels from the same budget for a bitmap decoded here; false (and
  // the picture incomplete) when they are not left.
  bool TakeBitmapPixels(uint64_t pixels);
  bool Incomplete() const { return incomplete_; }
  void SetDevicePixelsPerMm(double x, double y) { devPerMmX_ = x; devPerMmY_ = y; }

  // Logical units to canvas pixels, as the state stands now.
  QTransform ToCanvas() const;
  // Reference-device pixels to canvas pixels.
  QTransform DeviceToCanvas() const;

  void SaveDc();
  void RestoreDc(int which);  // < 0 relative to the top, > 0 absolute

  // Window and viewport; isotropic mapping is resolved when mapping.
  void SetMapMode(int mode) { dc_.mapMode = mode; }

  // Shapes, in logical units. Inside a path bracket they add to the path.
  void MoveTo(QPointF p);
  void LineTo(QPointF p);
  void Polyline(const std::vector<QPointF>& points);
  void PolylineTo(const std::vector<QPointF>& points);
  void PolyBezier(const std::vector<QPointF>& points);
  void PolyBezierTo(const std::vector<QPointF>& points);
  void PolyPolygon(const std::vector<std::vector<QPointF>>& polygons);
  void PolyPolyline(const std::vector<std::vector<QPointF>>& lines);
  void Rectangle(QRectF r);
  void RoundRect(QRectF r, QSizeF corner);
  void Ellipse(QRectF r);
  enum class TArcKind { Arc, ArcTo, Pie, Chord };
  void Arc(TArcKind kind, QRectF box, QPointF start, QPointF end);
  void AngleArc(QPointF centre, double radius, double startDeg, double sweepDeg);
  void SetPixel(QPointF p, QColor c);
  // Fills a rectangle with the brush (PatBlt) or, for the constant raster
  // operations, with black or white.
  void PatBlt(QRectF r, uint32_t rop);

  void Text(QPointF at, const QString& text, uint32_t options, const std::optional<QRectF>& rect,
            const std::vector<double>& dx);
  void Bitmap(QRectF dest, const TGdiBitmap& bitmap, uint32_t rop, int constantAlpha = 255);
  // Fills canvas-pixel rectangles.
  void FillRegion(const QRegion& canvasRegion, const TGdiBrush& brush);
  // Turns every canvas pixel inside the region to its inverse colour.
  void InvertRegion(const QRegion& canvasRegion);

  // Path bracket.
  void BeginPath();
  void EndPath() { inPath_ = false; }
  void AbortPath();
  void CloseFigure();
  void StrokePath() { PaintPath(false, true); }
  void FillPath() { PaintPath(true, false); }
  void StrokeAndFillPath() { PaintPath(true, true); }
  void SelectClipPath(int mode);

  // Clipping; mode is RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF or RGN_COPY.
  void IntersectClipRect(QRectF r);
  void ExcludeClipRect(QRectF r);
  void OffsetClip(QPointF logical);
  void OffsetClipCanvas(QPointF canvasPixels);
  // A path in canvas pixels, filled by the current fill mode.
  void CombineClip(const QPainterPath& canvasPath, int mode);
  void CombineClip(const QRegion& canvasRegion, int mode);
  void SelectClipRegion(const QRegion& canvasRegion) { CombineClip(canvasRegion, 5); }
  void ResetClip() {
    dc_.hasClip = false;
    dc_.clip = QRegion();
    dc_.clipSpans = 0;
    dc_.clipVersion = 0;
  }

 private:
  void Emit(const QPainterPath& logical, bool fill, bool stroke);
  void PaintPath(bool fill, bool stroke);
  // rows: how many canvas rows the drawing that follows spans, at most.
  void PrepareClip(double rows = -1);
  void ClipRect(QRectF r, int mode);
  void ClipChanged();
  QPen MakePen(double scale) const;
  QBrush MakeBrush(const TGdiBrush& brush) const;
  bool PenVisible() const;
  QPainterPath ArcPath(TArcKind kind, QRectF box, QPointF start, QPointF end) const;
  double LinearScale() const;
  // The work of filling or stroking a path of canvas pixels.
  double FillWork(const QPainterPath& canvasPath) const;
  double StrokeWork(const QPainterPath& canvasPath, double penPixels) const;
  double RowsCovered(const QPainterPath& canvasPath, double penPixels) const;
  // The canvas pixels inside a path, as the fill mode counts them.
  QRegion PathRegion(const QPainterPath& canvasPath, Qt::FillRule rule);

  QPainter& painter_;
  const TMetafileJob& job_;
  bool wmf_;
  double devPerMmX_ = 96 / 25.4, devPerMmY_ = 96 / 25.4;
  TDcState dc_;
  std::vector<TDcState> saved_;
  bool inPath_ = false;
  QPainterPath path_;  // canvas pixels
  double workLeft_ = kMetafileWorkBudget;
  uint64_t bitmapPixelsLeft_ = kMaxMetafileBitmapPixels;
  bool incomplete_ = false;
  uint64_t nextClipVersion_ = 1;
  uint64_t paintersClip_ = UINT64_MAX;  // the clip version the painter has; MAX: unknown
};

}  // namespace lumaro::metafile
