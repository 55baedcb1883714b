// The window's picture commands, histogram refresh and magnifier lens. Each
// handler reads the controls, calls the core operation on the working bitmap
// and shows the result. Until the first picture is open there is no working
// bitmap (ActiveView is null): the commands do nothing, and acMagnifier is put
// back to unchecked, so that it is checked exactly while a lens exists.
#include <QAction>
#include <QCheckBox>
#include <QSlider>

#include "app/ui/FlipPanel.h"
#include "app/ui/Main.h"
#include "histogram/Histogram.h"
#include "histogram/ui/XYPlot.h"
#include "picture/ImageOps.h"
#include "sysinfo/ui/DialogUtils.h"
#include "view/Lens.h"
#include "view/ui/ImgLayers.h"
#include "view/ui/ImgView32.h"

namespace lumaro {

// ---- Rotations and flips: pixels only move, the counts stay valid ----------

void Twnd_lm_Main::acRotateLeftExecute() {
  if (!ActiveView) return;
  PauseAnimation();
  RotateLeft(ActiveView->Bitmap(), OpenBuffer);
  Turns.Turned(TTurn::RotateLeft);
  // A square picture keeps its size, so the view would not notice by itself.
  ActiveView->Relayout();
}

void Twnd_lm_Main::acRotateRightExecute() {
  if (!ActiveView) return;
  PauseAnimation();
  RotateRight(ActiveView->Bitmap(), OpenBuffer);
  Turns.Turned(TTurn::RotateRight);
  ActiveView->Relayout();
}

void Twnd_lm_Main::acFlipHorzExecute() {
  if (!ActiveView) return;
  PauseAnimation();
  FlipHorizontal(ActiveView->Bitmap());
  Turns.Turned(TTurn::FlipHorizontal);
}

void Twnd_lm_Main::acFlipVertExecute() {
  if (!ActiveView) return;
  PauseAnimation();
  FlipVertical(ActiveView->Bitmap());
  Turns.Turned(TTurn::FlipVertical);
}

// ---- Value changes: recount afterwards --------------------------------------

void Twnd_lm_Main::acInvertExecute() {
  if (!ActiveView) return;
  PauseAnimation();
  Turns.Changed();
  const TWaitCursor wait;
  Invert(ActiveView->Bitmap());
  UpdateHistogram();
}

void Twnd_lm_Main::acGrayScaleExecute() {
  if (!ActiveView) return;
  PauseAnimation();
  Turns.Changed();
  const TWaitCursor wait;
  GrayScale(ActiveView->Bitmap());
  UpdateHistogram();
}

void Twnd_lm_Main::acEqualizeExecute() {
  if (!ActiveView) return;
  PauseAnimation();
  Turns.Changed();
  const TWaitCursor wait;
  EqualizeImage();
  UpdateHistogram();
}

void Twnd_lm_Main::EqualizeImage() { Equalize(ImgView1->Bitmap(), HistLum); }

void Twnd_lm_Main::UpdateHistogram(const THistograms* counted) {
  const TBitmap32& bitmap = ImgView1->Bitmap();
  THistograms counts;
  if (counted)
    counts = *counted;
  else
    CountHistograms(bitmap, counts);
  HistLum = counts.Lum;
  HistRed = counts.Red;
  HistGreen = counts.Green;
  HistBlue = counts.Blue;

  // Filled while detached, so that each plot draws once, when attached again.
  TXYSeries* series[] = {&xyline_Red, &xyline_Green, &xyline_Blue, &xyline_Lum};
  const THistTable* tables[] = {&HistRed, &HistGreen, &HistBlue, &HistLum};
  for (TXYSeries* s : series) s->SetPlot(nullptr);
  for (TXYSeries* s : series) s->Clear();
  const uint64_t n = bitmap.PixelCount();
  std::vector<double> shares[4];
  for (int i = 0; i < 4; ++i) shares[i] = PercentSeries(*tables[i], n);
  for (int j = 0; j < 256; ++j)
    for (int i = 0; i < 4; ++i) series[i]->AddXY(j, shares[i][size_t(j)]);
  xyline_Red.SetPlot(XYPlotR);
  xyline_Green.SetPlot(XYPlotG);
  xyline_Blue.SetPlot(XYPlotB);
  xyline_Lum.SetPlot(xyPlotI);
}

// ---- Magnifier ------------------------------------------------------------------

void Twnd_lm_Main::acMagnifierExecute() {
  PauseAnimation();
  if (!ActiveView) {
    acMagnifier->setChecked(false);  // no picture, no lens
    return;
  }
  if (acMagnifier->isChecked()) {
    if (!Lens) {
      Lens = CreateLens();
      Lens->OnPaint = [this](TCustomLayer* sender, TBitmap32& buffer) { PaintLens(sender, buffer); };
    }
    SelectLayer(Lens);
  } else {
    SelectLayer(nullptr);
    if (Lens) ImgView1->DeleteLayer(Lens);
    Lens = nullptr;
  }
  ImgView1->setFocus();
}

TPositionedLayer* Twnd_lm_Main::CreateLens() {
  const QRect area = ImgView1->viewport()->rect();
  const QPoint centre((area.left() + area.left() + area.width()) / 2, (area.top() + area.top() + area.height()) / 2);
  const QPoint p = ImgView1->ScreenToPicture(centre);
  auto* lens = ImgView1->AddLayer<TPositionedLayer>();
  lens->Location = NewLensLocation(p.x(), p.y());
  lens->Scaled = true;
  lens->MouseEvents = true;
  lens->OnMouseDown = [this](TCustomLayer* sender) { LensMouseDown(sender); };
  return lens;
}

void Twnd_lm_Main::SelectLayer(TCustomLayer* layer) {
  if (layer == SelectedLayer) return;
  if (ResizeFrame) {
    ResizeFrame->SetChildLayer(nullptr);
    ResizeFrame->Visible = false;
    ResizeFrame->MouseEvents = false;
    FlipPanel2->hide();
    ImgView1->viewport()->update();
  }
  SelectedLayer = layer;
  if (!layer) return;
  if (!ResizeFrame) {
    ResizeFrame = ImgView1->AddLayer<TRubberbandLayer>();
    ResizeFrame->MinWidth = kFrameMinSize;
    ResizeFrame->MinHeight = kFrameMinSize;
  } else {
    ImgView1->BringToFront(ResizeFrame);
  }
  // Only positioned layers can be framed; the lens is the only one there is.
  ResizeFrame->SetChildLayer(static_cast<TPositionedLayer*>(layer));
  ResizeFrame->Visible = true;
  ResizeFrame->MouseEvents = true;
  ResizeFrame->OnResizing = [this](const TFloatRect& old, TFloatRect& proposed, TDragState state,
                                   Qt::KeyboardModifiers shift) { LensResizing(old, proposed, state, shift); };
  FlipPanel2->show();
  ImgView1->viewport()->update();
}

void Twnd_lm_Main::LensMouseDown(TCustomLayer* sender) { SelectLayer(sender); }

void Twnd_lm_Main::LensResizing(const TFloatRect& old, TFloatRect& proposed, TDragState state,
                                Qt::KeyboardModifiers shift) {
  proposed = lumaro::LensResizing(old, proposed, state, shift.testFlag(Qt::ControlModifier));
}

void Twnd_lm_Main::PaintLens(TCustomLayer* sender, TBitmap32& buffer) {
  auto* layer = dynamic_cast<TPositionedLayer*>(sender);
  if (!layer) return;
  TLensSettings settings;
  settings.Opacity = MagnOpacity->value();
  settings.Magnification = MagnMagnification->value();
  settings.Rotation = MagnRotation->value();
  settings.Interpolate = MagnInterpolate->isChecked();
  lumaro::PaintLens(buffer, layer->BufferRect(), settings);
}

void Twnd_lm_Main::MagnChange() {
  ImgView1->viewport()->update();
  UpdateMagnLabels();
}

}  // namespace lumaro
