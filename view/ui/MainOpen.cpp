// The open pipeline, scaling and zoom of the main window, and the format and
// encoder lists. The histogram and the property tree are filled by their own
// parts (FillInfoTree in info/ui/MainInfo.cpp).
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalBlocker>
#include <algorithm>
#include <cstdlib>

#include "app/ui/ErrorReport.h"
#include "app/ui/Main.h"
#include "view/ImageFormats.h"
#include "view/ui/ImgView32.h"
#include "view/ScaleMath.h"

namespace lumaro {

namespace {

constexpr uint16_t kOrientationTag = 274;

// Turns src by 90 degrees into dst (resized): clockwise, pixel (x, y) goes to
// (H - 1 - y, x); counter-clockwise to (y, W - 1 - x). Whole words move, alpha
// included. Works in square blocks so that both pictures stay in the caches.
void Rotate90(const TBitmap32& src, TBitmap32& dst, bool clockwise) {
  const int w = src.Width(), h = src.Height();
  dst.SetSize(h, w);
  constexpr int kBlock = 64;
  for (int by = 0; by < w; by += kBlock)
    for (int bx = 0; bx < h; bx += kBlock) {
      const int yEnd = std::min(by + kBlock, w), xEnd = std::min(bx + kBlock, h);
      for (int y = by; y < yEnd; ++y) {
        TColor32* out = dst.ScanLine(y);
        if (clockwise)
          for (int x = bx; x < xEnd; ++x) out[x] = src.Pixel(y, h - 1 - x);
        else
          for (int x = bx; x < xEnd; ++x) out[x] = src.Pixel(w - 1 - y, x);
      }
    }
}

std::string LocalPath(const QString& fileName) { return QFile::encodeName(fileName).toStdString(); }

}  // namespace

void Twnd_lm_Main::HookImgView1() {
  ImgView1->OnMouseWheelDown = [this](Qt::KeyboardModifiers, const QPoint&) {
    RunHandler(this, [this] { ImgView1MouseWheelDown(); });
  };
  ImgView1->OnMouseWheelUp = [this](Qt::KeyboardModifiers, const QPoint&) {
    RunHandler(this, [this] { ImgView1MouseWheelUp(); });
  };
}

void Twnd_lm_Main::OpenImage(const QString& fileName) {
  const QFileInfo info(fileName);
  // 1-3
  SaveFileName = info.completeBaseName() + ".bmp";
  CurrentFile = fileName;
  ActiveView = ImgView1;

  // 4-8: an error anywhere here leaves the rest undone and goes to the caller.
  if (ImgView1->ScaleMode() != smScale) ImgView1->SetScaleMode(smNormal);

  LoadPicture(LocalPath(fileName), OpenBuffer);
  TBitmap32& bitmap = ImgView1->Bitmap();
  bitmap.Swap(OpenBuffer);  // the old picture's memory serves the next load
  bitmap.Changed();

  // Tested on the picture as stored, before it is turned.
  if (ImgView1->ScaleMode() != smScale) ImgView1->SetScaleMode(ImgView1->AutoScaleMode());

  FillInfoTree(fileName);

  // Compared as read: a rational 13/2 is no 6, and a huge or NaN value must
  // not go through an integer conversion.
  const double orientation = EXIFReader.FindIFD0Tag(kOrientationTag).Values[0];
  if (orientation == 6 || orientation == 8) {
    Rotate90(bitmap, OpenBuffer, orientation == 6);
    bitmap.Swap(OpenBuffer);
    bitmap.Changed();
  }

  // 9-10
  UpdateHistogram();
  SetStatusPanelText(2, QString("%1 (%2 x %3)")
                            .arg(info.fileName())
                            .arg(std::abs(bitmap.Width()))
                            .arg(std::abs(bitmap.Height())));
}

void Twnd_lm_Main::acModeExecute() {
  if (!ActiveView) {
    // Nothing open yet: the view stays at natural size, and the action shows
    // the view's mode.
    acMode->setChecked(false);
    return;
  }
  if (ImgView1->ScaleMode() == smScale)
    ImgView1->SetScaleMode(ImgView1->AutoScaleMode());
  else
    ImgView1->SetScaleMode(smScale);  // Scale keeps its last value
  const bool user = ImgView1->ScaleMode() == smScale;
  acMode->setChecked(user);
  ScaleCombo->setEnabled(user);
  ImgView1->Relayout();
  if (ImgView1->isVisible() && ImgView1->isEnabled()) ImgView1->setFocus();
}

void Twnd_lm_Main::ScaleComboChange() {
  const TScaleComboEdit edit = ScaleComboEdit(ScaleCombo->currentText().toStdString(), ImgView1->Scale());
  if (!edit.Changed) return;
  ImgView1->SetScale(edit.Scale);
  // Writing the text back is no edit of the user's: it must not come here again.
  const QSignalBlocker quiet(ScaleCombo);
  const QString text = QString::fromStdString(edit.Text);
  if (ScaleCombo->currentText() != text) ScaleCombo->setEditText(text);
  if (QLineEdit* line = ScaleCombo->lineEdit()) line->setCursorPosition(edit.Caret);
}

void Twnd_lm_Main::ImgView1MouseWheelDown() {
  if (!acMode->isChecked()) return;
  const float s = WheelZoomIn(ImgView1->Scale());
  ImgView1->SetScale(s);
  const QSignalBlocker quiet(ScaleCombo);
  ScaleCombo->setEditText(QString::fromStdString(ScalePercentText(s)));
}

void Twnd_lm_Main::ImgView1MouseWheelUp() {
  if (!acMode->isChecked()) return;
  const float s = WheelZoomOut(ImgView1->Scale());
  ImgView1->SetScale(s);
  const QSignalBlocker quiet(ScaleCombo);
  ScaleCombo->setEditText(QString::fromStdString(ScalePercentText(s)));
}


void Twnd_lm_Main::ListPictureExtensions(QStringList& list) {
  list.clear();
  for (const TFormatEntry& f : RegisteredFormats())
    list << QString::fromLatin1(f.extension.data(), qsizetype(f.extension.size()));
}

}  // namespace lumaro
