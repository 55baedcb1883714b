#include "histogram/ui/XYPlot.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>

namespace lumaro {

TXYPlot::TXYPlot(QWidget* parent) : QWidget(parent) { setFixedSize(204, 50); }

void TXYPlot::SetLineColor(const QColor& color) {
  lineColor_ = color;
  update();
}

void TXYPlot::SetValues(const QVector<double>& values) {
  values_ = values;
  update();
}

void TXYPlot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.fillRect(rect(), Qt::white);
  p.setPen(QColor(160, 160, 160));
  p.drawRect(frame);
  if (values_.size() < 2) return;
  const double top = *std::max_element(values_.begin(), values_.end());
  if (top <= 0) return;
  const QRectF area = frame.adjusted(2, 2, -2, -2);
  QPolygonF line;
  line.reserve(values_.size());
  for (int i = 0; i < values_.size(); ++i) {
    const double x = area.left() + area.width() * i / (values_.size() - 1);
    const double y = area.bottom() - area.height() * std::max(0.0, values_[i]) / top;
    line << QPointF(x, y);
  }
  p.setPen(lineColor_);
  p.drawPolyline(line);
}

}  // namespace lumaro
