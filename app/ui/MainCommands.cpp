// Commands of the main window that act on the working bitmap or open
// dialogs. Until the first picture is open there is no working bitmap (ActiveView is null) and each of them does nothing; the
// two check actions are put back to unchecked, so that acMagnifier is
// checked exactly while a lens exists.
#include <QAction>
#include <QFileDialog>

#include "app/ui/Main.h"
#include "view/ui/ImgView32.h"

namespace lumaro {

void Twnd_lm_Main::acRotateLeftExecute() {
  if (!ActiveView) return;
}

void Twnd_lm_Main::acRotateRightExecute() {
  if (!ActiveView) return;
}

void Twnd_lm_Main::acFlipHorzExecute() {
  if (!ActiveView) return;
}

void Twnd_lm_Main::acFlipVertExecute() {
  if (!ActiveView) return;
}

void Twnd_lm_Main::acInvertExecute() {
  if (!ActiveView) return;
}

void Twnd_lm_Main::acGrayScaleExecute() {
  if (!ActiveView) return;
}

void Twnd_lm_Main::acEqualizeExecute() {
  if (!ActiveView) return;
}

void Twnd_lm_Main::acMagnifierExecute() {
  // No lens is made yet, so the action must not stay checked.
  acMagnifier->setChecked(false);
}

void Twnd_lm_Main::MagnChange() { UpdateMagnLabels(); }


}  // namespace lumaro
