#pragma once
// The picture as the view will first draw it, made ahead of time: the view's
// state is copied here on the user-interface thread, and a worker that has
// just decoded a neighbour resamples it at the size and with the filter the
// view will lay it out at, so that showing it needs no resample.
#include "picture/PackedBitmap.h"
#include "picture/TBitmap32.h"
#include "view/ScaleMath.h"

namespace lumaro {

// What decides how the view lays a new picture out.
struct TViewFit {
  bool UserScale = false;  // the user's zoom holds; else the automatic rule
  float Scale = 1.0f;
  int OverSize = 0;
  int OuterW = 0, OuterH = 0;  // the view's outer size
  int Frame = 0;               // both frame edges together
  int Bar = 0;                 // a scroll bar's extent
  int Filter = 0;
};

// The layout the view gives a picture of w x h opened under fit.
TViewLayout FitLayout(const TViewFit& fit, int w, int h);

struct TFittedView {
  TBitmap32 Pixels;  // empty when the view draws the picture at its own size
  float Scale = 0.0f;
  int Filter = -1;
};

// Resamples src into out as the view would draw it under fit (the same
// pixels as the view's own tiles). out's memory is reused.
void MakeFittedView(const TBitmap32& src, const TViewFit& fit, TFittedView& out);
void MakeFittedView(const TPackedBitmap& src, const TViewFit& fit, TFittedView& out);

}  // namespace lumaro
