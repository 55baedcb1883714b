#include "info/ui/InfoTree.h"

#include <QFont>
#include <QHeaderView>
#include <QMouseEvent>

namespace lumaro {

TInfoModel::TInfoModel(QObject* parent) : QAbstractItemModel(parent) {}
TInfoModel::~TInfoModel() = default;

TInfoNode TInfoModel::Trimmed(const TInfoNode& data) {
  TInfoNode d = data;
  d.Caption.truncate(InfoTextLimit);
  d.Value.truncate(InfoTextLimit);
  return d;
}

TInfoModel::PNode TInfoModel::AddChild(PNode parent, const TInfoNode& data) {
  TRow* owner = parent ? parent : &root_;
  const int row = static_cast<int>(owner->Children.size());
  beginInsertRows(parent ? IndexOf(parent) : QModelIndex(), row, row);
  auto node = std::make_unique<TRow>();
  node->Data = Trimmed(data);
  node->Parent = owner;
  PNode result = node.get();
  owner->Children.push_back(std::move(node));
  endInsertRows();
  return result;
}

void TInfoModel::DeleteChildren(PNode node) {
  TRow* owner = node ? node : &root_;
  if (owner->Children.empty()) return;
  beginRemoveRows(node ? IndexOf(node) : QModelIndex(), 0, static_cast<int>(owner->Children.size()) - 1);
  owner->Children.clear();
  endRemoveRows();
}

void TInfoModel::SetNodeData(PNode node, const TInfoNode& data) {
  node->Data = Trimmed(data);
  emit dataChanged(IndexOf(node, 0), IndexOf(node, 1));
}

QModelIndex TInfoModel::IndexOf(PNode node, int column) const {
  if (!node || node == &root_) return {};
  const auto& siblings = node->Parent->Children;
  for (size_t i = 0; i < siblings.size(); ++i) {
    if (siblings[i].get() == node) return createIndex(static_cast<int>(i), column, node);
  }
  return {};
}

TInfoModel::PNode TInfoModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<TRow*>(index.internalPointer()) : nullptr;
}

void TInfoModel::SetCaptionTranslator(std::function<QString(const QString&)> translate) {
  translate_ = std::move(translate);
  if (!root_.Children.empty()) emit dataChanged(index(0, 0), index(RootCount() - 1, 1));
}

QString TInfoModel::DisplayCaption(PNode node) const {
  if (node->Data.CaptionIsKey && translate_) return translate_(node->Data.Caption);
  return node->Data.Caption;
}

QModelIndex TInfoModel::index(int row, int column, const QModelIndex& parent) const {
  const TRow* owner = parent.isValid() ? NodeOf(parent) : &root_;
  if (row < 0 || column < 0 || column > 1 || row >= static_cast<int>(owner->Children.size())) return {};
  return createIndex(row, column, owner->Children[row].get());
}

QModelIndex TInfoModel::parent(const QModelIndex& child) const {
  PNode node = NodeOf(child);
  if (!node || node->Parent == &root_) return {};
  return IndexOf(node->Parent, 0);
}

int TInfoModel::rowCount(const QModelIndex& parent) const {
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
    case Qt::ToolTipRole:
      return index.column() == 0 ? DisplayCaption(node) : node->Data.Value;
    case Qt::FontRole:
      if (!node->Data.IsItem) {
        QFont bold;
        bold.setBold(true);
        return bold;
      }
      return {};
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
  setIndentation(15);
  setUniformRowHeights(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setExpandsOnDoubleClick(true);
  setContextMenuPolicy(Qt::CustomContextMenu);
}

void TInfoTree::mousePressEvent(QMouseEvent* event) {
  // The copy commands of the popup menu act on the row that was right-clicked.
  if (event->button() == Qt::RightButton) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) setCurrentIndex(index);
  }
  QTreeView::mousePressEvent(event);
}

}  // namespace lumaro
