#pragma once
// The scrolling, zooming image view that owns the working bitmap.
#include <QAbstractScrollArea>

#include "view/TBitmap32.h"

namespace lumaro {

class TImgView32 : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TImgView32(QWidget* parent = nullptr);

  TBitmap32& Bitmap() { return bitmap_; }
  const TBitmap32& Bitmap() const { return bitmap_; }

 private:
  TBitmap32 bitmap_;
};

}  // namespace lumaro
