#pragma once
// The thumbnail tiles of the folder, drawn in one widget.
#include <QWidget>

namespace lumaro {

class TThumbStrip : public QWidget {
  Q_OBJECT
 public:
  explicit TThumbStrip(QWidget* parent = nullptr);
};

}  // namespace lumaro
