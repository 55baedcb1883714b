/*
 * Gives the main window its title and its starting size.
 */
#include "app/Main.h"

namespace lumaro {

Twnd_lm_Main::Twnd_lm_Main(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Lumaro");
  resize(861, 702);
}

}  // namespace lumaro
