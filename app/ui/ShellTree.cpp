#include "app/ui/ShellTree.h"
#include "sysinfo/ui/HandlerGuard.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QMouseEvent>

#include "app/ui/ErrorReport.h"

namespace lumaro {

TShellTree::TShellTree(QWidget* parent) : QTreeView(parent), model_(new QFileSystemModel(this)) {
  model_->setFilter(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setReadOnly(true);
  // The folders are read once, as they are met; the tree does not follow
  // later changes on disk.
  model_->setOption(QFileSystemModel::DontWatchForChanges, true);
  model_->setRootPath(QDir::rootPath());
  setModel(model_);
  for (int c = 1; c < model_->columnCount(); ++c) hideColumn(c);
  header()->hide();
  setIndentation(19);
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The chosen folder stays marked when the focus moves to the picture.
  QPalette pal = palette();
  pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
  pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
  setPalette(pal);
  expand(model_->index(QDir::rootPath()));
  // The selection, not the cursor, names the folder: taking the focus moves
  // the cursor to the first row without choosing a folder.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    GuardHandler("folder tree selection", [this] { SelectionChanged(); });
  });
  // The model sorts each folder once its entries have been read in the
  // background, and that can drop the selection and the expanded branches
  // of rows that were made before; the chosen folder is then shown again.
  connect(model_, &QAbstractItemModel::layoutChanged, this, [this] {
    GuardHandler("folder tree layout", [this] {
      if (!chosen_.isEmpty() && Path() != chosen_) Reselect(chosen_);
    });
  });
}

void TShellTree::SelectionChanged() {
  if (restoring_) return;
  // A selection that the model drops or puts back while it re-sorts a
  // folder is no choice of the user's: it must not start a listing.
  const QString path = Path();
  if (path.isEmpty() || path == chosen_) return;
  chosen_ = path;
  emit Change();
}

void TShellTree::SetPath(const QString& path) {
  const QString error = QString("Error setting path: \"%1\"").arg(path);
  if (path.isEmpty()) throw EAppError(error);
  const QFileInfo info(path);
  if (!info.exists() || !info.isDir()) throw EAppError(error);
  const QString folder = QDir::cleanPath(info.absoluteFilePath());
  // The tree leaves hidden folders out, so it cannot show one or anything in it.
  for (QFileInfo up(folder); !up.isRoot(); up = QFileInfo(up.absolutePath())) {
    if (up.isHidden()) throw EAppError(error);
  }
  const QModelIndex index = model_->index(folder);
  if (!index.isValid()) throw EAppError(error);
  ShowIndex(index);
}

void TShellTree::ShowIndex(const QModelIndex& index) {
  for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) expand(up);
  setCurrentIndex(index);
  scrollTo(index);
}

void TShellTree::Reselect(const QString& folder) {
  const QModelIndex index = model_->index(folder);
  if (!index.isValid()) return;
  restoring_ = true;
  ShowIndex(index);
  restoring_ = false;
}

QString TShellTree::Path() const {
  const QModelIndexList selected = selectionModel()->selectedRows();
  return selected.isEmpty() ? QString() : model_->filePath(selected.first());
}

void TShellTree::mousePressEvent(QMouseEvent* event) {
  GuardHandler("folder tree mouse press", [&] {
    // A right click selects the folder under the mouse, as a left click does.
    if (event->button() == Qt::RightButton) {
      const QModelIndex index = indexAt(event->position().toPoint());
      if (index.isValid()) setCurrentIndex(index);
    }
    QTreeView::mousePressEvent(event);
  });
}

}  // namespace lumaro
