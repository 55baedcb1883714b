// The actions of the main window, its menus and its tool bar.
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include "app/ui/ErrorReport.h"
#include "app/ui/Main.h"
#include "app/ui/MainIcons.h"
#include "info/ui/InfoTree.h"
#include "sysinfo/ui/DialogUtils.h"

namespace lumaro {

namespace {

// One row of the action table. The two pointers to members let a single loop in CreateActions both
// fill the window's action field and bind its handler, so a new action needs a row here and its
// declarations in Main.h.
struct TActionDef {
  QAction* Twnd_lm_Main::*Member;
  const char* Name;
  const char* Caption;
  const char* Hint;  // "short|long", or one text for both
  const char* Shortcut;
  int Icon;  // -1: none
  bool Check;
  void (Twnd_lm_Main::*Execute)();
};

// Row order is only the order in which the window receives the actions; menus and tool bar choose
// their own. Icon numbers need not follow it: acAbout is fifth with icon 8.
const TActionDef kActions[] = {
    {&Twnd_lm_Main::acRotateLeft, "acRotateLeft", "Rotate Left", "Rotate Left", "", 0, false,
     &Twnd_lm_Main::acRotateLeftExecute},
    {&Twnd_lm_Main::acRotateRight, "acRotateRight", "Rotate Right", "Rotate Right", "", 1, false,
     &Twnd_lm_Main::acRotateRightExecute},
    {&Twnd_lm_Main::acFlipHorz, "acFlipHorz", "Flip Horizontally", "Flip Horizontally", "", 2, false,
     &Twnd_lm_Main::acFlipHorzExecute},
    {&Twnd_lm_Main::acFlipVert, "acFlipVert", "Flip Vertically", "Flip Vertically", "", 3, false,
     &Twnd_lm_Main::acFlipVertExecute},
    {&Twnd_lm_Main::acAbout, "acAbout", "About...", "About", "", 8, false, &Twnd_lm_Main::acAboutExecute},
    {&Twnd_lm_Main::acMode, "acMode", "Scale Mode", "Scale Mode", "", 4, true, &Twnd_lm_Main::acModeExecute},
    {&Twnd_lm_Main::acMagnifier, "acMagnifier", "Magnifier", "Magnifier", "", 6, true,
     &Twnd_lm_Main::acMagnifierExecute},
    {&Twnd_lm_Main::acExit, "acExit", "E&xit", "Exit|Quits the application", "", 7, false,
     &Twnd_lm_Main::acExitExecute},
    {&Twnd_lm_Main::acInvert, "acInvert", "Invert", "Invert", "", 9, false, &Twnd_lm_Main::acInvertExecute},
    {&Twnd_lm_Main::acGrayScale, "acGrayScale", "GrayScale", "GrayScale", "", 10, false,
     &Twnd_lm_Main::acGrayScaleExecute},
    {&Twnd_lm_Main::acNext, "acNext", "Next image", "Next image", "", 12, false, &Twnd_lm_Main::acNextExecute},
    {&Twnd_lm_Main::acPrev, "acPrev", "Previous image", "Previous image", "", 11, false,
     &Twnd_lm_Main::acPrevExecute},
    {&Twnd_lm_Main::acEqualize, "acEqualize", "Equalize", "Equalize", "", 13, false,
     &Twnd_lm_Main::acEqualizeExecute},
    {&Twnd_lm_Main::acPrefs, "acPrefs", "Preferences...", "Preferences", "F9", 14, false,
     &Twnd_lm_Main::acPrefsExecute},
    {&Twnd_lm_Main::acFullScreen, "acFullScreen", "Full Screen", "Full Screen", "F11", 15, true,
     &Twnd_lm_Main::acFullScreenExecute},
    {&Twnd_lm_Main::acCopy, "acCopy", "Copy", "Copy", "", -1, false, &Twnd_lm_Main::acCopyExecute},
    {&Twnd_lm_Main::acCopySection, "acCopySection", "Copy Section", "Copy Section", "", -1, false,
     &Twnd_lm_Main::acCopySectionExecute},
    {&Twnd_lm_Main::acSave, "acSave", "&Save...", "Save", "Ctrl+S", 16, false, &Twnd_lm_Main::acSaveExecute},
    {&Twnd_lm_Main::acRefresh, "acRefresh", "Refresh", "Refresh", "F5", 17, false,
     &Twnd_lm_Main::acRefreshExecute},
    {&Twnd_lm_Main::acEXIF, "acEXIF", "EXIF Properties", "EXIF properties", "", 18, false,
     &Twnd_lm_Main::acEXIFExecute},
    {&Twnd_lm_Main::acDelete, "acDelete", "Move to &Trash", "Move to Trash|Moves the picture to the trash",
     "Del", -1, false, &Twnd_lm_Main::acDeleteExecute},
    {&Twnd_lm_Main::acUndo, "acUndo", "&Undo", "Undo|Puts the last picture moved to the trash back", "Ctrl+Z",
     -1, false, &Twnd_lm_Main::acUndoExecute},
    {&Twnd_lm_Main::acSlideshow, "acSlideshow", "Slideshow", "Slideshow|Shows the folder full screen, one picture after another",
     "F6", -1, false, &Twnd_lm_Main::acSlideshowExecute},
};

}  // namespace

// Runs before CreateMenus and CreateToolBar, which read the action fields filled here. The window
// is the parent of each action and so deletes them.
void Twnd_lm_Main::CreateActions() {
  for (const TActionDef& def : kActions) {
    auto* action = new QAction(QString::fromUtf8(def.Caption), this);
    action->setObjectName(QString::fromLatin1(def.Name));
    SetHint(*action, QString::fromUtf8(def.Hint));
    if (*def.Shortcut) action->setShortcut(QKeySequence(QString::fromLatin1(def.Shortcut)));
    if (def.Icon >= 0) action->setIcon(ActionIcon(def.Icon));
    action->setProperty("ImageIndex", def.Icon);
    // A checkable action has already flipped when triggered arrives, so acFullScreenExecute reads
    // the new state from isChecked.
    action->setCheckable(def.Check);
    // The shortcuts work wherever the focus is in the window, menus or not.
    addAction(action);
    const auto execute = def.Execute;
    connect(action, &QAction::triggered, this, [this, execute] { RunHandler(this, [this, execute] { (this->*execute)(); }); });
    this->*def.Member = action;
  }

  // Esc belongs to this second action alone; acExit has no shortcut. Made after the loop, since it
  // reads acExit.
  miExit = new QAction(acExit->text(), this);
  miExit->setObjectName("miExit");
  miExit->setShortcut(QKeySequence(Qt::Key_Escape));
  const auto follow = [this] {
    miExit->setText(acExit->text());
    miExit->setIcon(acExit->icon());
    miExit->setToolTip(acExit->toolTip());
    miExit->setStatusTip(acExit->statusTip());
  };
  // changed reports only later edits, so this first call supplies the icon and hints. follow
  // writes to miExit alone, so it does not set off acExit's signal again.
  follow();
  connect(acExit, &QAction::changed, this, follow);
  connect(miExit, &QAction::triggered, acExit, &QAction::trigger);
  addAction(miExit);
}

// Needs the actions from CreateActions and the Tree whose context menu is connected below, so both
// must exist first.
void Twnd_lm_Main::CreateMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("MainMenu");
  mmFile = bar->addMenu("File");
  mmFile->setObjectName("mmFile");
  mmFile->addAction(acRefresh);
  mmFile->addSeparator();
  mmFile->addAction(acSave);
  mmFile->addAction(acDelete);
  mmFile->addSeparator();
  mmFile->addAction(acPrev);
  mmFile->addAction(acNext);
  mmFile->addSeparator();
  mmFile->addAction(acPrefs);
  mmFile->addSeparator();
  mmFile->addAction(miExit);

  mmEdit = bar->addMenu("Edit");
  mmEdit->setObjectName("mmEdit");
  mmEdit->addAction(acUndo);
  mmEdit->addSeparator();
  for (QAction* a : {acRotateLeft, acRotateRight, acFlipVert, acFlipHorz, acInvert, acGrayScale, acEqualize}) {
    mmEdit->addAction(a);
  }

  mmView = bar->addMenu("View");
  mmView->setObjectName("mmView");
  mmView->addAction(acMode);
  mmView->addAction(acMagnifier);
  mmView->addSeparator();
  mmView->addAction(acEXIF);
  mmView->addSeparator();
  mmView->addAction(acFullScreen);
  mmView->addAction(acSlideshow);

  // Filled with the languages found at start; hidden while there is only one.
  mmLang = bar->addMenu("Language");
  mmLang->setObjectName("mmLang");
  // A menu's title in the bar stands for its menuAction; hiding that removes the title while the
  // menu itself can still be filled.
  mmLang->menuAction()->setVisible(false);

  mmHelp = bar->addMenu("Help");
  mmHelp->setObjectName("mmHelp");
  mmHelp->addAction(acAbout);

  TreeMenu = new QMenu(this);
  TreeMenu->setObjectName("TreeMenu");
  TreeMenu->addAction(acCopy);
  TreeMenu->addAction(acCopySection);
  // Qt emits this signal only while the widget's context menu policy is Qt::CustomContextMenu;
  // under another policy a right click does not get here.
  connect(Tree, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) {
            // For a scroll area the position is in viewport coordinates, hence the viewport's
            // mapping. popup returns at once, so RunHandler is not kept waiting while the menu is
            // open.
            RunHandler(this, [this, pos] { TreeMenu->popup(Tree->viewport()->mapToGlobal(pos)); });
          });
}

void Twnd_lm_Main::CreateToolBar() {
  for (QAction* a : {acRotateLeft, acRotateRight, acFlipHorz, acFlipVert, acInvert, acGrayScale, acEqualize}) {
    ToolBar1->addAction(a);
  }
  ToolBar1->addSeparator();

  ScaleCombo = new QComboBox(ToolBar1);
  ScaleCombo->setObjectName("ScaleCombo");
  ScaleCombo->setEditable(true);
  // Text typed and confirmed with Enter is not added to the list: after "130%" it still has its
  // nine entries.
  ScaleCombo->setInsertPolicy(QComboBox::NoInsert);
  ScaleCombo->setFixedWidth(75);
  // The leading spaces line the numbers up on the right.
  ScaleCombo->addItems({"    25%", "    50%", "    75%", "  100%", "  200%", "  300%", "  400%", "  800%", "1600%"});
  ScaleCombo->setMaxVisibleItems(ScaleCombo->count());
  // Filling an empty combo box selects its first item, so the edit field would otherwise start at
  // 25%. Set before the connect below, so this does not run ScaleComboChange.
  ScaleCombo->setEditText("100%");
  ScaleCombo->setEnabled(false);
  // addWidget returns the action that wraps the combo box; in a tool bar, showing or hiding goes
  // through that action, not the widget.
  ToolBar1->addWidget(ScaleCombo)->setObjectName("ScaleComboItem");
  // editTextChanged fires for typed characters as well as for a chosen item, so ScaleComboChange
  // also meets half-typed text such as "13".
  connect(ScaleCombo, &QComboBox::editTextChanged, this,
          [this] { RunHandler(this, [this] { ScaleComboChange(); }); });

  ToolBar1->addAction(acMode);
  ToolBar1->addSeparator();
  ToolBar1->addAction(acMagnifier);
  ToolBar1->addSeparator();
  ToolBar1->addAction(acPrev);
  ToolBar1->addAction(acNext);
  ToolBar1->addSeparator();
  ToolBar1->addAction(acEXIF);
  ToolBar1->addSeparator();
  ToolBar1->addAction(acFullScreen);

  // Comes last, as it visits only what the bar holds by now. The cast passes over the separators
  // and the combo box, which are not tool buttons.
  for (QAction* a : ToolBar1->actions()) {
    if (auto* button = qobject_cast<QToolButton*>(ToolBar1->widgetForAction(a))) {
      button->setCursor(Qt::PointingHandCursor);
      // setStyle does not take ownership, so the style has to outlive the buttons.
      button->setStyle(CompactToolStyle());
    }
  }
}

}  // namespace lumaro
