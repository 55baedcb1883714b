/*
 * Stores the rows of the property tree and paints them without the style's own row drawing. The
 * model owns a tree of TRow records below a hidden root and puts the row's address into each index
 * it makes, so nodes and indexes convert both ways for as long as the row lives. The view asks the
 * model for texts and heights, then draws each row as two cells plus a blended selection. A refill
 * belongs between BeginUpdate and EndUpdate, and nodes kept from before a DeleteChildren must not
 * be used after it.
 */
#include "info/ui/InfoTree.h"
#include "sysinfo/ui/HandlerGuard.h"

#include <QFont>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace lumaro {

namespace {

QColor Qc(TRGB c) { return QColor(c.R, c.G, c.B); }
QString Qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TInfoModel::TInfoModel(QObject* parent) : QAbstractItemModel(parent) {}
TInfoModel::~TInfoModel() = default;

// The new row goes last, so its number is the child count before the insert: a third child gets
// row 2. Children are held by unique_ptr, so returned nodes stay valid while the vector grows.
TInfoModel::PNode TInfoModel::AddChild(PNode parent, const TInfoNode& data) {
  TRow* owner = parent ? parent : &root_;
  const int row = static_cast<int>(owner->Children.size());
  // Qt has to hear of the insertion before the vector changes and again after it, or views and
  // persistent indexes lose step with the rows. The root is announced as an invalid index.
  beginInsertRows(parent ? IndexOf(parent) : QModelIndex(), row, row);
  auto node = std::make_unique<TRow>();
  node->Data = data;
  node->Data.Caption = CutInfoText(data.Caption);
  node->Data.Value = CutInfoText(data.Value);
  node->Parent = owner;
  PNode result = node.get();
  owner->Children.push_back(std::move(node));
  endInsertRows();
  return result;
}

// Frees the whole subtree, which leaves every PNode and index into it dangling; a null node
// empties the tree.
void TInfoModel::DeleteChildren(PNode node) {
  TRow* owner = node ? node : &root_;
  // Without children the last row would be -1, which is no valid range for beginRemoveRows.
  if (owner->Children.empty()) return;
  beginRemoveRows(node ? IndexOf(node) : QModelIndex(), 0, static_cast<int>(owner->Children.size()) - 1);
  owner->Children.clear();
  endRemoveRows();
}

// Searches the siblings for the row's position, since a row doesn't store its number; the cost
// grows with the sibling count. Null and the root both give the invalid index.
QModelIndex TInfoModel::IndexOf(PNode node, int column) const {
  if (!node || node == &root_) return {};
  const auto& siblings = node->Parent->Children;
  for (size_t i = 0; i < siblings.size(); ++i)
    if (siblings[i].get() == node) return createIndex(static_cast<int>(i), column, node);
  return {};
}

TInfoModel::PNode TInfoModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<TRow*>(index.internalPointer()) : nullptr;
}

void TInfoModel::SetCaptionTranslator(std::function<QString(const QString&)> translate) {
  translate_ = std::move(translate);
  // The corners of the range need at least one root row to be valid indexes.
  if (!root_.Children.empty()) emit dataChanged(index(0, 0), index(RootCount() - 1, 1));
}

QString TInfoModel::DisplayCaption(PNode node) const {
  const QString caption = Qs(node->Data.Caption);
  // An unset translator tests false, so keys then show as they are.
  return node->Data.CaptionIsKey && translate_ ? translate_(caption) : caption;
}

QModelIndex TInfoModel::index(int row, int column, const QModelIndex& parent) const {
  const TRow* owner = parent.isValid() ? NodeOf(parent) : &root_;
  if (row < 0 || column < 0 || column > 1 || row >= static_cast<int>(owner->Children.size())) return {};
  return createIndex(row, column, owner->Children[row].get());
}

QModelIndex TInfoModel::parent(const QModelIndex& child) const {
  PNode node = NodeOf(child);
  // Top rows point to root_, not to null, and the root must stay hidden from the view.
  if (!node || node->Parent == &root_) return {};
  return IndexOf(node->Parent, 0);
}

int TInfoModel::rowCount(const QModelIndex& parent) const {
  // Children hang below column 0 only, in line with parent(), which returns column 0 indexes.
  if (parent.isValid() && parent.column() != 0) return 0;
  const TRow* owner = parent.isValid() ? NodeOf(parent) : &root_;
  return static_cast<int>(owner->Children.size());
}

int TInfoModel::columnCount(const QModelIndex&) const { return 2; }

QVariant TInfoModel::data(const QModelIndex& index, int role) const {
  PNode node = NodeOf(index);
  if (!node) return {};
  switch (role) {
    case Qt::DisplayRole:
      return index.column() == 0 ? DisplayCaption(node) : Qs(node->Data.Value);
    case Qt::SizeHintRole:
      return QSize(-1, TInfoTree::kRowHeight);
    default:
      return {};
  }
}

TInfoTree::TInfoTree(QWidget* parent) : QTreeView(parent), model_(new TInfoModel(this)) {
  setModel(model_);
  header()->hide();
  header()->setStretchLastSection(true);
  // The value column takes whatever width the name column leaves.
  setColumnWidth(0, 120);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setIndentation(kIndent);
  // Holds because the model gives the same height for each row; rows of differing height would
  // need this off.
  setUniformRowHeights(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setExpandsOnDoubleClick(true);
  // The view only emits customContextMenuRequested; showing a menu is up to whoever connects to
  // it.
  setContextMenuPolicy(Qt::CustomContextMenu);
  setAllColumnsShowFocus(true);
  setFrameShape(QFrame::NoFrame);
  QPalette p = palette();
  p.setColor(QPalette::Base, Qc(kTreeColor));
  setPalette(p);
}

TInfoModel::PNode TInfoTree::FocusedNode() const { return model_->NodeOf(currentIndex()); }

void TInfoTree::BeginUpdate() {
  // Calls may nest: after two BeginUpdate calls, one EndUpdate leaves the depth at 1 and painting
  // still off.
  if (updateDepth_++ == 0) setUpdatesEnabled(false);
}

void TInfoTree::EndUpdate() {
  // A surplus EndUpdate is ignored, so the depth never goes below zero.
  if (updateDepth_ > 0 && --updateDepth_ == 0) {
    setUpdatesEnabled(true);
    viewport()->update();
  }
}

void TInfoTree::mousePressEvent(QMouseEvent* event) {
  GuardHandler("info tree mouse press", [&] {
    // The copy commands of the popup menu act on the row that was right-clicked.
    if (event->button() == Qt::RightButton) {
      const QModelIndex index = indexAt(event->position().toPoint());
      if (index.isValid()) setCurrentIndex(index);
    }
    QTreeView::mousePressEvent(event);
  });
}

QRect TInfoTree::CellRect(const QModelIndex& index, int column) const {
  // Only top and height are taken from visualRect, because its left edge in the tree column is
  // shifted by the indentation.
  const QRect row = visualRect(index.siblingAtColumn(0));
  return QRect(columnViewportPosition(column), row.top(), columnWidth(column), row.height());
}

QRect TInfoTree::TextRect(const QModelIndex& index, int column) const {
  QRect r = CellRect(index, column);
  // With the name column at x = 0 and 120 wide, an item's text starts at 15 + 4 = 19 and a
  // section's at 17; the item keeps 99 pixels after the right margin. Painting and the tool tip
  // test share this rectangle.
  if (column == 0) r.setLeft(r.left() + kIndent + (model_->NodeOf(index)->Data.IsItem ? 4 : 2));
  else r.setLeft(r.left() + 4);
  return r.adjusted(0, 0, -2, 0);
}

void TInfoTree::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const int rowLeft = -horizontalOffset();
  for (int column = 0; column < 2; ++column) {
    QRect cell(columnViewportPosition(column), option.rect.top(), columnWidth(column), option.rect.height());
    // The value cell is stretched to the viewport's edge so that no unpainted gap remains beside
    // it.
    if (column == 1) cell.setRight(viewport()->width() - 1);
    PaintCell(painter, index.siblingAtColumn(column), column, cell, rowLeft);
  }
  const TInfoModel::PNode node = model_->NodeOf(index);
  if (selectionModel()->isSelected(index) && node->Data.IsItem) {
    // A blended selection that leaves the indent strip in its own colour.
    QColor blend = Qc(kSelectionColor);
    // The fill comes after the texts, so it must stay translucent: 140 of 255 is about 55 percent.
    blend.setAlpha(140);
    // Starts one pixel right of the strip's line and stops one above the row's bottom line,
    // keeping both visible.
    QRect row(rowLeft + kIndent + 1, option.rect.top(), viewport()->width(), option.rect.height() - 1);
    painter->fillRect(row, blend);
  }
}

void TInfoTree::PaintCell(QPainter* p, const QModelIndex& index, int column, const QRect& r, int rowLeft) const {
  const TInfoModel::PNode node = model_->NodeOf(index);
  const TInfoNode& d = node->Data;
  const int strip = rowLeft + kIndent;  // x of the indent strip's edge
  p->save();
  p->fillRect(r, Qc(d.IsItem ? d.BackColor : kSectionColor));
  // The strip may span both columns when the name column is narrow: at 10 pixels wide it paints 10
  // here and the value cell paints the other 5.
  if (r.left() < strip) p->fillRect(QRect(r.left(), r.top(), std::min(strip, r.right() + 1) - r.left(), r.height()), Qc(kSectionColor));

  // The row after this one in tree order tells whether a silver line follows.
  const bool expanded = isExpanded(index.siblingAtColumn(0));
  if (!d.IsItem) {
    p->setPen(Qc(kGrey));
    if (expanded) p->drawLine(std::max(strip, r.left()), r.bottom(), r.right(), r.bottom());
    p->drawLine(r.left(), r.top(), r.right(), r.top());
  } else if (node->Parent->Children.back().get() != node) {
    // The last child gets no silver line; a following section's top line or the grey line at the
    // tree's end closes it.
    p->setPen(Qc(kSilver));
    p->drawLine(std::max(strip, r.left()), r.bottom(), r.right(), r.bottom());
  }

  // Texts.
  QFont font = this->font();
  font.setBold(!d.IsItem);
  p->setFont(font);
  p->setPen(d.IsItem ? Qc(d.FontColor) : Qt::black);
  const QRect text = TextRect(index, column);
  p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
              QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
  if (!d.IsItem && column == 0 && !node->Children.empty()) {
    // The triangle button of a section.
    const QPointF c(rowLeft + kIndent / 2.0, r.center().y() + 0.5);
    QPainterPath tri;
    if (expanded) {
      tri.moveTo(c.x() - 4, c.y() - 2), tri.lineTo(c.x() + 4, c.y() - 2), tri.lineTo(c.x(), c.y() + 3);
    } else {
      tri.moveTo(c.x() - 2, c.y() - 4), tri.lineTo(c.x() + 3, c.y()), tri.lineTo(c.x() - 2, c.y() + 4);
    }
    p->setRenderHint(QPainter::Antialiasing);
    p->fillPath(tri, QColor(64, 64, 64));
    p->setRenderHint(QPainter::Antialiasing, false);
  }

  if (d.IsItem) {
    if (column == 0) {
      p->setPen(Qc(kGrey));
      p->drawLine(strip, r.top(), strip, r.bottom());
    } else {
      p->setPen(Qc(kSilver));
      p->drawLine(r.left(), r.top(), r.left(), r.bottom());
    }
  }
  // No visible row follows, so nothing below would draw the closing edge.
  if (!indexBelow(index.siblingAtColumn(0)).isValid()) {
    p->setPen(Qc(kGrey));
    p->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
  }
  p->restore();
}

bool TInfoTree::viewportEvent(QEvent* event) {
  // Stays false if the guarded work ends before assigning it, so the event then counts as
  // unhandled.
  bool result = false;
  GuardHandler("info tree", [&] {
    result = [&]() -> bool {
      if (event->type() == QEvent::ToolTip) {
        // Only a cut text shows whole as a tool tip.
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid()) {
          const QString text = index.data().toString();
          if (fontMetrics().horizontalAdvance(text) > TextRect(index, index.column()).width()) {
            QToolTip::showText(help->globalPos(), text, viewport());
            return true;
          }
        }
        // Reached over empty space or a text that fits, where a tip left from another cell must
        // go.
        QToolTip::hideText();
        event->ignore();
        return true;
      }
      return QTreeView::viewportEvent(event);
    }();
  });
  return result;
}

}  // namespace lumaro
