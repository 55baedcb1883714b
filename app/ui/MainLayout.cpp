// The composition of the main window: which component sits where, at which
// size. Behaviour lives in the other Main*.cpp files.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QProxyStyle>
#include <QStyleOption>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/ui/FlipPanel.h"
#include "app/ui/Main.h"
#include "app/ui/ShellTree.h"
#include "browse/ui/Korvan_WheelScrollBox.h"
#include "browse/ui/ThumbStrip.h"
#include "histogram/ui/XYPlot.h"
#include "info/ui/InfoTree.h"
#include "view/ui/DisplayProfile.h"
#include "view/ui/ImgView32.h"

namespace lumaro {

namespace {

// Sets the object name and hands back the same pointer in its own type, so a widget can be
// created, named and stored in one expression. The names matter at run time: Retranslate finds its
// targets with findChild by name and silently passes over a name it can't find, so a renamed
// component would keep its old text.
template <typename T>
T* Named(T* object, const char* name) {
  object->setObjectName(QString::fromLatin1(name));
  return object;
}

// The range has to come before the value, because QSlider clamps a value to its current range.
// With the default range of 0 to 99, a start position of 255 would end up as 99.
QSlider* MakeGauge(QWidget* parent, const char* name, int min, int max, int position) {
  auto* gauge = Named(new QSlider(Qt::Horizontal, parent), name);
  gauge->setRange(min, max);
  gauge->setValue(position);
  gauge->setFixedWidth(170);
  gauge->setCursor(Qt::PointingHandCursor);
  return gauge;
}

// Tight tool buttons and separators, so the whole tool bar fits over the
// picture at the window's first size.
class TCompactToolStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  // A tool button gets its bare content size plus 6 pixels each way in place of the base style's
  // margins, so a 16 x 16 icon gives a 22 x 22 button.
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    if (type == CT_ToolButton) return size + QSize(6, 6);
    return QProxyStyle::sizeFromContents(type, option, size, widget);
  }
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_ToolBarSeparatorExtent) return 7;
    if (metric == PM_ToolBarItemSpacing) return 1;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

}  // namespace

// Made on the first call and reused after that. QWidget::setStyle does not take ownership, so the
// window is made the parent and deletes the style. Qt does not pass a widget's style on to its
// children either; a tool button needs to be given this object itself.
QStyle* Twnd_lm_Main::CompactToolStyle() {
  if (!compactToolStyle_) {
    compactToolStyle_ = new TCompactToolStyle();
    compactToolStyle_->setParent(this);
  }
  return compactToolStyle_;
}

// Builds from the outside in, since each part is created with its splitter as parent: Splitter1
// must exist before CreateSidePanel and Splitter3 before CreateThumbPanel.
void Twnd_lm_Main::CreateComponents() {
  // Three nested splitters give the docking of the design: the folder tree on
  // the left, the side panel on the right, and in the middle the picture over
  // the thumbnail strip. The outer parts keep their width when the window
  // grows; the picture takes the rest.
  Splitter2 = Named(new QSplitter(Qt::Horizontal, this), "Splitter2");
  Splitter2->setHandleWidth(2);
  // Keeps the user from dragging a pane down to nothing; a pane stops at its minimum size.
  Splitter2->setChildrenCollapsible(false);
  setCentralWidget(Splitter2);

  ShellTree = Named(new TShellTree(Splitter2), "ShellTree");
  Splitter1 = Named(new QSplitter(Qt::Horizontal, Splitter2), "Splitter1");
  Splitter1->setHandleWidth(2);
  Splitter1->setChildrenCollapsible(false);
  // The order of the addWidget calls fixes the indexes that setStretchFactor uses below: 0 is the
  // folder tree, 1 is everything to its right.
  Splitter2->addWidget(ShellTree);
  Splitter2->addWidget(Splitter1);
  Splitter2->setStretchFactor(0, 0);
  Splitter2->setStretchFactor(1, 1);

  Splitter3 = Named(new QSplitter(Qt::Vertical, Splitter1), "Splitter3");
  Splitter3->setHandleWidth(3);
  Splitter3->setChildrenCollapsible(false);
  Splitter1->addWidget(Splitter3);

  ImagePanel = Named(new QFrame(Splitter3), "ImagePanel");
  ImagePanel->setFrameShape(QFrame::NoFrame);
  auto* imageLayout = new QVBoxLayout(ImagePanel);
  imageLayout->setContentsMargins(0, 0, 0, 0);
  imageLayout->setSpacing(0);
  ToolBar1 = Named(new QToolBar(ImagePanel), "ToolBar1");
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setIconSize(QSize(16, 16));
  ToolBar1->setStyle(CompactToolStyle());
  imageLayout->addWidget(ToolBar1);
  ImgView1 = Named(new TImgView32(ImagePanel), "ImgView1");
  // The stretch of 1 gives the view all the height the tool bar leaves.
  imageLayout->addWidget(ImgView1, 1);
  Splitter3->addWidget(ImagePanel);

  CreateThumbPanel();
  Splitter3->addWidget(ThumbPanel);
  Splitter3->setStretchFactor(0, 1);
  Splitter3->setStretchFactor(1, 0);

  CreateSidePanel();
  Splitter1->addWidget(FlipContainer);
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);

  const int width = 861, height = 702;
  // The handle widths are taken off as well: 861 - 214 - 2 leaves 645 for Splitter1, and 645 - 2 -
  // 225 leaves 418 for the picture. QSplitter treats these as proportions when they don't add up
  // to its real size.
  Splitter2->setSizes({214, width - 214 - 2});
  Splitter1->setSizes({width - 214 - 2 - 2 - 225, 225});
  Splitter3->setSizes({height - 150, 150});

  CreateStatusBar();
}

void Twnd_lm_Main::CreateSidePanel() {
  FlipContainer = Named(new QFrame(Splitter1), "FlipContainer");
  FlipContainer->setFrameShape(QFrame::Box);
  FlipContainer->setFrameShadow(QFrame::Plain);
  FlipContainer->setLineWidth(1);
  auto* layout = new QVBoxLayout(FlipContainer);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);

  FlipPanel1 = Named(new TFlipPanel("Histogram", 227, FlipContainer), "FlipPanel1");
  auto* plots = new QVBoxLayout(FlipPanel1->Content());
  plots->setContentsMargins(8, 2, 4, 2);
  plots->setSpacing(1);
  XYPlotR = Named(new TXYPlot(FlipPanel1->Content()), "XYPlotR");
  XYPlotB = Named(new TXYPlot(FlipPanel1->Content()), "XYPlotB");
  XYPlotG = Named(new TXYPlot(FlipPanel1->Content()), "XYPlotG");
  xyPlotI = Named(new TXYPlot(FlipPanel1->Content()), "xyPlotI");
  // This order is the order on screen from top to bottom; the stretch after it keeps the plots
  // together at the top.
  for (TXYPlot* plot : {XYPlotR, XYPlotB, XYPlotG, xyPlotI}) plots->addWidget(plot);
  plots->addStretch(1);
  layout->addWidget(FlipPanel1);

  Tree = Named(new TInfoTree(FlipContainer), "Tree");
  // Only the tree has a stretch factor, so it takes the height the two flip panels leave.
  layout->addWidget(Tree, 1);

  FlipPanel2 = Named(new TFlipPanel("Magnifier Properties", 161, FlipContainer), "FlipPanel2");
  QWidget* box = FlipPanel2->Content();
  auto* magn = new QVBoxLayout(box);
  magn->setContentsMargins(8, 2, 4, 2);
  magn->setSpacing(0);
  lOpa = Named(new QLabel("Opacity:", box), "lOpa");
  MagnOpacity = MakeGauge(box, "MagnOpacity", 0, 255, 255);
  lMag = Named(new QLabel("Magnification:", box), "lMag");
  MagnMagnification = MakeGauge(box, "MagnMagnification", 0, 50, 10);
  lRot = Named(new QLabel("Rotation:", box), "lRot");
  MagnRotation = MakeGauge(box, "MagnRotation", -180, 180, 0);
  MagnInterpolate = Named(new QCheckBox("Interpolated", box), "MagnInterpolate");
  // The list type is spelled out because the elements are labels, sliders and a check box, from
  // which no common type could be deduced.
  for (QWidget* w : std::initializer_list<QWidget*>{lOpa, MagnOpacity, lMag, MagnMagnification, lRot, MagnRotation,
                                                    MagnInterpolate}) {
    magn->addWidget(w);
  }
  magn->addStretch(1);
  layout->addWidget(FlipPanel2);
}

void Twnd_lm_Main::CreateThumbPanel() {
  ThumbPanel = Named(new QFrame(Splitter3), "ThumbPanel");
  ThumbPanel->setFrameShape(QFrame::NoFrame);
  auto* layout = new QVBoxLayout(ThumbPanel);
  layout->setContentsMargins(0, 0, 0, 0);
  ScrollBox = Named(new TWheelScrollBox(ThumbPanel), "ScrollBox");
  FlowPanel = Named(new TThumbStrip(ScrollBox), "FlowPanel");
  FlowPanel->SetColorTransform(DisplayTransform());
  // The scroll box takes ownership of the strip here and moves it into its viewport.
  ScrollBox->setWidget(FlowPanel);
  // Lets the strip's size follow the viewport instead of staying at its own size.
  ScrollBox->setWidgetResizable(true);
  // No tile is to be seen before the first folder listing completes.
  ScrollBox->hide();
  // An explicit hide outlasts the showing of the parent window, so the box stays hidden until it
  // is shown by a call of its own.
  layout->addWidget(ScrollBox);
}

void Twnd_lm_Main::CreateStatusBar() {
  sb = Named(new QStatusBar(this), "sb");
  setStatusBar(sb);
  // A width of 0 marks the panel that takes the rest of the bar; the other two are fixed and
  // centred.
  const int widths[3] = {200, 50, 0};
  for (int i = 0; i < 3; ++i) {
    auto* panel = new QLabel(sb);
    panel->setObjectName(QString("sbPanel%1").arg(i));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    if (widths[i] > 0) {
      panel->setFixedWidth(widths[i]);
      panel->setAlignment(Qt::AlignCenter);
      sb->addWidget(panel);
    } else {
      panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      panel->setIndent(3);
      sb->addWidget(panel, 1);
    }
    // The index kept here is the panel number: cmLang writes the image count to 0, OpenImage the
    // picture's status text to 2.
    sbPanels[i] = panel;
  }
}

}  // namespace lumaro
