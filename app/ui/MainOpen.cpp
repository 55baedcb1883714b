// The open pipeline, scaling and zoom of the main window, and the neighbour
// prefetch it starts. The histogram and the property tree are filled by their
// own parts (UpdateHistogram in MainImageOps.cpp, FillInfoTree in
// MainInfo.cpp).
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <utility>

#include "app/ui/ErrorReport.h"
#include "app/ui/LangConsts.h"
#include "app/ui/Main.h"
#include "app/ui/NeighbourPrefetch.h"
#include "histogram/Histogram.h"
#include "picture/ImageFormats.h"
#include "view/FittedView.h"
#include "view/NeighbourPlan.h"
#include "view/OpenPipeline.h"
#include "view/ScaleMath.h"
#include "view/ui/ImgView32.h"

namespace lumaro {

namespace {

std::string LocalPath(const QString& fileName) { return QFile::encodeName(fileName).toStdString(); }

// The longest an open holds the background back when no paint follows it.
constexpr int kForegroundHoldMs = 500;

}  // namespace

void Twnd_lm_Main::HookImgView1() {
  ImgView1->OnMouseWheelDown = [this](Qt::KeyboardModifiers, const QPoint&) {
    RunHandler(this, [this] { ImgView1MouseWheelDown(); });
  };
  ImgView1->OnMouseWheelUp = [this](Qt::KeyboardModifiers, const QPoint&) {
    RunHandler(this, [this] { ImgView1MouseWheelUp(); });
  };
  ImgView1->OnPainted = [this] { Foreground.Give(); };
}

void Twnd_lm_Main::OpenImage(const QString& fileName) {
  OpenTiming.Step("open");
  // Background decodes wait until the picture is on screen. However the open
  // ends, the hold goes back at the latest a moment after it.
  const uint64_t hold = Foreground.Take();
  struct TGiveBackLater {
    Twnd_lm_Main* w;
    uint64_t hold;
    ~TGiveBackLater() {
      QTimer::singleShot(kForegroundHoldMs, w, [w = w, hold = hold] { w->Foreground.Give(hold); });
    }
  } giveBack{this, hold};
  const std::string path = LocalPath(fileName);
  StopAnimation();
  // A jump past the neighbours decoded ahead stops their decode first.
  if (Neighbours) Neighbours->Cache.MovingTo(path);
  // These stay set when the open fails further on.
  SaveFileName = QFile::decodeName(OpenSaveName(path).c_str());
  CurrentFile = fileName;
  ActiveView = ImgView1;

  // An error from here on leaves the rest undone and goes to the caller.
  TOpenHooks hooks;
  // A picture decoded ahead and unchanged on disk since; else the file. Its
  // fitted view and counts come with it.
  TNeighbourExtras extras;
  if (Neighbours)
    hooks.TakeDecoded = [this, &extras](const std::string& p, TBitmap32& out, TBitmap32& working,
                                        TDecodeResult& decoded) {
      return Neighbours->Cache.Take(p, out, &decoded, &extras, &working);
    };
  // The histogram is counted on another core while the picture decodes.
  THistogramFollower counting;
  hooks.Decode = [this, &counting](const std::string& p, TBitmap32& out) {
    if (DecodePicture) return DecodePicture(p, out);
    TDecodeOptions options;
    options.Follower = &counting;
    return LoadPicture(p, out, options);
  };
  hooks.Words = AppWords();
  hooks.BeforeLoad = [this] {
    if (ImgView1->ScaleMode() != smScale) ImgView1->SetScaleMode(smNormal);
  };
  hooks.Loaded = [this, &extras] {
    OpenTiming.Step("decode");
    ImgView1->Bitmap().Changed();
    if (ImgView1->ScaleMode() != smScale) ImgView1->SetScaleMode(ImgView1->AutoScaleMode());
    // Adopted here, before the tree, whose update may repaint the window. The
    // fitted view shows the picture as stored: a turn changes the bitmap, and
    // the view renders the turned one itself.
    if (!extras.Fitted.Pixels.Empty())
      ImgView1->AdoptScaled(extras.Fitted.Pixels, extras.Fitted.Scale, extras.Fitted.Filter);
    OpenTiming.Step("adopt");
  };
  // The tree is filled before OpenPicture returns; it learns from the decode
  // whether it shows a camera preview.
  hooks.ReadInfo = [this, &fileName, &extras](const TDecodeResult& decoded) {
    OpenTiming.Step("layout");
    FillInfoTree(fileName, decoded.DecodedAs, extras.Exif.get());
    OpenTiming.Step("tree");
  };
  hooks.Turned = [this] { ImgView1->Bitmap().Changed(); };
  // Until the open succeeds, no file stands behind what the view shows.
  Turns.Forget();
  const TOpenedPicture opened = OpenPicture(path, ImgView1->Bitmap(), OpenBuffer, EXIFReader, hooks);
  Turns.Opened(path, AsTurn(opened.Turn));
  OpenTiming.Step("turn");

  THistograms counted;
  if (!extras.Counted && counting.Take(ImgView1->Bitmap(), counted)) {
    extras.Counts = counted;
    extras.Counted = true;
  }
  UpdateHistogram(extras.Counted ? &extras.Counts : nullptr);
  OpenTiming.Step("histogram");
  SetStatusPanelText(2, QFile::decodeName(opened.StatusText.c_str()));
  OpenTiming.Step("status");
  OpenTiming.PictureOpened(fileName);
  StartAnimation(fileName, opened.Turn != TUprightTurn::None);
}

void Twnd_lm_Main::AdoptNeighbours(TNeighbourPrefetch* prefetch) {
  if (!prefetch) return;
  if (Neighbours) {
    delete prefetch;
    return;
  }
  prefetch->setParent(this);
  Neighbours = prefetch;
}

void Twnd_lm_Main::PrefetchNeighbours() {
  if (!Neighbours) Neighbours = new TNeighbourPrefetch(this);
  // The view as it is now decides the fitted view made with each picture.
  TViewFit fit;
  fit.UserScale = ImgView1->ScaleMode() == smScale;
  fit.Scale = ImgView1->Scale();
  fit.OverSize = ImgView1->OverSize();
  fit.OuterW = ImgView1->width();
  fit.OuterH = ImgView1->height();
  fit.Frame = 2 * ImgView1->frameWidth();
  fit.Bar = ImgView1->verticalScrollBar()->sizeHint().width();
  fit.Filter = ImgView1->StretchFilter();
  TNeighbourPlan plan = PlanNeighbours(CurrentIndex, FileCount(), fit);
  std::vector<std::string> paths;
  for (const int p : plan.Positions) paths.push_back(LocalPath(FilePath(p)));
  // LUMARO_TIMING_PLAIN=1 leaves the fitted view and the counts to the
  // viewer, to compare the timings.
  static const bool plain = qEnvironmentVariableIntValue("LUMARO_TIMING_PLAIN") == 1;
  Neighbours->Cache.Prepare = plain ? nullptr : std::move(plan.Prepare);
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
