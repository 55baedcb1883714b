/*
 * Passes the parent to the scroll area; the bitmap starts default-constructed.
 */
#include "view/ImgView32.h"

namespace lumaro {

TImgView32::TImgView32(QWidget* parent) : QAbstractScrollArea(parent) {}

}  // namespace lumaro
