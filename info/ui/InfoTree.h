#pragma once
// The two-column property tree of the side panel: section rows at the root,
// name and value rows below them, each carrying a TInfoNode record. The tree
// paints its own grid: coloured rows by section, bold section rows, an
// indent strip, silver lines between rows and grey lines around sections.
#include <QAbstractItemModel>
#include <QTreeView>
#include <functional>
#include <memory>
#include <vector>

#include "info/InfoRows.h"

namespace lumaro {

class TInfoModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  struct TRow {
    TInfoNode Data;
    TRow* Parent = nullptr;
    std::vector<std::unique_ptr<TRow>> Children;
  };
  using PNode = TRow*;

  explicit TInfoModel(QObject* parent = nullptr);
  ~TInfoModel() override;

  // Appends a row below parent (nullptr: the root) and returns it. Texts are
  // cut to their first 255 characters.
  PNode AddChild(PNode parent, const TInfoNode& data);
  void DeleteChildren(PNode node);
  const TInfoNode& NodeData(PNode node) const { return node->Data; }
  int RootCount() const { return static_cast<int>(root_.Children.size()); }
  PNode RootNode(int i) const { return root_.Children.at(i).get(); }
  QModelIndex IndexOf(PNode node, int column = 0) const;
  PNode NodeOf(const QModelIndex& index) const;

  // Turns constant names into display texts; identity until set.
  void SetCaptionTranslator(std::function<QString(const QString&)> translate);
  // Column 0 of a row as shown: the translation of a key, else the caption.
  QString DisplayCaption(PNode node) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  TRow root_;
  std::function<QString(const QString&)> translate_;
};

class TInfoTree : public QTreeView {
  Q_OBJECT
 public:
  explicit TInfoTree(QWidget* parent = nullptr);
  TInfoModel* Model() const { return model_; }
  // The focused row (the current one); null when there is none.
  TInfoModel::PNode FocusedNode() const;

  // Repaint guard of a refill: no painting until the matching EndUpdate.
  void BeginUpdate();
  void EndUpdate();

  static constexpr int kRowHeight = 16;
  static constexpr int kIndent = 15;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool viewportEvent(QEvent* event) override;

 private:
  void PaintCell(QPainter* painter, const QModelIndex& index, int column, const QRect& cell, int rowLeft) const;
  QRect CellRect(const QModelIndex& index, int column) const;
  QRect TextRect(const QModelIndex& index, int column) const;

  TInfoModel* model_;
  int updateDepth_ = 0;
};

}  // namespace lumaro
