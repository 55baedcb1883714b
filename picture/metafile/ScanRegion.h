#pragma once
// Turns a polygon into the region of whole pixels it covers, one row at a
// time: a pixel is inside when its centre is, by the fill rule given. The
// work is the edges times the rows they span, however often the polygon
// crosses itself (Qt's own polygon regions and path clipping grow far
// faster on such shapes).
#include <QPolygonF>
#include <QRegion>
#include <functional>

namespace lumaro::metafile {

// Covers rows 0 to height - 1 and columns -1 to width; charge is called
// for each row with the work it takes, and may throw to end the scan.
QRegion ScanRegion(const QPolygonF& polygon, Qt::FillRule rule, int width, int height,
                   const std::function<void(double)>& charge);

}  // namespace lumaro::metafile
