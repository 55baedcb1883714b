/*
 * Hands the parent to QScrollArea, whose own wheel handling does the scrolling.
 */
#include "browse/Korvan_WheelScrollBox.h"

namespace lumaro {

TWheelScrollBox::TWheelScrollBox(QWidget* parent) : QScrollArea(parent) {}

}  // namespace lumaro
