/*
 * Draws a folder's picture tiles in a wrapped grid and turns mouse positions back into tile
 * positions. Tiles sit in one vector, and a tile's rectangle is computed from its position and the
 * column count, so painting, hit testing and hints share the same arithmetic. Adding, inserting or
 * removing tiles leaves the widget's height alone; Refit must follow to fix the width the grid
 * wraps at and the height its rows need. Thumbnails are converted and flattened when installed, so
 * a paint only scales them. A click is a left press and release on the same tile, reported through
 * TileClicked.
 */
#include "browse/ui/ThumbStrip.h"
#include "sysinfo/ui/HandlerGuard.h"

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "browse/ThumbnailMaker.h"

namespace lumaro {

// SetThumbnail mixes transparent pixels with this colour and PaintTile fills the tile with it;
// both must use the same value, or the edges of a transparent picture would show.
const QColor TThumbStrip::kTileColor = QColor(0xEF, 0xEF, 0xEF);
const QColor TThumbStrip::kHighlightColor = QColor(0, 0, 255);

// The height is a placeholder until the first Refit; until then layoutWidth_ is 0 and Columns
// falls back to the widget's own width. The strip does not claim to paint opaquely, because
// paintEvent leaves the gaps between tiles to the background.
TThumbStrip::TThumbStrip(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::ClickFocus);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setFixedHeight(96);
}

// Installed pictures are not converted again: only the flattened result is kept, not the sRGB
// source, so they change only when SetThumbnail is called again.
void TThumbStrip::SetColorTransform(std::shared_ptr<const TColorTransform> transform) {
  transform_ = std::move(transform);
}

// The pointer goes into the vector, so it must not be kept across a call that adds, inserts,
// removes or clears tiles.
const TThumbStrip::TTile* TThumbStrip::Tile(int index) const {
  return TileExists(index) ? &tiles_[size_t(index - 1)] : nullptr;
}

TThumbStrip::TTile TThumbStrip::NewTile(const QString& path) {
  TTile tile;
  // Without a slash lastIndexOf gives -1, so the cut starts at 0 and the whole path becomes the
  // title.
  tile.Title = path.mid(path.lastIndexOf('/') + 1);
  tile.Hint = tile.Title;
  return tile;
}

int TThumbStrip::AddTile(const QString& path) {
  tiles_.push_back(NewTile(path));
  const int index = Count();
  UpdateTile(index);
  return index;
}

void TThumbStrip::RemoveTile(int index) {
  if (!TileExists(index)) return;
  tiles_.erase(tiles_.begin() + (index - 1));
  // Later tiles have moved, so a remembered press could now match a different tile on release;
  // forgetting it cancels that click.
  pressed_ = 0;
  update();
}

void TThumbStrip::InsertTile(int index, const QString& path) {
  // Count() + 1 is allowed and appends; anything beyond would leave a gap in the numbering.
  if (index < 1 || index > Count() + 1) return;
  tiles_.insert(tiles_.begin() + (index - 1), NewTile(path));
  pressed_ = 0;
  update();
}

void TThumbStrip::Clear() {
  // Swapping with an empty vector also gives back the tile storage, which clear() would keep at
  // its capacity.
  std::vector<TTile>().swap(tiles_);
  pressed_ = 0;
  update();
}

QString TThumbStrip::TileTitle(int index) const {
  const TTile* t = Tile(index);
  return t ? t->Title : QString();
}

QString TThumbStrip::TileHint(int index) const {
  const TTile* t = Tile(index);
  return t ? t->Hint : QString();
}

void TThumbStrip::SetTileHint(int index, const QString& hint) {
  if (TileExists(index)) tiles_[size_t(index - 1)].Hint = hint;
}

void TThumbStrip::SetThumbnail(int index, const TBitmap32& srgb) {
  if (!TileExists(index) || srgb.Empty()) return;
  // Converted once here rather than on every paint, as the view's tiles are;
  // the cached thumbnail it came from stays sRGB for other programs.
  TBitmap32 converted;
  // The transform works in place on a copy, since the caller's bitmap is const; without a
  // transform no copy is made.
  if (transform_) {
    converted = srgb;
    transform_->ApplyRows(converted, 0, converted.Height());
  }
  const TBitmap32& thumbnail = transform_ ? converted : srgb;
  QImage image(thumbnail.Width(), thumbnail.Height(), QImage::Format_RGB888);
  const int br = kTileColor.red(), bg = kTileColor.green(), bb = kTileColor.blue();
  for (int y = 0; y < thumbnail.Height(); ++y) {
    const TColor32* src = thumbnail.ScanLine(y);
    uchar* dst = image.scanLine(y);
    for (int x = 0; x < thumbnail.Width(); ++x) {
      const int a = AlphaOf(src[x]);
      // Blends by alpha over the tile colour; adding 127 rounds to nearest. Black at alpha 128
      // over 239 gives (0 + 239 * 127 + 127) / 255 = 119.
      const auto mix = [a](int c, int back) { return uchar((c * a + back * (255 - a) + 127) / 255); };
      dst[3 * x] = mix(RedOf(src[x]), br);
      dst[3 * x + 1] = mix(GreenOf(src[x]), bg);
      dst[3 * x + 2] = mix(BlueOf(src[x]), bb);
    }
  }
  // The tile's box is 100 logical pixels; a larger thumbnail was made for a
  // screen of that many device pixels a box, and says so to the painter.
  const int longer = std::max(thumbnail.Width(), thumbnail.Height());
  // With a box of 100, a longer side of 200 gives a ratio of 2, so the picture counts as 100
  // logical pixels. Smaller thumbnails keep the ratio 1.
  if (longer > kThumbnailBox) image.setDevicePixelRatio(double(longer) / kThumbnailBox);
  TTile& t = tiles_[size_t(index - 1)];
  t.Picture = std::move(image);
  t.Error.clear();
  UpdateTile(index);
}

void TThumbStrip::SetBroken(int index, const QString& message) {
  if (!TileExists(index)) return;
  TTile& t = tiles_[size_t(index - 1)];
  t.Picture = QImage();
  t.Error = message.isEmpty() ? QStringLiteral("?") : message;
  UpdateTile(index);
}

bool TThumbStrip::HasThumbnail(int index) const {
  const TTile* t = Tile(index);
  return t && !t->Picture.isNull();
}

bool TThumbStrip::IsBroken(int index) const {
  const TTile* t = Tile(index);
  return t && !t->Error.isEmpty();
}

QImage TThumbStrip::Thumbnail(int index) const {
  const TTile* t = Tile(index);
  return t ? t->Picture : QImage();
}

// Touches this tile alone: the caller has to switch the previous one off, or two titles stay blue.
void TThumbStrip::SetHighlighted(int index, bool on) {
  if (!TileExists(index)) return;
  TTile& t = tiles_[size_t(index - 1)];
  if (t.Highlighted == on) return;
  t.Highlighted = on;
  UpdateTile(index);
}

bool TThumbStrip::IsHighlighted(int index) const {
  const TTile* t = Tile(index);
  return t && t->Highlighted;
}

int TThumbStrip::ColumnsFor(int width) {
  // Width 498 gives (498 - 6) / 123 = 4 columns, 497 only 3. A strip narrower than one cell still
  // gets one column, which also keeps the divisions by the column count valid.
  return std::max(1, (width - 2 * kPanelMargin) / kCell);
}

int TThumbStrip::HeightFor(int count, int width) {
  const int cols = ColumnsFor(width);
  // Rounds up, so a part-filled last row counts: 10 tiles in 4 columns make (10 + 3) / 4 = 3 rows,
  // and a height of 6 + 3 * 123 = 375.
  const int rows = (count + cols - 1) / cols;
  return 2 * kPanelMargin + rows * kCell;
}

void TThumbStrip::Refit(int width) {
  // Hidden while resized, so the tiles are laid out once and not row by row.
  const bool wasVisible = isVisible();
  if (wasVisible) hide();
  // Columns uses this width from here on, so tile rectangles agree with the height computed below
  // even if the widget is later resized by someone else.
  layoutWidth_ = width;
  // Fixed, so that a scroll box that sizes its content keeps this height.
  setFixedHeight(HeightFor(Count(), width));
  resize(width, height());
  if (wasVisible) show();
}

QRect TThumbStrip::TileRect(int index) const {
  if (!TileExists(index)) return {};
  const int cols = Columns();
  const int i = index - 1;
  // With 4 columns, tile 6 has i = 5, so column 1 and row 1, and its top left is at 3 + 123 + 3 =
  // 129 both ways.
  return QRect(kPanelMargin + (i % cols) * kCell + kTileMargin,
               kPanelMargin + (i / cols) * kCell + kTileMargin, kTileSize, kTileSize);
}

int TThumbStrip::TitleHeight() const { return fontMetrics().height(); }

QRect TThumbStrip::TitleRect(int index) const {
  const QRect tile = TileRect(index);
  if (tile.isNull()) return {};
  const QRect inner = tile.adjusted(kBevel + kBorder, kBevel + kBorder, -(kBevel + kBorder),
                                    -(kBevel + kBorder));
  // QRect::bottom() is the last row inside the rectangle, hence the + 1 to make the title end
  // exactly at the inner edge. PictureRect takes the height above it, so the two do not overlap.
  return QRect(inner.left(), inner.bottom() + 1 - TitleHeight(), inner.width(), TitleHeight());
}

QRect TThumbStrip::PictureRect(int index) const {
  const QRect tile = TileRect(index);
  if (tile.isNull()) return {};
  const QRect inner = tile.adjusted(kBevel + kBorder, kBevel + kBorder, -(kBevel + kBorder),
                                    -(kBevel + kBorder));
  return QRect(inner.left(), inner.top(), inner.width(),
               std::max(0, inner.height() - TitleHeight()));
}

// The inverse of TileRect: the cell gives a candidate, then the tile's rectangle decides. With 4
// columns, (130, 130) falls in column 1, row 1, so tile 6; (4, 4) falls in the first cell but
// before the tile's start at 6, so 0.
int TThumbStrip::TileAt(const QPoint& pos) const {
  const int x = pos.x() - kPanelMargin, y = pos.y() - kPanelMargin;
  if (x < 0 || y < 0) return 0;
  const int col = x / kCell, row = y / kCell;
  const int cols = Columns();
  // Past the last column the formula below would name a tile of the next row.
  if (col >= cols) return 0;
  const int index = row * cols + col + 1;
  if (!TileExists(index) || !TileRect(index).contains(pos)) return 0;  // in a margin
  return index;
}

QString TThumbStrip::HintAt(const QPoint& pos) const {
  const int index = TileAt(pos);
  if (!index) return {};
  const TTile& t = tiles_[size_t(index - 1)];
  if (!t.Error.isEmpty() && PictureRect(index).contains(pos)) return t.Error;
  return t.Hint;
}

void TThumbStrip::UpdateTile(int index) {
  const QRect r = TileRect(index);
  // A missing tile has a null rectangle, which intersects nothing, so no repaint is asked for. The
  // same holds for a tile added below the current height; it appears after Refit.
  if (isVisible() && r.intersects(rect())) update(r);
}

// The index must exist, as there is no check here; paintEvent tests it first.
void TThumbStrip::PaintTile(QPainter& p, int index) const {
  const TTile& t = tiles_[size_t(index - 1)];
  const QRect tile = TileRect(index);
  p.fillRect(tile, kTileColor);
  // Raised one-pixel bevel.
  p.setPen(QColor(255, 255, 255));
  p.drawLine(tile.topLeft(), tile.topRight());
  p.drawLine(tile.topLeft(), tile.bottomLeft());
  p.setPen(QColor(160, 160, 160));
  p.drawLine(tile.bottomLeft(), tile.bottomRight());
  p.drawLine(tile.topRight(), tile.bottomRight());

  const QRect area = PictureRect(index);
  if (!t.Picture.isNull() && !area.isEmpty()) {
    // Fitted with its aspect kept, enlarged or reduced, at the top left.
    // In logical pixels; the painter maps them onto the device's, so a
    // thumbnail made at the device pixel ratio is drawn without enlarging.
    const QSize logical = t.Picture.deviceIndependentSize().toSize();
    // A 200 by 100 image at ratio 2 is 100 by 50 logical pixels; in an area 108 wide and 92 high
    // it is drawn at 108 by 54.
    const QSize fitted = logical.scaled(area.size(), Qt::KeepAspectRatio);
    p.drawImage(QRect(area.topLeft(), fitted), t.Picture);
  } else if (!t.Error.isEmpty() && !area.isEmpty()) {
    const int side = std::min({area.width(), area.height(), 40});
    const QRect mark(area.left() + (area.width() - side) / 2,
                     area.top() + (area.height() - side) / 2, side, side);
    p.setPen(QPen(QColor(128, 128, 128), 1));
    // With a one-pixel pen drawRect covers one pixel more than the rectangle's width and height,
    // so it is shrunk to stay inside the mark.
    p.drawRect(mark.adjusted(0, 0, -1, -1));
    p.setPen(QPen(QColor(200, 0, 0), 3));
    p.drawLine(mark.topLeft() + QPoint(6, 6), mark.bottomRight() - QPoint(6, 6));
    p.drawLine(mark.topRight() + QPoint(-6, 6), mark.bottomLeft() + QPoint(6, -6));
  }

  const QRect title = TitleRect(index);
  p.fillRect(title, t.Highlighted ? kHighlightColor : kTileColor);
  p.setPen(t.Highlighted ? QColor(255, 255, 255) : QColor(0, 0, 0));
  p.drawText(title, Qt::AlignHCenter | Qt::AlignVCenter,
             fontMetrics().elidedText(t.Title, Qt::ElideRight, title.width()));
}

void TThumbStrip::paintEvent(QPaintEvent* event) {
  GuardHandler("strip paint", [&] {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect dirty = event->rect();
    const int cols = Columns();
    // Only rows touching the dirty area are visited: top 130 and bottom 260 give rows 1 to 2,
    // however many tiles the folder has.
    const int firstRow = std::max(0, (dirty.top() - kPanelMargin) / kCell);
    const int lastRow = std::max(0, (dirty.bottom() - kPanelMargin) / kCell);
    for (int row = firstRow; row <= lastRow; ++row)
      for (int col = 0; col < cols; ++col) {
        const int index = row * cols + col + 1;
        // Positions have no gaps, so the first missing one means all later ones are missing too.
        if (!TileExists(index)) return;
        if (TileRect(index).intersects(dirty)) PaintTile(p, index);
      }
  });
}

void TThumbStrip::mousePressEvent(QMouseEvent* event) {
  GuardHandler("strip mouse press", [&] {
    // Another button stores 0, which also cancels a left press still pending.
    pressed_ = event->button() == Qt::LeftButton ? TileAt(event->position().toPoint()) : 0;
    QWidget::mousePressEvent(event);
  });
}

void TThumbStrip::mouseReleaseEvent(QMouseEvent* event) {
  GuardHandler("strip mouse release", [&] {
    const int index = event->button() == Qt::LeftButton ? TileAt(event->position().toPoint()) : 0;
    const bool click = index != 0 && index == pressed_;
    // Cleared before the signal, whose receivers may change the tiles or start a new press.
    pressed_ = 0;
    if (click) emit TileClicked(index);
    else QWidget::mouseReleaseEvent(event);
  });
}

bool TThumbStrip::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const int index = TileAt(help->pos());
    const QString hint = HintAt(help->pos());
    if (hint.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(help->globalPos(), hint, this, TileRect(index));
    return true;
  }
  return QWidget::event(event);
}

}  // namespace lumaro
