// The open pipeline, scaling and zoom of the main window, and the format and
// encoder lists. The histogram and the property tree are filled by their own
// parts (FillInfoTree in info/ui/MainInfo.cpp).
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSignalBlocker>

#include "app/ui/ErrorReport.h"
#include "app/ui/Main.h"
#include "view/ImageFormats.h"
#include "view/OpenPipeline.h"
#include "view/ui/ImgView32.h"
#include "view/ui/NeighbourPrefetch.h"
#include "view/ScaleMath.h"

namespace lumaro {

namespace {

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
  const std::string path = LocalPath(fileName);
  // These stay set when the open fails further on.
  SaveFileName = QFile::decodeName(OpenSaveName(path).c_str());
  CurrentFile = fileName;
  ActiveView = ImgView1;

  // An error from here on leaves the rest undone and goes to the caller.
  TOpenHooks hooks;
  // A picture decoded ahead and unchanged on disk since; else the file.
  if (Neighbours)
    hooks.TakeDecoded = [this](const std::string& p, TBitmap32& out, TDecodeResult& decoded) {
      return Neighbours->Cache.Take(p, out, &decoded);
    };
  // The tree is filled before OpenPicture returns; it learns from the decode
  // whether it shows a camera preview.
  TDecodedAs decodedAs = TDecodedAs::Picture;
  hooks.Decode = [this, &decodedAs](const std::string& p, TBitmap32& out) {
    const TDecodeResult decoded = DecodePicture ? DecodePicture(p, out) : LoadPicture(p, out);
    decodedAs = decoded.DecodedAs;
    return decoded;
  };
  if (hooks.TakeDecoded)
    hooks.TakeDecoded = [take = hooks.TakeDecoded, &decodedAs](const std::string& p, TBitmap32& out,
                                                               TDecodeResult& decoded) {
      if (!take(p, out, decoded)) return false;
      decodedAs = decoded.DecodedAs;
      return true;
    };
  hooks.BeforeLoad = [this] {
    if (ImgView1->ScaleMode() != smScale) ImgView1->SetScaleMode(smNormal);
  };
  hooks.Loaded = [this] {
    ImgView1->Bitmap().Changed();
    if (ImgView1->ScaleMode() != smScale) ImgView1->SetScaleMode(ImgView1->AutoScaleMode());
  };
  hooks.ReadInfo = [this, &fileName, &decodedAs] { FillInfoTree(fileName, decodedAs); };
  hooks.Turned = [this] { ImgView1->Bitmap().Changed(); };
  const TOpenedPicture opened = OpenPicture(path, ImgView1->Bitmap(), OpenBuffer, EXIFReader, hooks);

  UpdateHistogram();
  SetStatusPanelText(2, QFile::decodeName(opened.StatusText.c_str()));
  OpenTiming.PictureOpened(fileName);
}

void Twnd_lm_Main::PrefetchNeighbours() {
  if (!Neighbours) Neighbours = new TNeighbourPrefetch(this);
  // The next picture first: stepping forward is what people do most.
  std::vector<std::string> paths;
  for (const int p : {CurrentIndex + 1, CurrentIndex - 1})
    if (p >= 1 && p <= FileList.size()) paths.push_back(LocalPath(FileList[p - 1]));
  Neighbours->Cache.Prefetch(paths);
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

}  // namespace lumaro
