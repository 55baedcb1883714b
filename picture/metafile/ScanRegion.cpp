/*
 * Turns a polygon into the region of whole pixels whose centres it covers, by a scan line moving
 * down the rows. Edges sorted by top enter an active list as the scan reaches them and leave once
 * passed; their crossings with each row's centre line, sorted by x, pair up into spans. Equal
 * spans on consecutive rows merge into taller rectangles, which become the region.
 */
#include "picture/metafile/ScanRegion.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace lumaro::metafile {

namespace {

struct TEdge {
  double top, bottom;  // top < bottom
  double x, slope;     // x at top; dx per unit of y
  int direction;       // +1 downwards as drawn, -1 upwards
};

struct TCrossing {
  double x;
  int direction;
  bool operator<(const TCrossing& o) const { return x < o.x; }
};

// The pixel columns [first, last) whose centres lie between two crossings.
void AddSpan(std::vector<QRect>& row, double from, double to, int y, int width) {
  // Crossings at 1.2 and 3.7 give columns 1 to 3, centres 1.5 to 3.5. The clamp lets a span reach
  // one column past either side of the canvas, no further.
  const int first = std::max(-1, int(std::ceil(from - 0.5)));
  const int last = std::min(width + 1, int(std::ceil(to - 0.5)));
  if (last > first) row.emplace_back(first, y, last - first, 1);
}

bool SameSpans(const std::vector<QRect>& a, const std::vector<QRect>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].left() != b[i].left() || a[i].right() != b[i].right()) return false;
  return true;
}

}  // namespace

QRegion ScanRegion(const QPolygonF& polygon, Qt::FillRule rule, int width, int height,
                   const std::function<void(double)>& charge) {
  std::vector<TEdge> edges;
  for (qsizetype i = 0; i < polygon.size(); ++i) {
    // The modulo closes the polygon; a repeated first point at the end only adds a zero-length
    // edge, skipped below.
    const QPointF a = polygon[i], b = polygon[(i + 1) % polygon.size()];
    if (a.y() == b.y()) continue;  // horizontal edges cross no row centre
    const bool down = b.y() > a.y();
    const QPointF top = down ? a : b, bottom = down ? b : a;
    edges.push_back({top.y(), bottom.y(), top.x(), (bottom.x() - top.x()) / (bottom.y() - top.y()), down ? 1 : -1});
  }
  std::sort(edges.begin(), edges.end(), [](const TEdge& a, const TEdge& b) { return a.top < b.top; });

  std::vector<QRect> rects;  // finished bands, y-x sorted as QRegion wants them
  std::vector<QRect> band, row;
  // Points into edges, which must not grow or be reordered from here on.
  std::vector<const TEdge*> active;
  std::vector<TCrossing> crossings;
  const auto closeBand = [&] {
    rects.insert(rects.end(), band.begin(), band.end());
    band.clear();
  };
  size_t next = 0;
  for (int y = 0; y < height; ++y) {
    const double centre = y + 0.5;
    while (next < edges.size() && edges[next].top <= centre) active.push_back(&edges[next++]);
    // An edge covers its top but not its bottom, so a vertex exactly on a centre line, where one
    // edge hands over to the next, counts once.
    active.erase(std::remove_if(active.begin(), active.end(), [&](const TEdge* e) { return e->bottom <= centre; }),
                 active.end());
    charge(8 + double(active.size()));
    crossings.clear();
    for (const TEdge* e : active)
      if (e->top <= centre) crossings.push_back({e->x + (centre - e->top) * e->slope, e->direction});
    std::sort(crossings.begin(), crossings.end());
    row.clear();
    int winding = 0;
    for (size_t i = 0; i < crossings.size(); ++i) {
      // Tests the gap left of crossing i, so winding must not yet include that crossing.
      const bool inside = rule == Qt::OddEvenFill ? i % 2 == 1 : winding != 0;
      if (inside && i > 0) AddSpan(row, crossings[i - 1].x, crossings[i].x, y, width);
      winding += crossings[i].direction;
    }
    // Rows with the same spans grow the band above instead of adding rectangles.
    if (!band.empty() && SameSpans(band, row)) {
      for (QRect& r : band) r.setBottom(y);
    } else {
      // An empty row also replaces the band, so a band always ends on the row just above.
      closeBand();
      band = row;
    }
  }
  closeBand();
  QRegion region;
  region.setRects(rects.data(), int(rects.size()));
  return region;
}

}  // namespace lumaro::metafile
