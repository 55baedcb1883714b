/*
 * Lays a picture out under a copied view state and resamples it to that size, with one template
 * serving both plain and packed sources.
 */
#include "view/FittedView.h"

#include "picture/PackedBitmap.h"
#include "picture/Resamplers.h"

namespace lumaro {

TViewLayout FitLayout(const TViewFit& fit, int w, int h) {
  // The automatic mode is chosen from the full outer size, while the layout gets that size less
  // the frame.
  const TScaleMode mode = fit.UserScale ? smScale : AutoScaleMode(w, h, fit.OuterW, fit.OuterH);
  return LayoutView(w, h, mode, fit.Scale, fit.OverSize, fit.OuterW - fit.Frame, fit.OuterH - fit.Frame,
                    fit.Bar);
}

namespace {

template <class TSource>
void MakeFitted(const TSource& src, const TViewFit& fit, TFittedView& out) {
  // Reset first, so that the early return below leaves no scale or filter from an earlier picture.
  out.Scale = 0.0f;
  out.Filter = -1;
  const TViewLayout layout = FitLayout(fit, src.Width(), src.Height());
  if (src.Empty() || layout.ScaledW <= 0 || layout.ScaledH <= 0 ||
      (layout.ScaledW == src.Width() && layout.ScaledH == src.Height())) {
    out.Pixels.Release();
    return;
  }
  ResampleBitmap(src, out.Pixels, layout.ScaledW, layout.ScaledH, fit.Filter);
  out.Scale = layout.DisplayScale;
  out.Filter = fit.Filter;
}

}  // namespace

void MakeFittedView(const TBitmap32& src, const TViewFit& fit, TFittedView& out) {
  MakeFitted(src, fit, out);
}

void MakeFittedView(const TPackedBitmap& src, const TViewFit& fit, TFittedView& out) {
  MakeFitted(src, fit, out);
}

}  // namespace lumaro
