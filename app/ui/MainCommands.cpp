// Commands of the main window that act on the working bitmap, open dialogs
// or copy from the property tree. None of them is built yet: each handler is
// an empty place for its command. Until the first picture is open there is
// no working bitmap (ActiveView is null), and the commands on it will do
// nothing then either.
#include <QAction>

#include "app/ui/Main.h"

namespace lumaro {

void Twnd_lm_Main::acRotateLeftExecute() {
  // Not built yet.
}

void Twnd_lm_Main::acRotateRightExecute() {
  // Not built yet.
}

void Twnd_lm_Main::acFlipHorzExecute() {
  // Not built yet.
}

void Twnd_lm_Main::acFlipVertExecute() {
  // Not built yet.
}

void Twnd_lm_Main::acInvertExecute() {
  // Not built yet.
}

void Twnd_lm_Main::acGrayScaleExecute() {
  // Not built yet.
}

void Twnd_lm_Main::acEqualizeExecute() {
  // Not built yet.
}

void Twnd_lm_Main::acMagnifierExecute() {
  // The lens is not built yet, so the action must not stay checked.
  acMagnifier->setChecked(false);
}

void Twnd_lm_Main::MagnChange() { UpdateMagnLabels(); }

void Twnd_lm_Main::acSaveExecute() {
  // Not built yet.
}

void Twnd_lm_Main::acSaveAccept(const QString&) {
  // Not built yet.
}

void Twnd_lm_Main::acAboutExecute() {
  // Not built yet.
}

void Twnd_lm_Main::acPrefsExecute() {
  // Not built yet.
}

void Twnd_lm_Main::acEXIFExecute() {
  // Not built yet.
}

void Twnd_lm_Main::acCopyExecute() {
  // Not built yet.
}

void Twnd_lm_Main::acCopySectionExecute() {
  // Not built yet.
}

}  // namespace lumaro
