/*
 * Builds the strip as a bare QWidget, deleted by its parent if given one.
 */
#include "browse/ThumbStrip.h"

namespace lumaro {

TThumbStrip::TThumbStrip(QWidget* parent) : QWidget(parent) {}

}  // namespace lumaro
