#pragma once
// A scroll box that scrolls its content with the mouse wheel, one line step a
// notch, keeping the part of a finer wheel movement that has not made a whole
// notch yet for the next turn.
#include <QPoint>
#include <QScrollArea>

namespace lumaro {

class TWheelScrollBox : public QScrollArea {
  Q_OBJECT
 public:
  static constexpr int kNotch = 120;

  explicit TWheelScrollBox(QWidget* parent = nullptr);

  // The wheel movement not yet turned into scroll steps.
  int WheelAccumulator = 0;

  // One wheel message: delta positive away from the user, the pointer in
  // screen coordinates, and whether a modifier key or mouse button is held.
  // Returns whether the message counts as handled; a pointer outside the box
  // leaves everything alone.
  bool MouseWheel(int delta, const QPoint& globalPos, bool modifiersOrButtons);

  // The vertical line increment: a tenth of the page increment, itself nine
  // tenths of the visible height.
  int LineStep() const;

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Sends the wheel over the box's own scroll bars through wheelEvent too.
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace lumaro
