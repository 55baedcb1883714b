#pragma once
// A small line plot: one series of values drawn left to right, scaled so the
// largest value touches the top.
#include <QColor>
#include <QVector>
#include <QWidget>

namespace lumaro {

class TXYPlot : public QWidget {
  Q_OBJECT
 public:
  explicit TXYPlot(QWidget* parent = nullptr);

  void SetLineColor(const QColor& color);
  QColor LineColor() const { return lineColor_; }
  void SetValues(const QVector<double>& values);
  const QVector<double>& Values() const { return values_; }
  void Clear() { SetValues({}); }

  QSize sizeHint() const override { return {204, 50}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor lineColor_ = Qt::black;
  QVector<double> values_;
};

}  // namespace lumaro
