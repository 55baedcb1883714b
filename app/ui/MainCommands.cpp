// Commands of the main window that save, open dialogs or copy from the
// property tree. Until the first picture is open there is no working bitmap
// (ActiveView is null) and saving does nothing.
#include <QAction>
#include <QFileDialog>

#include "app/ui/Main.h"
#include "view/ui/ImgView32.h"

namespace lumaro {

void Twnd_lm_Main::acSaveExecute() {
  if (!ActiveView) return;
}

void Twnd_lm_Main::acSaveAccept(const QString&) {}

void Twnd_lm_Main::acAboutExecute() {}

void Twnd_lm_Main::acPrefsExecute() {}

void Twnd_lm_Main::acEXIFExecute() {}

void Twnd_lm_Main::acCopyExecute() {}

void Twnd_lm_Main::acCopySectionExecute() {}

}  // namespace lumaro
