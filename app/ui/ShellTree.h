#pragma once
// The folder tree of the main window: the folders of the file system from
// its root, hidden folders left out.
#include <QTreeView>

class QFileSystemModel;

namespace lumaro {

class TShellTree : public QTreeView {
  Q_OBJECT
 public:
  explicit TShellTree(QWidget* parent = nullptr);

  // Selects the folder, expanding its parents and scrolling it into sight.
  // Throws EAppError "Error setting path: "P"" when path names no folder
  // the tree shows (missing, a file, hidden, or empty).
  void SetPath(const QString& path);
  // The selected folder; empty when none is selected.
  QString Path() const;

  QFileSystemModel* FileModel() const { return model_; }

 signals:
  // The selected folder changed.
  void Change();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void ShowIndex(const QModelIndex& index);
  void Reselect(const QString& folder);
  // The user chose a folder, or the model moved the selection.
  void SelectionChanged();

  QFileSystemModel* model_;
  QString chosen_;  // the folder last selected, by the user or SetPath
  bool restoring_ = false;
};

}  // namespace lumaro
