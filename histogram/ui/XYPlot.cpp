/*
 * Draws one series of points as vertical lines over a grid and keeps plot and series pointing at
 * each other. Each side holds a plain pointer to the other and neither owns it, so SetPlot changes
 * both ends together and both destructors go through it. Changing the points only asks for a
 * repaint; the painting then reads the points and works out the y scale afresh.
 */
#include "histogram/ui/XYPlot.h"
#include "sysinfo/ui/HandlerGuard.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace lumaro {

namespace {

// Distances of the plotting field from the widget's edges.
constexpr int kMarginLeft = 4, kMarginRight = 4, kMarginTop = 5, kMarginBottom = 5;
constexpr double kLineWidth = 2;
const QColor kGrid(128, 128, 128);  // clGray

}  // namespace

TXYSeries::~TXYSeries() { SetPlot(nullptr); }

void TXYSeries::SetPlot(TXYPlot* plot) {
  if (plot == plot_) return;
  if (plot_) {
    plot_->series_ = nullptr;
    plot_->Redraw();
  }
  plot_ = plot;
  if (plot_) {
    // A series already on this plot must lose its pointer first, or its later SetPlot(nullptr)
    // would detach the new one.
    if (plot_->series_) plot_->series_->plot_ = nullptr;
    plot_->series_ = this;
    plot_->Redraw();
  }
}

void TXYSeries::Clear() {
  points_.clear();
  Redraw();
}

void TXYSeries::AddXY(double x, double y) {
  points_.append(QPointF(x, y));
  Redraw();
}

void TXYSeries::Redraw() {
  if (plot_) plot_->Redraw();
}

TXYPlot::TXYPlot(QWidget* parent) : QWidget(parent) {
  setFixedSize(204, 50);
  // Qt then skips clearing the background, so paintEvent has to fill the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

TXYPlot::~TXYPlot() {
  if (series_) series_->SetPlot(nullptr);
}

double TXYPlot::YMax() const {
  double top = 0;
  if (series_)
    for (const QPointF& p : series_->Points()) top = std::max(top, p.y());
  // A largest value of 40 puts the top at 41, so the tallest line ends just below the field's
  // edge.
  return top > 0 ? top * 1.025 : kDesignYMax;
}

void TXYPlot::Redraw() { update(); }

void TXYPlot::paintEvent(QPaintEvent*) {
  GuardHandler("histogram paint", [&] {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QRectF field(kMarginLeft, kMarginTop, width() - kMarginLeft - kMarginRight,
                       height() - kMarginTop - kMarginBottom);
    if (field.width() <= 0 || field.height() <= 0) return;
    const double yMax = YMax();
    const auto toX = [&](double x) { return field.left() + field.width() * x / kXMax; };
    const auto toY = [&](double y) { return field.bottom() - field.height() * y / yMax; };

    p.setPen(QPen(kGrid, 0));
    for (int i = 0; i <= 4; ++i) {
      // The half puts the thin line on the middle of a pixel column: at 204 px width, i = 1 gives
      // 4 + 49 = 53, drawn at 53.5.
      const double x = std::round(toX(kXMax * i / 4)) + 0.5;
      p.drawLine(QPointF(x, field.top()), QPointF(x, field.bottom()));
    }
    for (int i = 0; i < kYTicks; ++i) {
      const double y = std::round(toY(yMax * i / (kYTicks - 1))) + 0.5;
      p.drawLine(QPointF(field.left(), y), QPointF(field.right(), y));
    }
    if (!series_) return;
    // A line at x = 0 reaches 1 px left of the field; the clip cuts that half off.
    p.setClipRect(field);
    const QColor color = series_->Color();
    const double base = toY(0);
    for (const QPointF& pt : series_->Points()) {
      if (pt.y() <= 0) continue;
      const double top = toY(pt.y());
      p.fillRect(QRectF(toX(pt.x()) - kLineWidth / 2, top, kLineWidth, base - top), color);
    }
  });
}

}  // namespace lumaro
