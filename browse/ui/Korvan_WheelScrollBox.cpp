#include "browse/ui/Korvan_WheelScrollBox.h"
#include "sysinfo/ui/HandlerGuard.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace lumaro {

TWheelScrollBox::TWheelScrollBox(QWidget* parent) : QScrollArea(parent) {
  // A scroll bar would otherwise take the wheel itself (three lines a notch,
  // a page with Ctrl or Shift), past the accumulator and the modifier rule.
  verticalScrollBar()->installEventFilter(this);
  horizontalScrollBar()->installEventFilter(this);
}

bool TWheelScrollBox::eventFilter(QObject* watched, QEvent* event) {
  bool result = false;
  GuardHandler("strip wheel", [&] {
    result = [&]() -> bool {
      if (event->type() == QEvent::Wheel &&
          (watched == verticalScrollBar() || watched == horizontalScrollBar())) {
        wheelEvent(static_cast<QWheelEvent*>(event));
        // Never on to the bar itself, which would page with Ctrl or Shift.
        return true;
      }
      return QScrollArea::eventFilter(watched, event);
    }();
  });
  return result;
}

int TWheelScrollBox::LineStep() const {
  const int page = (viewport()->height() * 9) / 10;
  return page / 10;
}

bool TWheelScrollBox::MouseWheel(int delta, const QPoint& globalPos, bool modifiersOrButtons) {
  const QRect onScreen(mapToGlobal(QPoint(0, 0)), size());
  if (!onScreen.contains(globalPos)) return false;
  bool handled = true;
  WheelAccumulator += delta;
  while (WheelAccumulator >= kNotch || WheelAccumulator <= -kNotch) {
    const bool away = WheelAccumulator > 0;
    WheelAccumulator += away ? -kNotch : kNotch;
    if (modifiersOrButtons) {
      // Ctrl or Shift with the wheel means something else elsewhere: the
      // notch is spent here, but the box does not move.
      handled = false;
      continue;
    }
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + (away ? -LineStep() : LineStep()));
  }
  return handled;
}

void TWheelScrollBox::wheelEvent(QWheelEvent* event) {
  GuardHandler("strip wheel", [&] {
    const bool held =
        event->modifiers() != Qt::NoModifier || event->buttons() != Qt::NoButton;
    const QPoint global = event->globalPosition().toPoint();
    const bool inside = QRect(mapToGlobal(QPoint(0, 0)), size()).contains(global);
    const bool handled = MouseWheel(event->angleDelta().y(), global, held);
    // Outside the box the message is dropped, not passed on to the parents.
    if (handled || !inside) event->accept();
    else event->ignore();
  });
}

void TWheelScrollBox::resizeEvent(QResizeEvent* event) {
  GuardHandler("strip resize", [&] {
    QScrollArea::resizeEvent(event);
    verticalScrollBar()->setSingleStep(std::max(1, LineStep()));
  });
}

}  // namespace lumaro
