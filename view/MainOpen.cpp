// The open pipeline, scaling and zoom, the format and encoder lists, the
// histogram and the property tree of the main window. Nothing can be opened
// yet: the view keeps its empty bitmap and ActiveView stays null.
#include <QAction>

#include "app/Main.h"

namespace lumaro {

void Twnd_lm_Main::OpenImage(const QString&) {}

void Twnd_lm_Main::acModeExecute() {
  // The view stays at natural size until a picture is open, and the action
  // shows the view's mode.
  acMode->setChecked(false);
}

void Twnd_lm_Main::ScaleComboChange() {}

void Twnd_lm_Main::ImgView1MouseWheelDown() {}

void Twnd_lm_Main::ImgView1MouseWheelUp() {}

void Twnd_lm_Main::FillInfoTree(const QString&) {}

void Twnd_lm_Main::UpdateHistogram() {}

void Twnd_lm_Main::ListPictureExtensions(QStringList& list) { list.clear(); }

void Twnd_lm_Main::ListImageEncoders(QStringList& list) { list.clear(); }

}  // namespace lumaro
