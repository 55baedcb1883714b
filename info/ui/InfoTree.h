#pragma once
// The two-column property tree of the side panel: section rows at the root,
// name and value rows below them. Each row carries a TInfoNode record.
#include <QAbstractItemModel>
#include <QColor>
#include <QTreeView>
#include <functional>
#include <memory>
#include <vector>

namespace lumaro {

struct TInfoNode {
  QString Caption;  // a constant's name when CaptionIsKey, else the text itself
  bool IsItem = false;
  QString Value;
  int TagNo = 0;
  QColor BackColor = Qt::black;
  QColor FontColor = Qt::black;
  bool CaptionIsKey = false;
};

// Texts of a row are cut to this many characters when stored.
constexpr int InfoTextLimit = 255;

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

  // Appends a row below parent (nullptr: the root) and returns it.
  PNode AddChild(PNode parent, const TInfoNode& data);
  void DeleteChildren(PNode node);
  void SetNodeData(PNode node, const TInfoNode& data);
  const TInfoNode& NodeData(PNode node) const { return node->Data; }
  int RootCount() const { return static_cast<int>(root_.Children.size()); }
  PNode RootNode(int i) const { return root_.Children.at(i).get(); }
  QModelIndex IndexOf(PNode node, int column = 0) const;
  PNode NodeOf(const QModelIndex& index) const;

  // Turns constant names into display texts; identity until set.
  void SetCaptionTranslator(std::function<QString(const QString&)> translate);
  QString DisplayCaption(PNode node) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  static TInfoNode Trimmed(const TInfoNode& data);

  TRow root_;
  std::function<QString(const QString&)> translate_;
};

class TInfoTree : public QTreeView {
  Q_OBJECT
 public:
  explicit TInfoTree(QWidget* parent = nullptr);
  TInfoModel* Model() const { return model_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  TInfoModel* model_;
};

}  // namespace lumaro
