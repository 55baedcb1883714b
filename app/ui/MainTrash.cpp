// Culling a folder: Delete moves the shown picture to the desktop's trash and
// shows the next one; Undo puts the trashed pictures back, newest first, at
// their place in the list. The move is the core's (browse/TrashUndo): a
// rename into the user's trash, so a picture that cannot go there stays where
// it is; nothing is ever deleted for good.
#include <QFile>
#include <string>
#include <utility>

#include "app/ui/ErrorReport.h"
#include "app/ui/LangConsts.h"
#include "app/ui/Main.h"
#include "browse/Navigation.h"
#include "browse/ThumbnailCache.h"

namespace lumaro {

namespace {

std::string Local(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

void Twnd_lm_Main::acDeleteExecute() {
  const int p = ListedTile(CurrentIndex, FileCount());
  if (!p) return;
  const QString path = FilePath(p);
  TTrashedPicture trashed;
  std::string error;
  if (!MoveToTrash(Local(path), trashed, error)) {
    ShowErrorReport(this,
                    QString("%1\n%2\n%3").arg(LangConst("lc_NotTrashed"), path, QString::fromStdString(error)));
    return;
  }
  Trashed.Push(std::move(trashed));
  // Its thumbnails would only wait there for another file of the same name.
  RemoveSharedThumbnails(Local(path));
  DropListed(p);
}

void Twnd_lm_Main::acUndoExecute() {
  if (Trashed.Empty()) return;
  // Taken off the stack whatever happens: a picture that cannot come back
  // stays in the trash, where the file manager can still restore it, and
  // must not block the older ones.
  const TTrashedPicture picture = Trashed.Pop();
  const QString path = QFile::decodeName(picture.OriginalPath.c_str());
  std::string error;
  if (!RestoreTrashed(picture, error)) {
    ShowErrorReport(this, QString("%1\n%2\n%3").arg(LangConst("lc_NotRestored"), path, QString::fromStdString(error)));
    return;
  }
  // Back in a folder not shown now: it is there when that folder is.
  if (!RelistFile(path)) SetStatusPanelText(2, QString("%1 %2").arg(LangConst("lc_Restored"), path));
}

}  // namespace lumaro
