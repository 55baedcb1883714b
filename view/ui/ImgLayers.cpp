/*
 * Implements the layers shown over the picture view: one that has a rectangle and passes painting
 * and presses to callbacks, and a rubber band that frames such a layer so the mouse can move or
 * resize it. DragStateAt decides which part of the frame a point is on; hit test, cursor and press
 * all use it, so they agree. A press records the start rectangle and position, and each move works
 * from that start instead of the previous move, then writes the result to both layers.
 */
#include "view/ui/ImgLayers.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "view/ui/ImgView32.h"

namespace lumaro {

namespace {

constexpr double kHandleRadius = 3;  // handles are 7 x 7 pixels

QRectF ToQRect(const TFloatRect& r) { return QRectF(r.Left, r.Top, r.Width(), r.Height()); }

}  // namespace

TFloatRect TPositionedLayer::ScreenRect() const {
  // An unscaled Location is already in screen coordinates and needs no view; a scaled one is in
  // picture coordinates and follows zoom and scrolling.
  if (!Scaled) return Location;
  const QPointF a = View()->PictureToScreen(QPointF(Location.Left, Location.Top));
  const QPointF b = View()->PictureToScreen(QPointF(Location.Right, Location.Bottom));
  return {float(a.x()), float(a.y()), float(b.x()), float(b.y())};
}

// Converts logical to device pixels: at ratio 1.5, a left edge at 10 becomes 15.
TFloatRect TPositionedLayer::BufferRect() const {
  const TFloatRect s = ScreenRect();
  const float r = float(View()->DeviceRatio());
  return {s.Left * r, s.Top * r, s.Right * r, s.Bottom * r};
}

void TPositionedLayer::Paint(TBitmap32& buffer) {
  if (OnPaint) OnPaint(this, buffer);
}

bool TPositionedLayer::HitTest(const QPointF& pos) const { return ToQRect(ScreenRect()).contains(pos); }

void TPositionedLayer::MouseDown(QMouseEvent*) {
  if (OnMouseDown) OnMouseDown(this);
}

// Also ends a drag in progress, as its start values belong to the previous child. With null the
// band hits nothing and paints nothing.
void TRubberbandLayer::SetChildLayer(TPositionedLayer* layer) {
  child_ = layer;
  dragging_ = false;
  if (layer) {
    Location = layer->Location;
    Scaled = layer->Scaled;
  }
}

bool TRubberbandLayer::DragStateAt(const QPointF& pos, TDragState& state) const {
  if (!child_) return false;
  const TFloatRect r = child_->ScreenRect();
  const auto near = [](double a, double b) { return std::abs(a - b) <= kHandleRadius; };
  const bool inX = pos.x() >= r.Left - kHandleRadius && pos.x() <= r.Right + kHandleRadius;
  const bool inY = pos.y() >= r.Top - kHandleRadius && pos.y() <= r.Bottom + kHandleRadius;
  if (!inX || !inY) return false;
  // For a frame from (100, 50) to (200, 150), the point (102, 149) is near left and bottom and
  // gives BottomLeft, (102, 100) gives Left and (150, 100) gives Move. On a frame so narrow that
  // both sides are near, left wins. When the result is false, state is left unset.
  const bool l = near(pos.x(), r.Left), rt = near(pos.x(), r.Right);
  const bool t = near(pos.y(), r.Top), b = near(pos.y(), r.Bottom);
  // Corners first, then the edges along their whole length, then the inside.
  if (l && t) state = TDragState::TopLeft;
  else if (rt && t) state = TDragState::TopRight;
  else if (l && b) state = TDragState::BottomLeft;
  else if (rt && b) state = TDragState::BottomRight;
  else if (l) state = TDragState::Left;
  else if (rt) state = TDragState::Right;
  else if (t) state = TDragState::Top;
  else if (b) state = TDragState::Bottom;
  else if (ToQRect(r).contains(pos)) state = TDragState::Move;
  else return false;
  return true;
}

bool TRubberbandLayer::HitTest(const QPointF& pos) const {
  TDragState state;
  return DragStateAt(pos, state);
}

Qt::CursorShape TRubberbandLayer::CursorAt(const QPointF& pos) const {
  TDragState state;
  if (!DragStateAt(pos, state)) return Qt::ArrowCursor;
  switch (state) {
    case TDragState::Left:
    case TDragState::Right: return Qt::SizeHorCursor;
    case TDragState::Top:
    case TDragState::Bottom: return Qt::SizeVerCursor;
    case TDragState::TopLeft:
    case TDragState::BottomRight: return Qt::SizeFDiagCursor;
    case TDragState::TopRight:
    case TDragState::BottomLeft: return Qt::SizeBDiagCursor;
    case TDragState::Move: return Qt::SizeAllCursor;
  }
  // The switch covers the nine states that DragStateAt can give, so this is just the return the
  // compiler wants.
  return Qt::ArrowCursor;
}

void TRubberbandLayer::MouseDown(QMouseEvent* event) {
  if (!child_ || event->button() != Qt::LeftButton) return;
  if (!DragStateAt(event->position(), state_)) return;
  // A press inside the frame is also a press on the layer it holds.
  if (state_ == TDragState::Move) child_->MouseDown(event);
  // The press handler may have called SetChildLayer, even with null, so child_ is tested again.
  // For the same reason the drag starts and Location is read after the handler.
  if (!child_) return;
  dragging_ = true;
  startLocation_ = child_->Location;
  startPos_ = View()->ScreenToPictureF(event->position());
}

void TRubberbandLayer::MouseMove(QMouseEvent* event) {
  if (!dragging_ || !child_) return;
  const QPointF pos = View()->ScreenToPictureF(event->position());
  const float dx = float(pos.x() - startPos_.x()), dy = float(pos.y() - startPos_.y());
  TFloatRect proposed = FrameDrag(startLocation_, state_, dx, dy, MinWidth, MinHeight);
  // Runs before the rectangle is stored, so both layers get whatever the callback leaves in
  // proposed.
  if (OnResizing) OnResizing(startLocation_, proposed, state_, event->modifiers());
  child_->Location = proposed;
  Location = proposed;
  View()->viewport()->update();
}

void TRubberbandLayer::MouseUp(QMouseEvent*) { dragging_ = false; }

void TRubberbandLayer::Paint(TBitmap32& buffer) {
  if (!child_) return;
  const TFloatRect r = child_->ScreenRect();
  // Wraps the buffer's memory without copying, so the painter draws directly into it. The stride
  // of width * 4 relies on rows without padding.
  QImage image(reinterpret_cast<uchar*>(buffer.Bits()), buffer.Width(), buffer.Height(),
               qsizetype(buffer.Width()) * 4, QImage::Format_RGB32);
  // The frame is drawn in logical pixels, as thick as at ratio 1.
  image.setDevicePixelRatio(View()->DeviceRatio());
  QPainter p(&image);
  // A one-pixel pen covers one column more than the rectangle's width. A frame at 10 that is 100
  // wide gives width 99 and paints columns 10 to 109.
  const QRect frame(int(std::lround(r.Left)), int(std::lround(r.Top)), int(std::lround(r.Width())) - 1,
                    int(std::lround(r.Height())) - 1);
  // A stippled outline: black dashes over white, visible on any picture.
  p.setPen(QPen(Qt::white, 1));
  p.drawRect(frame);
  QPen dashes(Qt::black, 1, Qt::DashLine);
  dashes.setDashPattern({2, 2});
  p.setPen(dashes);
  p.drawRect(frame);
  p.setPen(Qt::black);
  p.setBrush(Qt::white);
  const int h = int(kHandleRadius);
  const int xs[] = {frame.left(), frame.center().x(), frame.right()};
  const int ys[] = {frame.top(), frame.center().y(), frame.bottom()};
  for (int ix = 0; ix < 3; ++ix)
    for (int iy = 0; iy < 3; ++iy) {
      if (ix == 1 && iy == 1) continue;
      // The same extra pixel makes a 6-wide square cover 7, from 3 before the centre to 3 after,
      // which matches the reach of DragStateAt.
      p.drawRect(QRect(xs[ix] - h, ys[iy] - h, 2 * h, 2 * h));
    }
}

}  // namespace lumaro
