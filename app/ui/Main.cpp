#include "app/ui/Main.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QSlider>
#include <QStatusBar>

#include "app/ui/ErrorReport.h"
#include "app/ui/FlipPanel.h"
#include "app/ui/LangConsts.h"
#include "app/ui/MainScreen.h"
#include "app/ui/ShellTree.h"
#include "browse/ui/Korvan_WheelScrollBox.h"
#include "picture/ImageFormats.h"
#include "sysinfo/ui/DialogUtils.h"
#include "view/ui/ImgView32.h"

namespace lumaro {

Twnd_lm_Main::Twnd_lm_Main(QWidget* parent) : QMainWindow(parent) {
  setObjectName("wnd_lm_Main");
  setWindowTitle("Lumaro");
  CreateActions();
  CreateComponents();
  CreateMenus();
  CreateToolBar();

  for (QSlider* gauge : {MagnOpacity, MagnMagnification, MagnRotation}) {
    connect(gauge, &QSlider::valueChanged, this, [this] { RunHandler(this, [this] { MagnChange(); }); });
  }
  connect(MagnInterpolate, &QCheckBox::clicked, this, [this] { RunHandler(this, [this] { MagnChange(); }); });
  ScrollBox->installEventFilter(this);
  setAcceptDrops(true);
  // Key preview: the window sees each key before the focused control does.
  qApp->installEventFilter(this);

  // The client area is 861 x 702; Qt draws the menu bar inside the window,
  // where other systems put it above the client area.
  resize(861, 702 + menuBar()->sizeHint().height());
  CentreOnScreen(*this);
  FormCreate();
}

Twnd_lm_Main::~Twnd_lm_Main() {
  // A window destroyed without being closed still keeps its settings.
  RunHandler(this, [this] { WriteSettings(); });
}

void Twnd_lm_Main::FormCreate() {
  StretchFilter = 0;
  StartFile.clear();
  CurrentIndex = -1;
  PreviousIndex = -1;

  EncoderList.clear();

  TInfoModel* info = Tree->Model();
  info->SetCaptionTranslator(LangConst);
  info->DeleteChildren(nullptr);
  TInfoModel::PNode* sections[] = {&OverviewNode, &EXIFNode, &GPSNode, &MakerNoteNode, &CommentNode};
  for (int i = 0; i < kInfoSectionCount; ++i) *sections[i] = info->AddChild(nullptr, InfoSectionNode(TInfoSection(i)));

  BuildSearchMask();
  ListImageEncoders(EncoderList);

  // The view takes the keyboard focus when clicked; as a scroll area it
  // keeps the arrow keys for itself.
  ImgView1->setFocusPolicy(Qt::StrongFocus);
  ImgView1->SetScaleMode(smNormal);
  HookImgView1();

  UpdateMagnLabels();
}

void Twnd_lm_Main::BuildSearchMask() {
  // One pattern per registered extension but jpeg and tiff: the folder search
  // finds "x.jpeg" through "*.jpe" and "x.tiff" through "*.tif", at those
  // patterns' places, as short names do on other systems.
  SearchMask = QString::fromStdString(lumaro::BuildSearchMask());
}

void Twnd_lm_Main::UpdateMagnLabels() {
  lOpa->setText(QString("%1: %2").arg(LangConst("lc_Opacity")).arg(MagnOpacity->value()));
  lMag->setText(QString("%1: %2").arg(LangConst("lc_Magnification")).arg(MagnMagnification->value()));
  lRot->setText(QString("%1: %2").arg(LangConst("lc_Rotation")).arg(MagnRotation->value()));
}

void Twnd_lm_Main::FormShow(const QStringList& params) {
  if (!treeConnected_) {
    treeConnected_ = true;
    connect(ShellTree, &TShellTree::Change, this, [this] { RunHandler(this, [this] { ShellTreeChange(); }); });
  }

  if (params.isEmpty()) {
    // A stored folder that is gone leaves the tree without a selection.
    try {
      ShellTree->SetPath(LastFolder);
    } catch (const std::exception&) {
    }
    return;
  }

  const QString& param = params.first();
  const QFileInfo info(param);
  if (info.exists() && !info.isDir()) {
    // Absolute, so the folder listing finds it whatever the working folder.
    const QString file = QDir::cleanPath(info.absoluteFilePath());
    ShellTree->SetPath(QFileInfo(file).absolutePath());
    StartFile = file;
  } else {
    ShellTree->SetPath(param);
  }
}

void Twnd_lm_Main::FormClose() { StopSearches(); }

void Twnd_lm_Main::acExitExecute() { close(); }

void Twnd_lm_Main::acFullScreenExecute() {
  // Each splitter goes with the panel it belongs to, so it comes back between
  // that panel and the picture.
  const bool full = acFullScreen->isChecked();
  ShellTree->setVisible(!full);
  FlipContainer->setVisible(!full);
  ThumbPanel->setVisible(!full);
}

void Twnd_lm_Main::acRefreshExecute() { ShellTreeChange(); }

QString Twnd_lm_Main::StatusPanelText(int panel) const {
  return panel >= 0 && panel < 3 ? sbPanels[panel]->text() : QString();
}

void Twnd_lm_Main::SetStatusPanelText(int panel, const QString& text) {
  if (panel >= 0 && panel < 3) sbPanels[panel]->setText(text);
}

bool Twnd_lm_Main::event(QEvent* event) {
  // Long hints would cover the status panels; they stay with the actions.
  if (event->type() == QEvent::StatusTip) return true;
  const bool handled = QMainWindow::event(event);
  // The window's changed parts are painted and flushed in this event.
  if (event->type() == QEvent::UpdateRequest) OpenTiming.Painted();
  return handled;
}

bool Twnd_lm_Main::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ScrollBox && event->type() == QEvent::Resize) {
    RunHandler(this, [this] { ScrollBoxResize(); });
    return false;
  }
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  if (static_cast<QWidget*>(watched)->window() != this) return false;
  // Keys go first to the focused control (the window itself when none has
  // the focus); a key it leaves alone travels up to its parents, and the
  // window has seen it already by then.
  QWidget* first = QApplication::focusWidget() ? QApplication::focusWidget() : this;
  if (watched != first) return false;
  bool consumed = false;
  OpenTiming.KeyPressed(*static_cast<QKeyEvent*>(event));
  RunHandler(this, [&] {
    consumed = AnimationKeyDown(static_cast<QKeyEvent*>(event)) || FormKeyDown(static_cast<QKeyEvent*>(event));
  });
  OpenTiming.KeyHandled();
  return consumed;
}

void Twnd_lm_Main::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  FollowScreenProfile(this, ImgView1, FlowPanel,
                      [this] { RunHandler(this, [this] { FlowPanelScreenChange(); }); });
  RunHandler(this, [this] { ReadSettings(); });
  // Queued, so that a failure report opens over a window already on screen.
  QMetaObject::invokeMethod(
      this, [this] { RunHandler(this, [this] { FormShow(commandLine_); }); }, Qt::QueuedConnection);
}

void Twnd_lm_Main::closeEvent(QCloseEvent* event) {
  RunHandler(this, [this] { WriteSettings(); });
  RunHandler(this, [this] { FormClose(); });
  event->accept();
}

}  // namespace lumaro
