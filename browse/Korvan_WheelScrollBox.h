#pragma once
// A scroll box that scrolls its content with the mouse wheel.
#include <QScrollArea>

namespace lumaro {

class TWheelScrollBox : public QScrollArea {
  Q_OBJECT
 public:
  explicit TWheelScrollBox(QWidget* parent = nullptr);
};

}  // namespace lumaro
