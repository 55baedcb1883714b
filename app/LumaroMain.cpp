// Program entry of the viewer: one window, one optional parameter (a folder,
// or a picture file whose folder is listed and which is then shown).
#include <QApplication>

#include "app/Main.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Lumaro");
  QApplication::setApplicationDisplayName("Lumaro");
  lumaro::Twnd_lm_Main window;
  window.SetCommandLine(QApplication::arguments().mid(1));
  window.show();
  return app.exec();
}
