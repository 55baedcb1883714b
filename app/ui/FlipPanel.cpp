/*
 * Draws a header bar by hand above a content widget and folds the panel down to that bar when it
 * is clicked. HeaderHeight ties the parts together: the layout's top margin, the collapsed height,
 * the painting and the click test all take it from there, so the bar seen is the bar that reacts.
 */
#include "app/ui/FlipPanel.h"
#include "sysinfo/ui/HandlerGuard.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QVBoxLayout>

namespace lumaro {

namespace {
const QColor kCream(255, 251, 236);
}

TFlipPanel::TFlipPanel(const QString& caption, int expandedHeight, QWidget* parent)
    : QWidget(parent), caption_(caption), expandedHeight_(expandedHeight), content_(new QWidget(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, HeaderHeight(), 0, 0);
  layout->setSpacing(0);
  layout->addWidget(content_);
  // A child widget does not fill its background by default; without this the cream would not show.
  content_->setAutoFillBackground(true);
  QPalette pal = content_->palette();
  pal.setColor(QPalette::Window, kCream);
  content_->setPalette(pal);
  setCursor(Qt::ArrowCursor);
  ApplyHeight();
}

int TFlipPanel::HeaderHeight() const {
  // Measured in bold because the caption is painted in bold.
  QFont bold = font();
  bold.setBold(true);
  return QFontMetrics(bold).height() + 6;
}

void TFlipPanel::SetCaption(const QString& caption) {
  caption_ = caption;
  update();
}

void TFlipPanel::SetExpanded(bool expanded) {
  // Stops here when nothing changes, so a slot that sets the same state again cannot loop through
  // ExpandedChanged.
  if (expanded == expanded_) return;
  expanded_ = expanded;
  content_->setVisible(expanded_);
  ApplyHeight();
  // Emitted last, so slots already find the new state and height.
  emit ExpandedChanged(expanded_);
}

void TFlipPanel::ApplyHeight() { setFixedHeight(expanded_ ? expandedHeight_ : HeaderHeight()); }

void TFlipPanel::paintEvent(QPaintEvent*) {
  GuardHandler("panel paint", [&] {
    QPainter p(this);
    const int h = HeaderHeight();
    const QRect bar(0, 0, width(), h);
    QLinearGradient grad(bar.topLeft(), bar.bottomLeft());
    grad.setColorAt(0, QColor(245, 245, 245));
    grad.setColorAt(1, QColor(190, 190, 190));
    p.fillRect(bar, grad);
    p.setPen(QColor(128, 128, 128));
    p.drawLine(bar.bottomLeft(), bar.bottomRight());

    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(Qt::black);
    // The 20 pixels on the right stay free for the chevron, which spans width - 16 to width - 8.
    p.drawText(bar.adjusted(6, 0, -20, 0), Qt::AlignVCenter | Qt::AlignLeft, caption_);

    // The chevron says which way a click will go.
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(70, 70, 70));
    p.setPen(Qt::NoPen);
    const double cx = width() - 12, cy = h / 2.0;
    if (expanded_) {
      // y grows downwards, so the tip at cy - 3 points up.
      p.drawPolygon(QPolygonF({QPointF(cx - 4, cy + 2), QPointF(cx + 4, cy + 2), QPointF(cx, cy - 3)}));
    } else {
      p.drawPolygon(QPolygonF({QPointF(cx - 4, cy - 2), QPointF(cx + 4, cy - 2), QPointF(cx, cy + 3)}));
    }
  });
}

void TFlipPanel::mousePressEvent(QMouseEvent* event) {
  GuardHandler("panel mouse press", [&] {
    if (event->button() == Qt::LeftButton && event->position().y() < HeaderHeight()) {
      SetExpanded(!expanded_);
      event->accept();
      return;
    }
    // Other presses get QWidget's default handling, which ignores them so that they pass on to the
    // parent.
    QWidget::mousePressEvent(event);
  });
}

}  // namespace lumaro
