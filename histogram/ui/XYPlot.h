#pragma once
// A small plot of one series of vertical lines, as the histogram panel shows
// them: black field, grey grid, x fixed from 0 to 256, y from 0 to the
// largest value plus 2.5 %, no tick marks or numbers.
#include <QColor>
#include <QPointF>
#include <QVector>
#include <QWidget>

namespace lumaro {

class TXYPlot;

// Points (x, y) drawn as 2 px lines from y = 0 up to y. While attached to a
// plot every change redraws it; a detached series is filled without drawing.
class TXYSeries {
 public:
  explicit TXYSeries(const QColor& color) : color_(color) {}
  ~TXYSeries();
  TXYSeries(const TXYSeries&) = delete;
  TXYSeries& operator=(const TXYSeries&) = delete;

  // Attaches to plot (detaching from the one before), or detaches with nullptr.
  void SetPlot(TXYPlot* plot);
  QColor Color() const { return color_; }
  void Clear();
  void AddXY(double x, double y);
  const QVector<QPointF>& Points() const { return points_; }

 private:
  void Redraw();

  QColor color_;
  QVector<QPointF> points_;
  TXYPlot* plot_ = nullptr;
};

class TXYPlot : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kXMax = 256;
  static constexpr double kDesignYMax = 10.25;
  static constexpr int kYTicks = 6;

  explicit TXYPlot(QWidget* parent = nullptr);
  ~TXYPlot() override;

  const TXYSeries* Series() const { return series_; }
  // The top of the y axis: the largest value plus 2.5 % of the span from 0;
  // kDesignYMax while nothing above 0 is shown.
  double YMax() const;

  QSize sizeHint() const override { return {204, 50}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  friend class TXYSeries;
  void Redraw();

  TXYSeries* series_ = nullptr;
};

}  // namespace lumaro
