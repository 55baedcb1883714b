#include "view/ui/ImgView32.h"

#include "sysinfo/ui/HandlerGuard.h"
#include "view/ui/DisplayProfile.h"
#include "view/ui/ImgLayers.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace lumaro {

namespace {

// The working bitmap's words are Qt's 32-bit RGB layout, so a QImage can sit
// on the same memory; the const constructor promises Qt never writes (or
// copies) it. The view draws opaquely and ignores alpha: an inverted picture,
// whose alpha is 0, shows as its colour negative.
QImage ImageOver(const TBitmap32& b) {
  return QImage(reinterpret_cast<const uchar*>(b.Bits()), b.Width(), b.Height(),
                qsizetype(b.Width()) * 4, QImage::Format_RGB32);
}

double CurrentRatio(const QWidget* w) {
  const double r = w->devicePixelRatioF();
  return r > 0 ? r : 1.0;
}

}  // namespace

TImgView32::TImgView32(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);  // tab stop, and takes the focus when clicked
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
  bitmap_.OnChange = [this] { BitmapChanged(); };
  cache_.SetTileTransform(DisplayTransform());
  // A scroll bar would otherwise take the wheel itself and scroll, bypassing
  // the zoom handlers.
  horizontalScrollBar()->installEventFilter(this);
  verticalScrollBar()->installEventFilter(this);
}

void TImgView32::SetDisplayTransform(std::shared_ptr<const TColorTransform> transform) {
  if (transform == cache_.TileTransform()) return;
  cache_.SetTileTransform(std::move(transform));
  viewport()->update();
}

bool TImgView32::eventFilter(QObject* watched, QEvent* event) {
  bool result = false;
  GuardHandler("view scroll bar wheel", [&] {
    result = [&]() -> bool {
      // Without handlers the view scrolls as any scroll area, through its bars.
      if (event->type() == QEvent::Wheel && (OnMouseWheelDown || OnMouseWheelUp) &&
          (watched == horizontalScrollBar() || watched == verticalScrollBar())) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // The handlers get the pointer in the view's coordinates, not the bar's.
        QWheelEvent own(mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                        wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                        wheel->phase(), wheel->inverted());
        wheelEvent(&own);
        return true;
      }
      return QAbstractScrollArea::eventFilter(watched, event);
    }();
  });
  return result;
}

TImgView32::~TImgView32() { bitmap_.OnChange = nullptr; }

QPointF TImgView32::PictureToScreen(const QPointF& p) const {
  const QRect pic = PictureRect();
  const double s = layout_.DisplayScale;
  return QPointF(pic.left() + p.x() * s, pic.top() + p.y() * s);
}

QPointF TImgView32::ScreenToPictureF(const QPointF& v) const {
  const QRect pic = PictureRect();
  const double s = layout_.DisplayScale > 0 ? layout_.DisplayScale : 1.0;
  return QPointF((v.x() - pic.left()) / s, (v.y() - pic.top()) / s);
}

QPoint TImgView32::ScreenToPicture(const QPoint& v) const {
  const QPointF p = ScreenToPictureF(QPointF(v));
  return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
}

void TImgView32::DeleteLayer(TCustomLayer* layer) {
  if (mouseLayer_ == layer) mouseLayer_ = nullptr;
  std::erase_if(layers_, [layer](const std::unique_ptr<TCustomLayer>& l) { return l.get() == layer; });
  viewport()->update();
}

void TImgView32::BringToFront(TCustomLayer* layer) {
  auto it = std::find_if(layers_.begin(), layers_.end(),
                         [layer](const std::unique_ptr<TCustomLayer>& l) { return l.get() == layer; });
  if (it == layers_.end()) return;
  std::rotate(it, it + 1, layers_.end());
  viewport()->update();
}

TCustomLayer* TImgView32::LayerAt(const QPointF& pos) const {
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it)
    if ((*it)->Visible && (*it)->MouseEvents && (*it)->HitTest(pos)) return it->get();
  return nullptr;
}

void TImgView32::mousePressEvent(QMouseEvent* event) {
  GuardHandler("view mouse press", [&] {
    mouseLayer_ = LayerAt(event->position());
    if (mouseLayer_) {
      mouseLayer_->MouseDown(event);
      event->accept();
      return;
    }
    QAbstractScrollArea::mousePressEvent(event);
  });
}

void TImgView32::mouseMoveEvent(QMouseEvent* event) {
  GuardHandler("view mouse move", [&] {
    if (mouseLayer_) {
      mouseLayer_->MouseMove(event);
      event->accept();
      return;
    }
    const TCustomLayer* over = LayerAt(event->position());
    viewport()->setCursor(over ? over->CursorAt(event->position()) : Qt::ArrowCursor);
    QAbstractScrollArea::mouseMoveEvent(event);
  });
}

void TImgView32::mouseReleaseEvent(QMouseEvent* event) {
  GuardHandler("view mouse release", [&] {
    if (TCustomLayer* layer = mouseLayer_) {
      mouseLayer_ = nullptr;
      layer->MouseUp(event);
      event->accept();
      return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
  });
}

void TImgView32::SetScaleMode(TScaleMode mode) {
  if (mode == scaleMode_) return;
  scaleMode_ = mode;
  Relayout();
}

void TImgView32::SetScale(float scale) {
  if (!(scale > 0) || scale == scale_) return;
  scale_ = scale;
  if (scaleMode_ == smScale) Relayout();
}

void TImgView32::SetOverSize(int overSize) {
  if (overSize == overSize_) return;
  overSize_ = overSize;
  Relayout();
}

void TImgView32::SetStretchFilter(int filterIndex) {
  StretchFilterName(filterIndex);  // throws on an unknown index
  if (filterIndex == stretchFilter_) return;
  stretchFilter_ = filterIndex;
  viewport()->update();
}

TScaleMode TImgView32::AutoScaleMode() const {
  // A picture fits when its pixels fit the view's device pixels: at 100 % one
  // picture pixel takes one device pixel.
  const double r = CurrentRatio(viewport());
  return lumaro::AutoScaleMode(bitmap_.Width(), bitmap_.Height(), int(std::lround(width() * r)),
                               int(std::lround(height() * r)));
}

void TImgView32::ShowFrame(TBitmap32& frame) {
  bitmap_.Swap(frame);
  bitmap_.Changed();
}

void TImgView32::BitmapChanged() {
  if (bitmap_.Width() != laidOutW_ || bitmap_.Height() != laidOutH_ ||
      CurrentRatio(viewport()) != ratio_)
    Relayout();
  viewport()->update();
}

int TImgView32::DeviceScaledW() const {
  if (ratio_ == 1.0) return layout_.ScaledW;
  return std::max(1, int(std::lround(bitmap_.Width() * double(deviceScale_))));
}

int TImgView32::DeviceScaledH() const {
  if (ratio_ == 1.0) return layout_.ScaledH;
  return std::max(1, int(std::lround(bitmap_.Height() * double(deviceScale_))));
}

void TImgView32::Relayout() {
  if (inRelayout_) return;  // changing the bars resizes the viewport, which comes back here
  inRelayout_ = true;
  const int w = bitmap_.Width(), h = bitmap_.Height();
  // Keep the picture point in the middle of the view where it was, unless this
  // is another picture.
  double fx = 0.5, fy = 0.5;
  if (w == laidOutW_ && h == laidOutH_ && layout_.ScaledW > 0 && layout_.ScaledH > 0) {
    fx = (horizontalScrollBar()->value() + layout_.AreaW / 2.0 - layout_.OriginX) / layout_.ScaledW;
    fy = (verticalScrollBar()->value() + layout_.AreaH / 2.0 - layout_.OriginY) / layout_.ScaledH;
    fx = std::clamp(fx, 0.0, 1.0);
    fy = std::clamp(fy, 0.0, 1.0);
  }
  // The client area with no bars, whatever bars are shown now.
  const int frame = 2 * frameWidth();
  const QSize client(width() - frame, height() - frame);
  const int bar = verticalScrollBar()->sizeHint().width();
  // The layout is worked out in logical pixels, the unit of the scroll bars
  // and the widgets; only the drawing is in device pixels. At a device pixel
  // ratio r a picture pixel at the user's 100 % takes 1 / r logical pixels.
  ratio_ = CurrentRatio(viewport());
  TScaleMode mode = scaleMode_;
  float scale = scale_;
  if (ratio_ != 1.0 && mode != smResize) {
    if (mode == smNormal) scale = 1.0f;
    mode = smScale;
    scale = float(scale / ratio_);
  }
  layout_ = LayoutView(w, h, mode, scale, overSize_, client.width(), client.height(), bar);
  if (ratio_ == 1.0) deviceScale_ = layout_.DisplayScale;
  else if (scaleMode_ == smResize) deviceScale_ = float(layout_.DisplayScale * ratio_);
  else deviceScale_ = scaleMode_ == smNormal ? 1.0f : scale_;
  laidOutW_ = w;
  laidOutH_ = h;
  setHorizontalScrollBarPolicy(layout_.HBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(layout_.VBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  QScrollBar* hb = horizontalScrollBar();
  QScrollBar* vb = verticalScrollBar();
  hb->setRange(0, layout_.RangeX);
  vb->setRange(0, layout_.RangeY);
  hb->setPageStep(std::max(1, layout_.AreaW));
  vb->setPageStep(std::max(1, layout_.AreaH));
  hb->setSingleStep(std::max(1, layout_.AreaW / 20));
  vb->setSingleStep(std::max(1, layout_.AreaH / 20));
  hb->setValue(int(std::lround(fx * layout_.ScaledW + layout_.OriginX - layout_.AreaW / 2.0)));
  vb->setValue(int(std::lround(fy * layout_.ScaledH + layout_.OriginY - layout_.AreaH / 2.0)));
  inRelayout_ = false;
  viewport()->update();
}

bool TImgView32::AdoptScaled(const TBitmap32& scaled, float scale, int filter) {
  if (bitmap_.Width() != laidOutW_ || bitmap_.Height() != laidOutH_) Relayout();
  // The view draws at device resolution: a picture made for the logical
  // layout fits only at ratio 1.
  if (scaled.Empty() || filter != stretchFilter_ || scale != deviceScale_ ||
      scaled.Width() != DeviceScaledW() || scaled.Height() != DeviceScaledH())
    return false;
  cache_.Adopt(bitmap_, deviceScale_, filter, scaled);
  return true;
}

QRect TImgView32::PictureRect() const {
  return QRect(layout_.OriginX - horizontalScrollBar()->value(),
               layout_.OriginY - verticalScrollBar()->value(), layout_.ScaledW, layout_.ScaledH);
}

void TImgView32::resizeEvent(QResizeEvent* event) {
  GuardHandler("view resize", [&] {
    QAbstractScrollArea::resizeEvent(event);
    Relayout();
  });
}

void TImgView32::scrollContentsBy(int, int) { viewport()->update(); }

void TImgView32::wheelEvent(QWheelEvent* event) {
  GuardHandler("view wheel", [&] {
    if (!OnMouseWheelDown && !OnMouseWheelUp) {
      QAbstractScrollArea::wheelEvent(event);
      return;
    }
    event->accept();
    const QPoint pos = event->position().toPoint();
    const Qt::KeyboardModifiers mods = event->modifiers();
    wheelDelta_ += event->angleDelta().y();
    while (wheelDelta_ >= 120) {
      wheelDelta_ -= 120;
      if (OnMouseWheelUp) OnMouseWheelUp(mods, pos);
    }
    while (wheelDelta_ <= -120) {
      wheelDelta_ += 120;
      if (OnMouseWheelDown) OnMouseWheelDown(mods, pos);
    }
  });
}

void TImgView32::paintEvent(QPaintEvent* event) {
  GuardHandler("view paint", [&] {
    // A window moved to a screen of another ratio comes back here first.
    if (CurrentRatio(viewport()) != ratio_) Relayout();
    const bool layers = std::any_of(layers_.begin(), layers_.end(),
                                    [](const std::unique_ptr<TCustomLayer>& l) { return l->Visible; });
    if (!layers) {
      QPainter painter(viewport());
      PaintPicture(painter, event->rect());
      return;
    }
    // Layers such as the lens read what lies under them, so the whole viewport
    // is drawn into a back buffer first and the layers paint onto that. The
    // buffer has the device's pixels, so the lens magnifies what the screen
    // shows rather than a coarser copy of it.
    const QSize size = viewport()->size();
    if (size.isEmpty()) return;
    const double r = ratio_;
    back_.SetSize(int(std::lround(size.width() * r)), int(std::lround(size.height() * r)));
    {
      QImage image(reinterpret_cast<uchar*>(back_.Bits()), back_.Width(), back_.Height(),
                   qsizetype(back_.Width()) * 4, QImage::Format_RGB32);
      image.setDevicePixelRatio(r);
      QPainter painter(&image);
      PaintPicture(painter, QRect(QPoint(0, 0), size));
    }
    // A layer that fails leaves out only itself: the picture and the other
    // layers are still shown.
    for (const std::unique_ptr<TCustomLayer>& layer : layers_)
      if (layer->Visible) GuardHandler("layer paint", [&] { layer->Paint(back_); });
    QPainter painter(viewport());
    const QRect d = event->rect();
    painter.drawImage(QRectF(d), ImageOver(back_), QRectF(d.x() * r, d.y() * r, d.width() * r, d.height() * r));
  });
  if (OnPainted) GuardHandler("view painted", OnPainted);
}

void TImgView32::PaintPicture(QPainter& painter, const QRect& dirty) {
  painter.fillRect(dirty, palette().color(QPalette::Window));
  if (bitmap_.Empty()) return;
  if (bitmap_.Width() != laidOutW_ || bitmap_.Height() != laidOutH_) Relayout();

  const QRect pic = PictureRect();
  const QRect shown = pic.intersected(dirty);
  if (shown.isEmpty()) return;
  // The picture is scaled and drawn in device pixels, the painter's logical
  // rectangles being r times smaller: at 100 % one picture pixel lands on one
  // device pixel however high the ratio.
  const double r = ratio_;
  const int scaledW = DeviceScaledW(), scaledH = DeviceScaledH();
  // The part of the scaled picture that needs painting, in device pixels.
  const TPixelRect part{int(std::floor((shown.left() - pic.left()) * r)),
                        int(std::floor((shown.top() - pic.top()) * r)),
                        std::min(scaledW, int(std::ceil((shown.right() + 1 - pic.left()) * r))),
                        std::min(scaledH, int(std::ceil((shown.bottom() + 1 - pic.top()) * r)))};
  if (part.Empty()) return;
  const auto target = [&](int left, int top, int w, int h) {
    return QRectF(pic.left() + left / r, pic.top() + top / r, w / r, h / r);
  };
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  // With a display profile even 100% goes through the cache, whose tiles
  // carry the conversion.
  if (scaledW == bitmap_.Width() && scaledH == bitmap_.Height() && !cache_.TileTransform()) {
    painter.drawImage(target(part.Left, part.Top, part.Width(), part.Height()), ImageOver(bitmap_),
                      QRectF(part.Left, part.Top, part.Width(), part.Height()));
    return;
  }
  cache_.Prepare(bitmap_, deviceScale_, stretchFilter_, scaledW, scaledH, part);
  cache_.ForEachTile(part, [&](int left, int top, const TBitmap32& tile) {
    painter.drawImage(target(left, top, tile.Width(), tile.Height()), ImageOver(tile));
  });
}

}  // namespace lumaro
