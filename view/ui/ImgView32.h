#pragma once
// The scrolling, zooming image view that owns the working bitmap.
#include <QAbstractScrollArea>
#include <QPoint>
#include <QPointF>
#include <functional>
#include <memory>
#include <vector>

#include "picture/TBitmap32.h"
#include "view/ScaleMath.h"
#include "view/ScaledCache.h"

namespace lumaro {

class TCustomLayer;

class TImgView32 : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TImgView32(QWidget* parent = nullptr);
  ~TImgView32() override;

  TBitmap32& Bitmap() { return bitmap_; }
  const TBitmap32& Bitmap() const { return bitmap_; }
  // An animation's next frame takes the working bitmap's place; frame gets
  // the pixels shown until now, for a later frame.
  void ShowFrame(TBitmap32& frame);

  TScaleMode ScaleMode() const { return scaleMode_; }
  void SetScaleMode(TScaleMode mode);
  // The user's zoom, used in smScale; single precision.
  float Scale() const { return scale_; }
  void SetScale(float scale);
  // Pixels (times the scale) by which the picture counts as larger at each
  // edge for centring and scrolling; negative hides edge strips.
  int OverSize() const { return overSize_; }
  void SetOverSize(int overSize);
  // The filter of every drawing at a scale other than 100% (0 Nearest .. 6 Mitchell).
  int StretchFilter() const { return stretchFilter_; }
  void SetStretchFilter(int filterIndex);

  // The automatic rule applied to the current picture and this control's
  // outer size, scroll bar space included.
  TScaleMode AutoScaleMode() const;

  // Lays the view out anew: scroll ranges, offset, centring. Runs by itself on
  // resizes, mode and scale changes and new picture sizes.
  void Relayout();
  // Device pixels per picture pixel now (1 in smNormal, the fit in smResize):
  // the zoom the user sees. The layout is in the widget's logical pixels,
  // where a picture pixel takes DisplayScale() / DeviceRatio().
  float DisplayScale() const { return deviceScale_; }
  // The device pixel ratio the view was laid out and is drawn for.
  double DeviceRatio() const { return ratio_; }
  // Where the whole scaled picture lies, in viewport coordinates.
  QRect PictureRect() const;

  // Picture coordinates to viewport coordinates and back, at the zoom and
  // scroll position of now.
  QPointF PictureToScreen(const QPointF& p) const;
  QPointF ScreenToPictureF(const QPointF& s) const;
  // The picture pixel under a viewport point.
  QPoint ScreenToPicture(const QPoint& s) const;

  // The layers drawn over the picture, bottom first. The view owns them.
  template <class TLayer>
  TLayer* AddLayer() {
    auto layer = std::make_unique<TLayer>(this);
    TLayer* raw = layer.get();
    layers_.push_back(std::move(layer));
    viewport()->update();
    return raw;
  }
  void DeleteLayer(TCustomLayer* layer);
  void BringToFront(TCustomLayer* layer);
  int LayerCount() const { return int(layers_.size()); }
  TCustomLayer* Layer(int index) const { return layers_[size_t(index)].get(); }
  // The viewport as last painted with its layers (empty before that), in
  // device pixels: DeviceRatio() times the viewport's size.
  const TBitmap32& BackBuffer() const { return back_; }

  // The scaled rendering kept between repaints.
  const TScaledCache& Cache() const { return cache_; }
  // sRGB to the profile of the display the view is on (null: painted as it
  // is); the view starts with the first screen's. A change renders anew.
  void SetDisplayTransform(std::shared_ptr<const TColorTransform> transform);
  // Takes scaled (see MakeFittedView) as the rendering of the working bitmap
  // when it was made for the layout of now, so the next paint resamples
  // nothing; false, and nothing changes, when it was not.
  bool AdoptScaled(const TBitmap32& scaled, float scale, int filter);

  // One call per wheel notch (120 units of delta) with the modifiers and the
  // position in viewport coordinates. "Down" is a notch towards the user.
  // While neither is set the wheel scrolls.
  std::function<void(Qt::KeyboardModifiers, const QPoint&)> OnMouseWheelDown;
  std::function<void(Qt::KeyboardModifiers, const QPoint&)> OnMouseWheelUp;
  // After every paint of the view.
  std::function<void()> OnPainted;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  // Sends the wheel over the view's own scroll bars through wheelEvent too.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void BitmapChanged();
  void PaintPicture(QPainter& painter, const QRect& dirty);
  // The scaled picture's size in device pixels.
  int DeviceScaledW() const;
  int DeviceScaledH() const;
  TCustomLayer* LayerAt(const QPointF& pos) const;

  std::vector<std::unique_ptr<TCustomLayer>> layers_;
  TCustomLayer* mouseLayer_ = nullptr;  // takes the mouse until the button is released
  TBitmap32 back_;

  TBitmap32 bitmap_;
  TScaledCache cache_;
  TScaleMode scaleMode_ = smNormal;
  float scale_ = 1.0f;
  int overSize_ = kDefaultOverSize;
  int stretchFilter_ = 0;
  TViewLayout layout_;
  int laidOutW_ = 0, laidOutH_ = 0;  // picture size of layout_
  double ratio_ = 1.0;  // device pixel ratio of layout_
  float deviceScale_ = 1.0f;  // device pixels per picture pixel in layout_
  bool inRelayout_ = false;
  int wheelDelta_ = 0;  // not yet a whole notch
};

}  // namespace lumaro
