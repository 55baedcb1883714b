#pragma once
#include <QMainWindow>

namespace lumaro {

// The main window: folder tree, picture view, side panel, thumbnail strip.
class Twnd_lm_Main : public QMainWindow {
  Q_OBJECT
 public:
  explicit Twnd_lm_Main(QWidget* parent = nullptr);
};

}  // namespace lumaro
