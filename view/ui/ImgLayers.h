#pragma once
// Layers drawn over the picture of a TImgView32, in collection order: a
// positioned layer with a location in picture coordinates that scales and
// scrolls with the picture, and a rubber-band frame that moves and resizes
// the layer bound to it.
#include <QPointF>
#include <Qt>
#include <functional>

#include "picture/TBitmap32.h"
#include "view/Lens.h"

class QMouseEvent;

namespace lumaro {

class TImgView32;

class TCustomLayer {
 public:
  explicit TCustomLayer(TImgView32* view) : view_(view) {}
  virtual ~TCustomLayer() = default;
  TCustomLayer(const TCustomLayer&) = delete;
  TCustomLayer& operator=(const TCustomLayer&) = delete;

  TImgView32* View() const { return view_; }
  bool Visible = true;
  bool MouseEvents = false;  // whether the layer takes mouse presses

  // buffer holds the view's viewport as drawn so far in this paint, in device
  // pixels (the view's DeviceRatio() times its logical size).
  virtual void Paint(TBitmap32& buffer) { (void)buffer; }
  // pos in viewport coordinates.
  virtual bool HitTest(const QPointF& pos) const { (void)pos; return false; }
  virtual Qt::CursorShape CursorAt(const QPointF& pos) const { (void)pos; return Qt::ArrowCursor; }
  virtual void MouseDown(QMouseEvent* event) { (void)event; }
  virtual void MouseMove(QMouseEvent* event) { (void)event; }
  virtual void MouseUp(QMouseEvent* event) { (void)event; }

 private:
  TImgView32* view_;
};

class TPositionedLayer : public TCustomLayer {
 public:
  using TCustomLayer::TCustomLayer;

  TFloatRect Location;  // picture coordinates
  bool Scaled = true;   // follows the view's zoom; otherwise Location is in viewport pixels
  // The location on screen now, unrounded, in viewport coordinates.
  TFloatRect ScreenRect() const;
  // The same in the pixels of the buffer a layer paints on, which are the
  // device's: the screen rectangle times the view's device pixel ratio.
  TFloatRect BufferRect() const;

  std::function<void(TCustomLayer* sender, TBitmap32& buffer)> OnPaint;
  std::function<void(TCustomLayer* sender)> OnMouseDown;

  void Paint(TBitmap32& buffer) override;
  bool HitTest(const QPointF& pos) const override;
  void MouseDown(QMouseEvent* event) override;
};

class TRubberbandLayer : public TPositionedLayer {
 public:
  using TPositionedLayer::TPositionedLayer;

  // Binds the frame to layer (or unbinds it with nullptr); the frame takes
  // over the layer's location and changes it when dragged.
  void SetChildLayer(TPositionedLayer* layer);
  TPositionedLayer* ChildLayer() const { return child_; }
  float MinWidth = 10;
  float MinHeight = 10;
  // Called during a drag; proposed may be changed. old is the location when
  // the drag began.
  std::function<void(const TFloatRect& old, TFloatRect& proposed, TDragState state, Qt::KeyboardModifiers shift)>
      OnResizing;

  // What a press at pos would take hold of; false when it misses the frame.
  bool DragStateAt(const QPointF& pos, TDragState& state) const;

  void Paint(TBitmap32& buffer) override;
  bool HitTest(const QPointF& pos) const override;
  Qt::CursorShape CursorAt(const QPointF& pos) const override;
  void MouseDown(QMouseEvent* event) override;
  void MouseMove(QMouseEvent* event) override;
  void MouseUp(QMouseEvent* event) override;

 private:
  TPositionedLayer* child_ = nullptr;
  bool dragging_ = false;
  TDragState state_ = TDragState::Move;
  TFloatRect startLocation_;
  QPointF startPos_;
};

}  // namespace lumaro
