#pragma once
// The thumbnail tiles of the folder, drawn in one widget. A tile is known by
// its position (1 for the first listed file); it has the look of a raised
// panel with a picture above a centred title, its own hint, and one click for
// the whole tile. One widget rather than three per tile keeps folders of tens
// of thousands of pictures quick to list and to lay out.
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "picture/ColorManage.h"
#include "picture/TBitmap32.h"

namespace lumaro {

class TThumbStrip : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kTileSize = 120;
  static constexpr int kTileMargin = 3;  // left and top of each tile
  static constexpr int kCell = kTileSize + kTileMargin;
  static constexpr int kPanelMargin = 3;  // around the tiles, inside the scroll box
  static constexpr int kBevel = 1;
  static constexpr int kBorder = 5;
  static const QColor kTileColor;       // $EFEFEF
  static const QColor kHighlightColor;  // blue title of the tile on show

  explicit TThumbStrip(QWidget* parent = nullptr);

  // Appends a tile for the file; returns its position. Title and hint are the
  // file name without its folder.
  int AddTile(const QString& path);
  // Tile index goes or a tile for path comes in at index; the tiles after
  // it move one place. The owner re-fits the strip afterwards.
  void RemoveTile(int index);
  void InsertTile(int index, const QString& path);
  void Clear();
  int Count() const { return int(tiles_.size()); }
  bool TileExists(int index) const { return index >= 1 && index <= Count(); }

  QString TileTitle(int index) const;
  QString TileHint(int index) const;
  void SetTileHint(int index, const QString& hint);

  // Installs the thumbnail of tile index (sRGB); kept in the display's colour
  // space when a display transform is set, flattened onto the tile colour at
  // three bytes a pixel, since the tile shows it on that colour anyway.
  void SetThumbnail(int index, const TBitmap32& srgb);
  // sRGB to the display's profile for thumbnails installed from now on (null:
  // shown as they are). The window sets the display's transform when it makes
  // the strip and again when the window moves to another screen.
  void SetColorTransform(std::shared_ptr<const TColorTransform> transform);
  const std::shared_ptr<const TColorTransform>& ColorTransform() const { return transform_; }
  // Marks the tile's file as one no reader could decode; the message becomes
  // the hint of its picture.
  void SetBroken(int index, const QString& message);
  bool HasThumbnail(int index) const;
  bool IsBroken(int index) const;
  QImage Thumbnail(int index) const;

  void SetHighlighted(int index, bool on);
  bool IsHighlighted(int index) const;

  // The tile under a point of this widget, 0 for none.
  int TileAt(const QPoint& pos) const;
  QRect TileRect(int index) const;
  QRect PictureRect(int index) const;
  QRect TitleRect(int index) const;
  // The hint shown at a point: the tile's, or the error of a broken picture.
  QString HintAt(const QPoint& pos) const;

  // Lays the tiles out for the width and fixes the height to what their rows
  // need; until the next re-fit the tiles flow in that width and the height
  // stays, whatever is added.
  void Refit(int width);
  int Columns() const { return ColumnsFor(layoutWidth_ > 0 ? layoutWidth_ : width()); }
  static int ColumnsFor(int width);
  static int HeightFor(int count, int width);

 signals:
  void TileClicked(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct TTile {
    QString Title;
    QString Hint;
    QString Error;
    QImage Picture;
    bool Highlighted = false;
  };
  static TTile NewTile(const QString& path);
  const TTile* Tile(int index) const;
  int TitleHeight() const;
  void PaintTile(class QPainter& p, int index) const;
  void UpdateTile(int index);

  std::vector<TTile> tiles_;
  std::shared_ptr<const TColorTransform> transform_;
  int pressed_ = 0;
  int layoutWidth_ = 0;
};

}  // namespace lumaro
