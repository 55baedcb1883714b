#include "view/ui/ImgView32.h"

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

bool TImgView32::eventFilter(QObject* watched, QEvent* event) {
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
  mouseLayer_ = LayerAt(event->position());
  if (mouseLayer_) {
    mouseLayer_->MouseDown(event);
    event->accept();
    return;
  }
  QAbstractScrollArea::mousePressEvent(event);
}

void TImgView32::mouseMoveEvent(QMouseEvent* event) {
  if (mouseLayer_) {
    mouseLayer_->MouseMove(event);
    event->accept();
    return;
  }
  const TCustomLayer* over = LayerAt(event->position());
  viewport()->setCursor(over ? over->CursorAt(event->position()) : Qt::ArrowCursor);
  QAbstractScrollArea::mouseMoveEvent(event);
}

void TImgView32::mouseReleaseEvent(QMouseEvent* event) {
  if (TCustomLayer* layer = mouseLayer_) {
    mouseLayer_ = nullptr;
    layer->MouseUp(event);
    event->accept();
    return;
  }
  QAbstractScrollArea::mouseReleaseEvent(event);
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
  return lumaro::AutoScaleMode(bitmap_.Width(), bitmap_.Height(), width(), height());
}

void TImgView32::BitmapChanged() {
  if (bitmap_.Width() != laidOutW_ || bitmap_.Height() != laidOutH_) Relayout();
  viewport()->update();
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
  layout_ = LayoutView(w, h, scaleMode_, scale_, overSize_, client.width(), client.height(), bar);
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
  if (scaled.Empty() || filter != stretchFilter_ || scale != layout_.DisplayScale ||
      scaled.Width() != layout_.ScaledW || scaled.Height() != layout_.ScaledH)
    return false;
  cache_.Adopt(bitmap_, scale, filter, scaled);
  return true;
}

QRect TImgView32::PictureRect() const {
  return QRect(layout_.OriginX - horizontalScrollBar()->value(),
               layout_.OriginY - verticalScrollBar()->value(), layout_.ScaledW, layout_.ScaledH);
}

void TImgView32::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  Relayout();
}

void TImgView32::scrollContentsBy(int, int) { viewport()->update(); }

void TImgView32::wheelEvent(QWheelEvent* event) {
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
}

void TImgView32::paintEvent(QPaintEvent* event) {
  const bool layers = std::any_of(layers_.begin(), layers_.end(),
                                  [](const std::unique_ptr<TCustomLayer>& l) { return l->Visible; });
  if (!layers) {
    QPainter painter(viewport());
    PaintPicture(painter, event->rect());
    return;
  }
  // Layers such as the lens read what lies under them, so the whole viewport
  // is drawn into a back buffer first and the layers paint onto that.
  const QSize size = viewport()->size();
  if (size.isEmpty()) return;
  back_.SetSize(size.width(), size.height());
  {
    QImage image(reinterpret_cast<uchar*>(back_.Bits()), back_.Width(), back_.Height(),
                 qsizetype(back_.Width()) * 4, QImage::Format_RGB32);
    QPainter painter(&image);
    PaintPicture(painter, QRect(QPoint(0, 0), size));
  }
  for (const std::unique_ptr<TCustomLayer>& layer : layers_)
    if (layer->Visible) layer->Paint(back_);
  QPainter painter(viewport());
  painter.drawImage(event->rect().topLeft(), ImageOver(back_), event->rect());
}

void TImgView32::PaintPicture(QPainter& painter, const QRect& dirty) {
  painter.fillRect(dirty, palette().color(QPalette::Window));
  if (bitmap_.Empty()) return;
  if (bitmap_.Width() != laidOutW_ || bitmap_.Height() != laidOutH_) Relayout();

  const QRect pic = PictureRect();
  const QRect shown = pic.intersected(dirty);
  if (shown.isEmpty()) return;
  // The part of the scaled picture that needs painting.
  const TPixelRect part{shown.left() - pic.left(), shown.top() - pic.top(),
                        shown.right() + 1 - pic.left(), shown.bottom() + 1 - pic.top()};
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  // With a display profile even 100% goes through the cache, whose tiles
  // carry the conversion.
  if (layout_.ScaledW == bitmap_.Width() && layout_.ScaledH == bitmap_.Height() && !cache_.TileTransform()) {
    painter.drawImage(shown.topLeft(), ImageOver(bitmap_),
                      QRect(part.Left, part.Top, part.Width(), part.Height()));
    return;
  }
  cache_.Prepare(bitmap_, layout_.DisplayScale, stretchFilter_, layout_.ScaledW, layout_.ScaledH,
                 part);
  cache_.ForEachTile(part, [&](int left, int top, const TBitmap32& tile) {
    painter.drawImage(QPoint(pic.left() + left, pic.top() + top), ImageOver(tile));
  });
}

}  // namespace lumaro
