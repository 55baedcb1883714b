// Folder listing, thumbnail strip and navigation of the main window.
// Nothing is listed yet: the handlers keep the browse state as it is.
#include <QKeyEvent>

#include "app/Main.h"

namespace lumaro {

void Twnd_lm_Main::ShellTreeChange() {}

void Twnd_lm_Main::FindFileSearchBegin() {}

void Twnd_lm_Main::FindFileFileMatch(const QString&, const QString&) {}

void Twnd_lm_Main::FindFileSearchFinish() {}

void Twnd_lm_Main::FindThumbnailFileMatch(const QString&, const QString&) {}

void Twnd_lm_Main::FindThumbnailSearchFinish() {}

void Twnd_lm_Main::ClearThumbnails() { FileList.clear(); }

void Twnd_lm_Main::AddThumbnailTile(int, const QString&) {}

void Twnd_lm_Main::ThumbnailClick(int) {}

void Twnd_lm_Main::ScrollBoxResize() {}

void Twnd_lm_Main::acNextExecute() {}

void Twnd_lm_Main::acPrevExecute() {}

bool Twnd_lm_Main::FormKeyDown(QKeyEvent*) { return false; }

void Twnd_lm_Main::StopSearches() {}

}  // namespace lumaro
