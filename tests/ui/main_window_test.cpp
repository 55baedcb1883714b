// The composition of the main window as the user meets it at start.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include "app/ui/FlipPanel.h"
#include "app/ui/MainIcons.h"
#include "app/ui/ShellTree.h"
#include "browse/ui/Korvan_WheelScrollBox.h"
#include "browse/ui/ThumbStrip.h"
#include "histogram/ui/XYPlot.h"
#include "main_fixture.h"
#include "view/ui/ImgView32.h"

namespace lumaro::test {
namespace {
namespace main_window_test {

using TWindowLayoutTest = TMainWindowTest;

// Which component holds which: every name is found, and sits in the named
// container (directly or through layout-free wrappers of that container).
TEST_F(TWindowLayoutTest, ComponentsSitInTheirContainers) {
  // Container is the object name of an enclosing widget at whatever depth, so a row stays valid
  // when a layout wrapper is put between the two.
  struct TCase {
    const char* Name;
    const char* Container;
  };
  // The rows chain into the whole tree. ScaleCombo is in ToolBar1, ToolBar1 in ImagePanel,
  // ImagePanel in Splitter3, Splitter3 in Splitter1 and Splitter1 in Splitter2, so moving one part
  // breaks just the row that names it.
  const TCase cases[] = {
      {"ShellTree", "Splitter2"},       {"Splitter1", "Splitter2"},      {"Splitter3", "Splitter1"},
      {"FlipContainer", "Splitter1"},   {"ImagePanel", "Splitter3"},     {"ThumbPanel", "Splitter3"},
      {"ToolBar1", "ImagePanel"},       {"ImgView1", "ImagePanel"},      {"ScaleCombo", "ToolBar1"},
      {"FlipPanel1", "FlipContainer"},  {"Tree", "FlipContainer"},       {"FlipPanel2", "FlipContainer"},
      {"XYPlotR", "FlipPanel1"},        {"XYPlotB", "FlipPanel1"},       {"XYPlotG", "FlipPanel1"},
      {"xyPlotI", "FlipPanel1"},        {"lOpa", "FlipPanel2"},          {"lMag", "FlipPanel2"},
      {"lRot", "FlipPanel2"},           {"MagnOpacity", "FlipPanel2"},   {"MagnMagnification", "FlipPanel2"},
      {"MagnRotation", "FlipPanel2"},   {"MagnInterpolate", "FlipPanel2"}, {"ScrollBox", "ThumbPanel"},
      {"FlowPanel", "ScrollBox"},       {"sb", "wnd_lm_Main"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // findChild searches the whole tree below the window by object name. A missing name ends the
    // test here, because the walk below dereferences the result.
    auto* w = Window->findChild<QWidget*>(c.Name);
    ASSERT_NE(w, nullptr);
    bool inside = false;
    // The walk starts at the parent, so a widget never counts as its own container, and it goes on
    // up to the window itself, which the row for sb needs. Reaching null without a match leaves
    // inside false.
    for (QWidget* up = w->parentWidget(); up; up = up->parentWidget()) {
      if (up->objectName() == c.Container) {
        inside = true;
        break;
      }
    }
    EXPECT_TRUE(inside);
  }
  // The table above asks only for a QWidget of the right name. These casts also pin the concrete
  // classes, which a plain widget with the same name would not satisfy.
  EXPECT_NE(qobject_cast<TShellTree*>(Window->ShellTree), nullptr);
  EXPECT_NE(qobject_cast<TImgView32*>(Window->findChild<QWidget*>("ImgView1")), nullptr);
  EXPECT_NE(qobject_cast<TWheelScrollBox*>(Window->findChild<QWidget*>("ScrollBox")), nullptr);
  EXPECT_EQ(Window->ScrollBox->widget(), Window->FlowPanel);
  EXPECT_NE(qobject_cast<TThumbStrip*>(Window->ScrollBox->widget()), nullptr);
}

// The docking order left to right and top to bottom, and the design sizes
// of the parts that keep theirs when the window is laid out.
TEST_F(TWindowLayoutTest, DockingAndDesignSizes) {
  // The sizes below are those of a laid-out window, so it has to be shown before anything is
  // measured.
  ShowWindow();
  Twnd_lm_Main& w = *Window;
  EXPECT_EQ(w.windowTitle(), "Lumaro");
  // The client area: everything below the menu bar.
  EXPECT_EQ(w.width(), 861);
  // The window's height includes the menu bar, so 702 is what is left below it: with a 22 pixel
  // menu bar the window would be 724 high.
  EXPECT_EQ(w.height() - w.menuBar()->height(), 702);

  // The splitters nest. The outer one holds the folder tree and Splitter1, which holds Splitter3
  // and the side panel, and Splitter3 puts the picture over the thumbnails. The count is asserted
  // first, so that index 0 exists.
  ASSERT_EQ(w.Splitter2->count(), 2);
  EXPECT_EQ(w.Splitter2->widget(0), w.ShellTree);
  EXPECT_EQ(w.Splitter1->widget(0), w.Splitter3);
  EXPECT_EQ(w.Splitter1->widget(1), w.FlipContainer);
  EXPECT_EQ(w.Splitter3->widget(0), w.ImagePanel);
  EXPECT_EQ(w.Splitter3->widget(1), w.ThumbPanel);
  EXPECT_EQ(w.Splitter2->handleWidth(), 2);
  EXPECT_EQ(w.Splitter1->handleWidth(), 2);
  EXPECT_EQ(w.Splitter3->handleWidth(), 3);

  // Only parts with a fixed side are compared with plain numbers. What takes the remaining room,
  // such as the info tree and the view, is checked further down by its relation to its neighbours.
  EXPECT_EQ(w.ShellTree->width(), 214);
  EXPECT_EQ(w.FlipContainer->width(), 225);
  EXPECT_EQ(w.ThumbPanel->height(), 150);
  EXPECT_EQ(w.FlipPanel1->height(), 227);
  EXPECT_EQ(w.FlipPanel2->height(), 161);
  EXPECT_EQ(w.FlipPanel1->Caption(), "Histogram");
  EXPECT_EQ(w.FlipPanel2->Caption(), "Magnifier Properties");

  // Side panel: histogram on top, tree between, magnifier settings at the bottom.
  EXPECT_EQ(w.FlipPanel1->y() + w.FlipPanel1->height(), w.Tree->y());
  EXPECT_EQ(w.Tree->y() + w.Tree->height(), w.FlipPanel2->y());
  EXPECT_GT(w.Tree->height(), 100);

  // The four plots, 204 x 50, stacked from the top: red, blue, green, luminance.
  int lastY = -1;
  // The list is in the expected order from the top. Each plot must start strictly below the one
  // before it, and the starting value of -1 lets the first one sit at y 0.
  for (TXYPlot* plot : {w.XYPlotR, w.XYPlotB, w.XYPlotG, w.xyPlotI}) {
    SCOPED_TRACE(plot->objectName().toStdString());
    EXPECT_EQ(plot->size(), QSize(204, 50));
    EXPECT_GT(plot->y(), lastY);
    EXPECT_TRUE(plot->isVisible());
    lastY = plot->y();
  }
  EXPECT_TRUE(w.MagnInterpolate->isVisible());
  // The check box's lower edge is mapped into the panel's coordinates and must not pass the
  // panel's bottom. isVisible() alone would stay true for a box that the panel clips.
  EXPECT_LE(w.MagnInterpolate->mapTo(w.FlipPanel2, QPoint(0, w.MagnInterpolate->height())).y(),
            w.FlipPanel2->height());

  // The tool bar over the view, the view taking the rest of the panel.
  EXPECT_EQ(w.ToolBar1->y(), 0);
  // Together with the bar at 0, these two checks leave neither gap nor overlap: with a 30 pixel
  // bar in a 500 pixel panel, the view must start at 30 and be 470 high.
  EXPECT_EQ(w.ImgView1->y(), w.ToolBar1->height());
  EXPECT_EQ(w.ImgView1->height(), w.ImagePanel->height() - w.ToolBar1->height());
  // With no folder read yet, the scroll box is hidden while the panel around it already takes its
  // 150 pixels.
  EXPECT_FALSE(w.ScrollBox->isVisible());
  EXPECT_TRUE(w.ThumbPanel->isVisible());
  // QMainWindow::statusBar() creates a new bar when none is set, so this comparison shows that sb
  // is the bar really installed in the window.
  EXPECT_EQ(w.statusBar(), w.sb);
}

TEST_F(TWindowLayoutTest, ActionsCarryTheirCaptionsHintsAndShortcuts) {
  // Check stands for a checkable action and Icon for one that has a picture. An empty Shortcut
  // means that the action must have none.
  struct TCase {
    const char* Name;
    const char* Caption;
    const char* ToolTip;
    const char* StatusTip;
    const char* Shortcut;
    bool Check;
    bool Icon;
  };
  // Captions may carry a mnemonic ampersand or trailing dots, which the hints leave out, as in
  // "About..." and "About". acExit has no shortcut here because Esc belongs to its menu item,
  // which MenusListTheirItemsInOrder checks.
  const TCase cases[] = {
      {"acRotateLeft", "Rotate Left", "Rotate Left", "Rotate Left", "", false, true},
      {"acRotateRight", "Rotate Right", "Rotate Right", "Rotate Right", "", false, true},
      {"acFlipHorz", "Flip Horizontally", "Flip Horizontally", "Flip Horizontally", "", false, true},
      {"acFlipVert", "Flip Vertically", "Flip Vertically", "Flip Vertically", "", false, true},
      {"acAbout", "About...", "About", "About", "", false, true},
      {"acMode", "Scale Mode", "Scale Mode", "Scale Mode", "", true, true},
      {"acMagnifier", "Magnifier", "Magnifier", "Magnifier", "", true, true},
      {"acExit", "E&xit", "Exit", "Quits the application", "", false, true},
      {"acInvert", "Invert", "Invert", "Invert", "", false, true},
      {"acGrayScale", "GrayScale", "GrayScale", "GrayScale", "", false, true},
      {"acNext", "Next image", "Next image", "Next image", "", false, true},
      {"acPrev", "Previous image", "Previous image", "Previous image", "", false, true},
      {"acEqualize", "Equalize", "Equalize", "Equalize", "", false, true},
      {"acPrefs", "Preferences...", "Preferences", "Preferences", "F9", false, true},
      {"acFullScreen", "Full Screen", "Full Screen", "Full Screen", "F11", true, true},
      {"acCopy", "Copy", "Copy", "Copy", "", false, false},
      {"acCopySection", "Copy Section", "Copy Section", "Copy Section", "", false, false},
      {"acSave", "&Save...", "Save", "Save", "Ctrl+S", false, true},
      {"acRefresh", "Refresh", "Refresh", "Refresh", "F5", false, true},
      {"acEXIF", "EXIF Properties", "EXIF properties", "EXIF properties", "", false, true},
  };
  int found = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* a = Window->findChild<QAction*>(c.Name);
    ASSERT_NE(a, nullptr);
    ++found;
    EXPECT_EQ(a->text(), c.Caption);
    EXPECT_EQ(a->toolTip(), c.ToolTip);
    EXPECT_EQ(a->statusTip(), c.StatusTip);
    // An empty string makes an empty key sequence, so the rows with "" fail if an action gains a
    // shortcut.
    EXPECT_EQ(a->shortcut(), QKeySequence(QString(c.Shortcut)));
    EXPECT_EQ(a->isCheckable(), c.Check);
    // At start even the checkable actions are off, and each one in the table is enabled although
    // no picture is open.
    EXPECT_FALSE(a->isChecked());
    EXPECT_TRUE(a->isEnabled());
    EXPECT_EQ(!a->icon().isNull(), c.Icon);
  }
  // A missing action has already ended the test, so this pins the length of the table: a row that
  // is dropped or added must be counted here as well.
  EXPECT_EQ(found, 20);
}

TEST_F(TWindowLayoutTest, IconsAreDrawnAndDistinct) {
  QList<QImage> seen;
  for (int i = 0; i < ActionIconCount; ++i) {
    SCOPED_TRACE(i);
    // Each icon is rendered at 16 x 16 and judged by its pixels, since an icon object can be
    // non-null and still draw nothing.
    const QImage img = ActionIcon(i).pixmap(16, 16).toImage();
    ASSERT_FALSE(img.isNull());
    int opaque = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) opaque += qAlpha(img.pixel(x, y)) > 0;
    // A pixel with any alpha above 0 counts as drawn, so a fully transparent image gives 0 and
    // fails.
    EXPECT_GT(opaque, 10);
    // QImage compares contents, so two indices that draw the same picture fail here even if they
    // are separate icon objects.
    EXPECT_FALSE(seen.contains(img));
    seen << img;
  }
  // Valid indices run from 0 to ActionIconCount - 1. The first one past the end must give a null
  // icon.
  EXPECT_TRUE(ActionIcon(ActionIconCount).isNull());
}

// Flattens a menu into strings that can be compared in one go. Separators become "-", and texts
// keep their ampersands, so the expected lists must spell the mnemonics too.
QStringList MenuItems(const QMenu* menu) {
  QStringList items;
  for (QAction* a : menu->actions()) items << (a->isSeparator() ? "-" : a->text());
  return items;
}

TEST_F(TWindowLayoutTest, MenusListTheirItemsInOrder) {
  const QList<QAction*> bar = Window->menuBar()->actions();
  QStringList titles;
  for (QAction* a : bar) titles << a->text();
  EXPECT_EQ(titles, QStringList({"File", "Edit", "View", "Language", "Help"}));
  // The Language menu is in the bar's action list, and so in the titles, but hidden. Visibility is
  // asked of its menu action because the menu widget itself is not visible until it is popped up.
  EXPECT_FALSE(Window->mmLang->menuAction()->isVisible());

  EXPECT_EQ(MenuItems(Window->mmFile), QStringList({"Refresh", "-", "&Save...", "Move to &Trash", "-",
                                                    "Previous image", "Next image", "-", "Preferences...", "-",
                                                    "E&xit"}));
  EXPECT_EQ(MenuItems(Window->mmEdit),
            QStringList({"&Undo", "-", "Rotate Left", "Rotate Right", "Flip Vertically", "Flip Horizontally",
                         "Invert", "GrayScale", "Equalize"}));
  EXPECT_EQ(MenuItems(Window->mmView),
            QStringList({"Scale Mode", "Magnifier", "-", "EXIF Properties", "-", "Full Screen", "Slideshow"}));
  EXPECT_EQ(MenuItems(Window->mmHelp), QStringList({"About..."}));
  // This compares pointers, not texts: the tree's context menu must hold the very same action
  // objects, so that a change to either action shows there too.
  EXPECT_EQ(Window->TreeMenu->actions(), QList<QAction*>({Window->acCopy, Window->acCopySection}));

  // The Exit item carries Esc; the action itself has no shortcut.
  QAction* exitItem = Window->mmFile->actions().last();
  // One object cannot both have Esc and have no shortcut, so the last File item is a QAction of
  // its own beside acExit. Giving both of them Esc would make the key ambiguous in Qt.
  EXPECT_EQ(exitItem->shortcut(), QKeySequence(Qt::Key_Escape));
  EXPECT_TRUE(Window->acExit->shortcut().isEmpty());
  EXPECT_FALSE(exitItem->icon().isNull());
}

TEST_F(TWindowLayoutTest, ToolBarOrderTipsAndCursor) {
  ShowWindow();
  QStringList order;
  // Writes the bar down as names: "-" for a separator, the widget's name where a widget was
  // inserted, and the action's name for a button.
  for (QAction* a : Window->ToolBar1->actions()) {
    if (a->isSeparator()) {
      order << "-";
    } else if (auto* wa = qobject_cast<QWidgetAction*>(a)) {
      // QToolBar wraps an inserted widget in a QWidgetAction, so the name to compare is that of
      // the widget inside it, as for ScaleCombo.
      order << wa->defaultWidget()->objectName();
    } else if (Window->ToolBar1->widgetForAction(a) &&
               qobject_cast<QComboBox*>(Window->ToolBar1->widgetForAction(a))) {
      order << Window->ToolBar1->widgetForAction(a)->objectName();
    } else {
      order << a->objectName();
    }
  }
  EXPECT_EQ(order, QStringList({"acRotateLeft", "acRotateRight", "acFlipHorz", "acFlipVert", "acInvert",
                                "acGrayScale", "acEqualize", "-", "ScaleCombo", "acMode", "-", "acMagnifier", "-",
                                "acPrev", "acNext", "-", "acEXIF", "-", "acFullScreen"}));
  for (QAction* a : Window->ToolBar1->actions()) {
    auto* button = qobject_cast<QToolButton*>(Window->ToolBar1->widgetForAction(a));
    // Separators and the combo box have no tool button, so they are passed over and only real
    // buttons are checked.
    if (!button) continue;
    SCOPED_TRACE(a->objectName().toStdString());
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(button->toolTip(), a->toolTip());
    EXPECT_FALSE(button->toolTip().contains('|'));
  }
  // The button takes its checkable state from the action. Without it the magnifier's on state
  // would not show in the bar.
  auto* magnifierButton = qobject_cast<QToolButton*>(Window->ToolBar1->widgetForAction(Window->acMagnifier));
  ASSERT_NE(magnifierButton, nullptr);
  EXPECT_TRUE(magnifierButton->isCheckable());
}

TEST_F(TWindowLayoutTest, ScaleComboAtStart) {
  QComboBox* combo = Window->ScaleCombo;
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  // Shorter entries are padded with two spaces for each digit they lack against 1600%: 25% lacks
  // two and gets four spaces, 100% lacks one and gets two.
  EXPECT_EQ(items, QStringList({"    25%", "    50%", "    75%", "  100%", "  200%", "  300%", "  400%", "  800%",
                                "1600%"}));
  // The edit field holds the text without padding, so it is not equal to the list entry "  100%".
  EXPECT_EQ(combo->currentText(), "100%");
  EXPECT_TRUE(combo->isEditable());
  // The combo stays disabled until there is a picture to scale.
  EXPECT_FALSE(combo->isEnabled());
  // Nine visible rows match the nine entries, so the open list needs no scroll bar.
  EXPECT_EQ(combo->maxVisibleItems(), 9);
  EXPECT_EQ(combo->width(), 75);
}

TEST_F(TWindowLayoutTest, StatusPanels) {
  ShowWindow();
  Twnd_lm_Main& w = *Window;
  // The three pointers are checked together before they are used below.
  ASSERT_TRUE(w.sbPanels[0] && w.sbPanels[1] && w.sbPanels[2]);
  EXPECT_EQ(w.sbPanels[0]->width(), 200);
  EXPECT_EQ(w.sbPanels[1]->width(), 50);
  // The mask drops the vertical flags, so only the horizontal alignment is compared.
  EXPECT_EQ(w.sbPanels[0]->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_EQ(w.sbPanels[1]->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_EQ(w.sbPanels[2]->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
  // Left to right, the last panel taking the rest of the bar.
  EXPECT_LT(w.sbPanels[0]->x(), w.sbPanels[1]->x());
  EXPECT_LT(w.sbPanels[1]->x(), w.sbPanels[2]->x());
  // The last panel gets the bar less the two fixed panels and up to 60 pixels of margins and
  // spacing: in a bar 861 pixels wide it must be wider than 551.
  EXPECT_GT(w.sbPanels[2]->width(), w.sb->width() - 200 - 50 - 60);

  w.SetStatusPanelText(0, "12 images");
  w.SetStatusPanelText(2, "a.jpg (10 x 20)");
  EXPECT_EQ(w.StatusPanelText(0), "12 images");
  EXPECT_EQ(w.StatusPanelText(2), "a.jpg (10 x 20)");
  // Panel 1 was not written to and stays empty. Index 3 lies past the last panel and gives an
  // empty text too, not a failure.
  EXPECT_EQ(w.StatusPanelText(1), "");
  EXPECT_EQ(w.StatusPanelText(3), "");

  // Hovering a command must not cover the panels with its long hint.
  w.acExit->showStatusText(&w);
  QApplication::processEvents();
  // QStatusBar hides its ordinary widgets while a temporary message is shown, so the panel must be
  // visible and the message empty.
  EXPECT_TRUE(w.sbPanels[0]->isVisible());
  EXPECT_TRUE(w.sb->currentMessage().isEmpty());
}

TEST_F(TWindowLayoutTest, CreationState) {
  Twnd_lm_Main& w = *Window;
  // Picture positions count from 1, so -1 cannot be taken for a real one.
  EXPECT_EQ(w.CurrentIndex, -1);
  EXPECT_EQ(w.PreviousIndex, -1);
  EXPECT_EQ(w.TargetTile, 0);
  // Filter 0 is the one the Preferences dialog lists as Nearest.
  EXPECT_EQ(w.StretchFilter, 0);
  EXPECT_TRUE(w.StartFile.isEmpty());
  EXPECT_TRUE(w.CurrentFile.isEmpty());
  EXPECT_EQ(w.FileCount(), 0);
  EXPECT_EQ(w.ActiveView, nullptr);

  // The five section rows, in order, with their constants shown translated.
  TInfoModel* model = w.Tree->Model();
  // The number of rows is asserted because the loop below asks for each root by index.
  ASSERT_EQ(model->RootCount(), 5);
  // The three arrays run in parallel: entry i of each describes section row i.
  const TInfoModel::PNode nodes[] = {w.OverviewNode, w.EXIFNode, w.GPSNode, w.MakerNoteNode, w.CommentNode};
  const char* keys[] = {"lc_Overview", "lc_EXIF", "lc_GPS", "lc_MakerNote", "lc_Comment"};
  const char* shown[] = {"Overview", "EXIF", "GPS", "Maker Note", "Comment"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(keys[i]);
    EXPECT_EQ(model->RootNode(i), nodes[i]);
    const TInfoNode& d = model->NodeData(nodes[i]);
    EXPECT_EQ(d.Caption, keys[i]);
    // The node stores the key, such as "lc_GPS", and the model turns it into "GPS" when data() is
    // asked. Keeping the key is what lets the same row be shown in another language.
    EXPECT_TRUE(d.CaptionIsKey);
    EXPECT_FALSE(d.IsItem);
    EXPECT_TRUE(d.Value.empty());
    EXPECT_EQ(model->data(model->index(i, 0)).toString(), shown[i]);
  }

  // Magnifier settings and the labels made from them.
  EXPECT_EQ(w.MagnOpacity->minimum(), 0);
  EXPECT_EQ(w.MagnOpacity->maximum(), 255);
  EXPECT_EQ(w.MagnOpacity->value(), 255);
  EXPECT_EQ(w.MagnMagnification->maximum(), 50);
  EXPECT_EQ(w.MagnMagnification->value(), 10);
  EXPECT_EQ(w.MagnRotation->minimum(), -180);
  EXPECT_EQ(w.MagnRotation->maximum(), 180);
  EXPECT_EQ(w.MagnRotation->value(), 0);
  EXPECT_FALSE(w.MagnInterpolate->isChecked());
  EXPECT_EQ(w.MagnInterpolate->text(), "Interpolated");
  EXPECT_EQ(w.lOpa->text(), "Opacity: 255");
  EXPECT_EQ(w.lMag->text(), "Magnification: 10");
  EXPECT_EQ(w.lRot->text(), "Rotation: 0");
  // The slider's signal is delivered directly, so the label has changed by the time setValue
  // returns and no events need processing.
  w.MagnRotation->setValue(-45);
  EXPECT_EQ(w.lRot->text(), "Rotation: -45");
}

TEST_F(TWindowLayoutTest, FlipPanelsCollapseAndExpand) {
  ShowWindow();
  Twnd_lm_Main& w = *Window;
  // Remembered so that expanding again can be checked to give back exactly this height.
  const int treeHeight = w.Tree->height();
  w.FlipPanel1->SetExpanded(false);
  // Layout changes arrive as posted events. Without processing them the heights read below could
  // still be the old ones.
  QApplication::processEvents();
  EXPECT_FALSE(w.FlipPanel1->Expanded());
  EXPECT_LT(w.FlipPanel1->height(), 40);
  EXPECT_FALSE(w.XYPlotR->isVisible());
  // Collapsing from 227 to under 40 pixels frees at least 188, and the tree must take up more than
  // 150 of them.
  EXPECT_GT(w.Tree->height(), treeHeight + 150);
  w.FlipPanel1->SetExpanded(true);
  QApplication::processEvents();
  EXPECT_EQ(w.FlipPanel1->height(), 227);
  EXPECT_EQ(w.Tree->height(), treeHeight);
  EXPECT_TRUE(w.XYPlotR->isVisible());
}

// Before the first picture the picture commands do nothing, and the two
// mode actions keep telling the truth: no user scale, no lens.
TEST_F(TWindowLayoutTest, PictureCommandsWaitForAPicture) {
  ShowWindow();
  Twnd_lm_Main& w = *Window;
  // acMode and acMagnifier are checkable, so trigger() turns them on before their handlers run.
  // The handlers have to switch them off again when there is no picture, or the check below fails.
  for (QAction* a : {w.acRotateLeft, w.acRotateRight, w.acFlipHorz, w.acFlipVert, w.acInvert, w.acGrayScale,
                     w.acEqualize, w.acSave, w.acMode, w.acMagnifier}) {
    SCOPED_TRACE(a->objectName().toStdString());
    a->trigger();
    EXPECT_FALSE(a->isChecked());
  }
  EXPECT_FALSE(w.ScaleCombo->isEnabled());
  EXPECT_EQ(w.ActiveView, nullptr);
  // Doing nothing also means staying silent: none of the commands may report an error.
  EXPECT_TRUE(Reports.isEmpty());
  EXPECT_TRUE(w.isVisible());
}

}  // namespace main_window_test
}  // namespace
}  // namespace lumaro::test
