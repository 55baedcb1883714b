// Program entry of the viewer.
#include <QApplication>

#include "app/Main.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Lumaro");
  lumaro::Twnd_lm_Main window;
  window.show();
  return app.exec();
}
