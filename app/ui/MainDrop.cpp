// Files and folders dropped on the main window open as the command line's
// parameter does: a folder is selected and listed, a file selects its folder
// and is shown once the listing finds it.
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "app/ui/ErrorReport.h"
#include "app/ui/Main.h"
#include "app/ui/ShellTree.h"
#include "browse/TFindFile.h"

namespace lumaro {

namespace {

// The first local path among the dropped items; only one is opened, as only
// the command line's first parameter counts.
QString DroppedPath(const QMimeData* data) {
  if (!data || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls())
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) return url.toLocalFile();
  return {};
}

void OpenDropped(Twnd_lm_Main& window, const QString& path) {
  const QFileInfo info(path);
  const bool listed = window.FindFile && !window.FindFile->Busy();
  if (listed && info.isFile()) {
    // A picture of the folder on show opens at its tile, without a new listing.
    const int index = window.FilePosition(QDir::cleanPath(info.absoluteFilePath()));
    if (index > 0) {
      window.ThumbnailClick(index);
      return;
    }
  }
  const QString before = window.ShellTree->Path();
  window.FormShow({path});
  // The tree announces no change when the folder was selected already; the
  // folder is listed again all the same, as Refresh does, and the dropped
  // file is shown when the listing finds it.
  if (window.ShellTree->Path() == before) window.ShellTreeChange();
}

}  // namespace

void Twnd_lm_Main::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedPath(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void Twnd_lm_Main::dropEvent(QDropEvent* event) {
  const QString path = DroppedPath(event->mimeData());
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  RunHandler(this, [&] { OpenDropped(*this, path); });
}

}  // namespace lumaro
